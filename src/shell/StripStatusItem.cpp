/*
 * Drives the strip window: passes its clicks on as status item signals and turns its drags into a
 * stored distance from the right screen edge. leftFor() converts such a distance into a window x,
 * and place() applies the stored one. During a drag follow() moves the window and sets
 * m_following, which keeps setLength() from moving it; drop() clears the flag, stores the new
 * distance and places the strip again.
 */
#include "shell/StripStatusItem.h"

#include "app/MenuBarPositionStore.h"
#include "shell/WindowHints.h"
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace tessal {

StripStatusItem::StripStatusItem(Settings& settings, platform::SystemBatteryItem& systemItem, QObject* parent)
    : StatusItem(parent), m_settings(settings), m_systemItem(systemItem),
      m_widget(std::make_unique<StatusStripWidget>()) {
    connect(m_widget.get(), &StatusStripWidget::pressed, this, &StatusItem::clicked);
    connect(m_widget.get(), &StatusStripWidget::doublePressed, this, &StatusItem::doubleClicked);
    connect(m_widget.get(), &StatusStripWidget::rightReleased, this, &StatusItem::rightClicked);
    connect(m_widget.get(), &StatusStripWidget::dragged, this, &StripStatusItem::follow);
    connect(m_widget.get(), &StatusStripWidget::dragFinished, this, &StripStatusItem::drop);
    place();
    // Must come before show(): keepOffTaskbar() does nothing for a visible window. Placing first
    // also lets the strip appear where it belongs.
    keepOffTaskbar(*m_widget);
    m_widget->show();
}

StripStatusItem::~StripStatusItem() = default;

void StripStatusItem::setImage(const QImage& image) {
    m_widget->setImage(image);
}

void StripStatusItem::setToolTip(const QString& toolTip) {
    m_widget->setToolTip(toolTip);
}

void StripStatusItem::setAccessibleName(const QString& name) {
    m_widget->setAccessibleName(name);
}

void StripStatusItem::setLength(int length) {
    m_widget->setFixedSize(std::clamp(length, 1, 1000), StatusStripWidget::kHeight);
    // A redraw during a drag leaves the strip under the mouse; the drop places it.
    if (!m_following) place();
}

int StripStatusItem::leftFor(const QRect& area, double distance) const {
    // In an area 1920 wide starting at 0, distance 80 and width 48 give 1792.
    const int left = area.x() + area.width() - static_cast<int>(std::lround(distance)) - m_widget->width();
    // A screen narrower than the distance still shows the whole strip.
    return std::max(area.x(), left);
}

void StripStatusItem::place() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    m_widget->move(leftFor(area, MenuBarPositionStore::preferredScore(m_settings)), area.y());
}

void StripStatusItem::follow(QPoint offset) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    if (!m_following) {
        m_following = true;
        // The offset counts from the press, so it is added to the x at the start of the drag.
        // Added to the current x, offsets of 10 and then 15 would move the strip by 25.
        m_dragStartX = m_widget->x();
    }
    // Along the top edge, within the range the position score can hold.
    const int nearest = leftFor(area, 80);
    const int farthest = leftFor(area, 500);
    // The larger distance gives the smaller x, so it is the lower bound. With 1920 and 48 the
    // range is 1372 to 1792.
    m_widget->move(std::clamp(m_dragStartX + offset.x(), farthest, nearest), area.y());
}

void StripStatusItem::drop() {
    // Cleared before the screen check, so setLength() can place the strip again even when the drop
    // ends early.
    m_following = false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The inverse of leftFor(): a 48 px strip dropped at x 1500 in a 1920 px area stores 372.
    const int distance = area.x() + area.width() - (m_widget->x() + m_widget->width());
    MenuBarPositionStore::storePreferredScore(distance, m_systemItem, m_settings);
    place();
}

QRect StripStatusItem::anchorGeometry() const {
    // A hidden strip gives a null rectangle.
    if (!m_widget->isVisible()) return {};
    return {m_widget->mapToGlobal(QPoint(0, 0)), m_widget->size()};
}

qreal StripStatusItem::devicePixelRatio() const {
    return m_widget->devicePixelRatioF();
}

} // namespace tessal
