/*
 * Shows the battery item as a tray icon or as a small strip window at the top of the screen, and
 * turns mouse input into click, double-click and right-click signals. Tray activations go through
 * a pairing step because hosts differ in what they report, while the strip sorts its own press,
 * move and release events and can be dragged sideways. The last part collects colour clues for the
 * glyph's ink, renews the ink when a source changes, and picks the kind of item from a forced name
 * and the hosts present.
 */
#include "shell/StatusItem.h"

#include "app/MenuBarPositionStore.h"
#include "base/Clock.h"
#include "shell/StatusHosts.h"
#include "shell/StatusNotifierItem.h"
#include "shell/WindowHints.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace tessal {

// ---- ActivationPairing ----

int ActivationPairing::intervalMs() const {
    // Zero or a negative value means no interval of our own, so the platform's double-click time
    // applies.
    return m_intervalMs > 0 ? m_intervalMs : QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

// False for an absent time. The upper end is exclusive: with 400 ms, a gap of 0.399 s pairs and
// one of 0.4 s does not.
bool ActivationPairing::within(const std::optional<double>& at, double now) const {
    return at && now - *at >= 0 && now - *at < intervalMs() / 1000.0;
}

// Pairs plain activations from hosts that never report a double click. The first press is answered
// as a click at once, without waiting to see whether a second follows. With 400 ms, presses at
// 10.0, 10.2 and 10.3 s give click, double click, click.
ActivationPairing::Result ActivationPairing::trigger() {
    const double now = m_clock.monotonic();
    if (within(m_lastTriggerAt, now)) {
        // Forgotten once paired, or a third quick press would make a second double click.
        m_lastTriggerAt.reset();
        // Lets doubleClick() recognise the host's own report of this same double click.
        m_lastDoubleAt = now;
        return Result::doubleClick;
    }
    m_lastTriggerAt = now;
    return Result::click;
}

ActivationPairing::Result ActivationPairing::doubleClick() {
    const double now = m_clock.monotonic();
    // A host that reports the double click itself may have reported its second press first.
    if (within(m_lastDoubleAt, now)) {
        // Swallows one report only. Presses at 10.0 and 10.2 s followed by a host's double click
        // at 10.21 s thus yield one double click, not two.
        m_lastDoubleAt.reset();
        return Result::none;
    }
    // The first press is used up, so the next trigger starts a new pair.
    m_lastTriggerAt.reset();
    m_lastDoubleAt = now;
    return Result::doubleClick;
}

// ---- TrayStatusItem ----

TrayStatusItem::TrayStatusItem(Clock& clock, QObject* parent)
    : StatusItem(parent), m_tray(std::make_unique<QSystemTrayIcon>()), m_pairing(clock) {
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, &TrayStatusItem::onActivated);
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setImage(const QImage&) {
    // The tray shows the square icon drawn from the glyph state; the wide image has no place here.
}

void TrayStatusItem::setGlyph(const BatteryGlyphState& glyph) {
    if (m_glyph == glyph) return;
    m_glyph = glyph;
    updateIcon();
}

void TrayStatusItem::setInk(const GlyphInk& ink) {
    if (m_ink == ink) return;
    m_ink = ink;
    // Ink may arrive before the first glyph. It is then just kept, because updateIcon() reads the
    // glyph without checking for it.
    if (m_glyph) updateIcon();
}

void TrayStatusItem::updateIcon() {
    m_tray->setIcon(MenuBarBatteryIcon::trayIcon(*m_glyph, m_ink));
    // The icon enters the tray only here, once there is an image to show.
    if (!m_tray->isVisible()) m_tray->show();
}

void TrayStatusItem::setLabel(const QString& label) {
    if (m_label == label) return;
    m_label = label;
    updateToolTip();
}

void TrayStatusItem::setToolTip(const QString& toolTip) {
    if (m_toolTip == toolTip) return;
    m_toolTip = toolTip;
    updateToolTip();
}

void TrayStatusItem::setAccessibleName(const QString& name) {
    // Only stored: QSystemTrayIcon has no accessible name to pass it to.
    m_accessibleName = name;
}

void TrayStatusItem::setLength(int) {
    // A tray icon has the tray's size.
}

// The tray icon has no room for text, so the label becomes the first line of the tooltip. An empty
// part leaves no blank line behind.
QString TrayStatusItem::composedToolTip() const {
    if (m_label.isEmpty()) return m_toolTip;
    if (m_toolTip.isEmpty()) return m_label;
    return m_label + QLatin1Char('\n') + m_toolTip;
}

void TrayStatusItem::updateToolTip() {
    m_tray->setToolTip(composedToolTip());
}

QRect TrayStatusItem::anchorGeometry() const {
    const QRect r = m_tray->geometry();
    // An empty rectangle tells the caller that the tray did not reveal where the icon is.
    return r.isValid() && !r.isEmpty() ? r : QRect();
}

void TrayStatusItem::onActivated(QSystemTrayIcon::ActivationReason reason) {
    ActivationPairing::Result result = ActivationPairing::Result::none;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        result = m_pairing.trigger();
        break;
    case QSystemTrayIcon::DoubleClick:
        result = m_pairing.doubleClick();
        break;
    case QSystemTrayIcon::Context:
        m_pairing.reset();
        // The activation signal carries no position, so the pointer's current place stands in for
        // it.
        Q_EMIT rightClicked(QCursor::pos());
        break;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
    if (result == ActivationPairing::Result::click) Q_EMIT clicked();
    if (result == ActivationPairing::Result::doubleClick) Q_EMIT doubleClicked();
}

// ---- StatusStripWidget ----

StatusStripWidget::StatusStripWidget(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    // Lets the screen show through outside the rounded corners that paintEvent() draws.
    setAttribute(Qt::WA_TranslucentBackground);
    // Together with the window flag and the focus policy, this keeps the keyboard with the window
    // the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Tessal Vorn"));
    setFixedSize(48, kHeight);
}

void StatusStripWidget::setImage(const QImage& image) {
    m_image = image;
    update();
}

void StatusStripWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 28, 30, 235));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    if (m_image.isNull()) return;
    // The glyph is centred in the item, as a menu-bar button centres its image.
    const QSizeF size = m_image.deviceIndependentSize();
    // Rounded down to whole units so the glyph does not start on a half: an image 27 wide in a
    // strip of 48 starts at 10, not 10.5.
    p.drawImage(QPointF(std::floor((width() - size.width()) / 2), std::floor((height() - size.height()) / 2)),
                m_image);
}

void StatusStripWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Whether this is a click or the start of a drag is known only once the mouse moves or
        // the button comes up.
        m_pressAt = event->globalPosition().toPoint();
        m_dragging = false;
        m_releaseEndsDouble = false;
    }
    event->accept();
}

void StatusStripWidget::mouseMoveEvent(QMouseEvent* event) {
    // After a double click there is no press point, so moving during the second press drags
    // nothing.
    if (m_pressAt && event->buttons().testFlag(Qt::LeftButton)) {
        // Measured in global coordinates, since the strip moves along with the drag and local ones
        // would shift under the pointer.
        const QPoint offset = event->globalPosition().toPoint() - *m_pressAt;
        // Once past the threshold the drag lasts until release, even if the pointer returns to
        // where it began. The distance adds both axes: 6 across and 4 down count as 10.
        if (!m_dragging && offset.manhattanLength() >= QApplication::startDragDistance()) m_dragging = true;
        if (m_dragging) Q_EMIT dragged(offset);
    }
    event->accept();
}

void StatusStripWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends the second press of a double click as this event alone.
    if (event->button() == Qt::LeftButton) {
        // Without a press point the coming release is neither a click nor a drop. The full
        // sequence is press, release with pressed(), second press with doublePressed(), and a
        // silent release.
        m_pressAt.reset();
        m_dragging = false;
        m_releaseEndsDouble = true;
        Q_EMIT doublePressed();
    }
    event->accept();
}

void StatusStripWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) Q_EMIT rightReleased(event->globalPosition().toPoint());
    if (event->button() == Qt::LeftButton) {
        // The outcome is worked out first and the state cleared before any signal, so handlers
        // find the widget ready for the next press.
        const bool click = m_pressAt && !m_dragging && !m_releaseEndsDouble;
        const bool dropped = m_pressAt && m_dragging;
        m_pressAt.reset();
        m_dragging = false;
        m_releaseEndsDouble = false;
        if (click) Q_EMIT pressed();
        if (dropped) Q_EMIT dragFinished();
    }
    event->accept();
}

// ---- StripStatusItem ----

StripStatusItem::StripStatusItem(Settings& settings, platform::SystemBatteryItem& systemItem, QObject* parent)
    : StatusItem(parent), m_settings(settings), m_systemItem(systemItem),
      m_widget(std::make_unique<StatusStripWidget>()) {
    connect(m_widget.get(), &StatusStripWidget::pressed, this, &StatusItem::clicked);
    connect(m_widget.get(), &StatusStripWidget::doublePressed, this, &StatusItem::doubleClicked);
    connect(m_widget.get(), &StatusStripWidget::rightReleased, this, &StatusItem::rightClicked);
    connect(m_widget.get(), &StatusStripWidget::dragged, this, &StripStatusItem::follow);
    connect(m_widget.get(), &StatusStripWidget::dragFinished, this, &StripStatusItem::drop);
    // Placed before it is shown, so the strip does not appear elsewhere first and then jump.
    place();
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
    // Resized before placing, because leftFor() reads the current width. A length of 0 becomes 1.
    m_widget->setFixedSize(std::clamp(length, 1, 1000), StatusStripWidget::kHeight);
    // A redraw during a drag leaves the strip under the mouse; the drop places it.
    if (!m_following) place();
}

// The distance runs from the strip's right edge to the area's right edge, so a strip that changes
// length grows to the left. In an area 1920 wide starting at 0, distance 200 and width 60 give
// 1660.
int StripStatusItem::leftFor(const QRect& area, double distance) const {
    const int left = area.x() + area.width() - static_cast<int>(std::lround(distance)) - m_widget->width();
    // A screen narrower than the distance still shows the whole strip.
    return std::max(area.x(), left);
}

void StripStatusItem::place() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen connected the strip stays where it is.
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
        // The offset counts from the press, not from the last move, so the starting position is
        // taken once and each move is added to it afresh.
        m_dragStartX = m_widget->x();
    }
    // Along the top edge, within the range the position score can hold.
    const int nearest = leftFor(area, 80);
    // A greater distance means a smaller x, so this is the lower bound. With a 1920 area and a
    // strip of 60 the range is 1360 to 1780. On a narrow screen both ends stop at the area's left
    // edge, and the bounds stay in order.
    const int farthest = leftFor(area, 500);
    m_widget->move(std::clamp(m_dragStartX + offset.x(), farthest, nearest), area.y());
}

void StripStatusItem::drop() {
    // Cleared before the early return, or setLength() would go on treating the strip as being
    // dragged.
    m_following = false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The inverse of leftFor(): a strip of 60 at x 1360 in a 1920 area gives 500.
    const int distance = area.x() + area.width() - (m_widget->x() + m_widget->width());
    MenuBarPositionStore::storePreferredScore(distance, m_systemItem, m_settings);
    // Placed again from the stored score, so the strip stands where the settings will put it next
    // time.
    place();
}

QRect StripStatusItem::anchorGeometry() const {
    // A hidden strip has no place to anchor to, hence the empty rectangle.
    if (!m_widget->isVisible()) return {};
    return {m_widget->mapToGlobal(QPoint(0, 0)), m_widget->size()};
}

qreal StripStatusItem::devicePixelRatio() const {
    return m_widget->devicePixelRatioF();
}

// ---- ink ----

namespace {
InkClues inkClues(platform::ColorScheme scheme, const platform::TrayColorSource* trayColors,
                  const DesktopLook& look) {
    InkClues clues;
    if (trayColors) {
        if (const auto colors = trayColors->colors()) {
            const platform::TrayColor& fg = colors->foreground;
            // The colour channels are 16 bits wide here, not 8. Without a source or without
            // colours from it, this clue keeps its default.
            clues.trayForeground = QColor::fromRgba64(fg.red, fg.green, fg.blue);
        }
    }
    clues.scheme = scheme;
    clues.panelAlwaysDark = look.panelAlwaysDark();
    clues.desktopWindow = look.windowColor();
    return clues;
}
} // namespace

DesktopLook DesktopLook::of(const QString& currentDesktop, const QPalette& palette, const QPalette& builtIn) {
    // Qt's own built-in palette says nothing about the desktop (a bare X session with a tray host
    // of its own); reading it as a light desktop would ink the glyph black on a dark panel.
    const QColor window = palette.color(QPalette::Window);
    // An invalid colour stands for no clue. The comparison is exact, so a desktop whose window
    // colour equals the built-in one gives no clue either.
    return {window == builtIn.color(QPalette::Window) ? QColor() : window, panelIsAlwaysDark(currentDesktop)};
}

bool DesktopLook::panelIsAlwaysDark(const QString& currentDesktop) {
    // GNOME Shell's top bar is dark in the light scheme too.
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Whole entries are compared, ignoring case: "ubuntu:GNOME" matches, while "GNOME-Flashback"
    // alone does not.
    return std::any_of(desktops.begin(), desktops.end(), [](const QString& d) {
        return d.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0;
    });
}

void followPanelInk(StatusItem& item, platform::ColorSchemeSource& scheme,
                    platform::TrayColorSource* trayColors, const DesktopLook& look) {
    // Both sources outlive the item (the application owns them), so the item is the context.
    const QPointer<platform::TrayColorSource> tray(trayColors);
    // The look is copied because the caller's object may be gone when a signal arrives. The
    // guarded pointer turns null if the tray source is destroyed first.
    auto update = [&item, &scheme, tray, look] {
        item.setInk(MenuBarBatteryIcon::inkFor(inkClues(scheme.scheme(), tray.data(), look)));
    };
    // Run once now, since the signals report later changes only.
    update();
    QObject::connect(&scheme, &platform::ColorSchemeSource::changed, &item, update);
    if (trayColors) QObject::connect(trayColors, &platform::TrayColorSource::changed, &item, update);
}

void followColorScheme(StatusItem& item, platform::ColorSchemeSource& source, const DesktopLook& look) {
    // Without a tray colour source the ink rests on the scheme and the desktop's look alone.
    followPanelInk(item, source, nullptr, look);
}

// ---- choice ----

StatusItemKind chooseStatusItemKind(const QString& forced, bool statusNotifierWatcher, bool xembedTray) {
    // Case and outer spaces don't matter, so " SNI " forces sni. An empty or unknown word falls
    // through to the automatic choice.
    const QString f = forced.trimmed().toLower();
    if (f == QLatin1String("strip")) return StatusItemKind::strip;
    if (f == QLatin1String("sni")) return StatusItemKind::sni;
    if (f == QLatin1String("xembed")) return StatusItemKind::tray;
    // Asks for a real tray of either protocol, so it never ends at the strip, even with no host
    // present.
    if (f == QLatin1String("tray")) return statusNotifierWatcher ? StatusItemKind::sni : StatusItemKind::tray;
    // The watcher wins when both hosts are present; the strip is left for a desktop with neither.
    if (statusNotifierWatcher) return StatusItemKind::sni;
    return xembedTray ? StatusItemKind::tray : StatusItemKind::strip;
}

std::unique_ptr<StatusItem> createStatusItem(const StatusItemSession& session, Clock& clock,
                                             Settings& settings, platform::SystemBatteryItem& systemItem,
                                             platform::ColorSchemeSource& colorScheme,
                                             platform::TrayColorSource* trayColors) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const StatusItemKind kind = chooseStatusItemKind(session.forcedKind, StatusHosts::watcherPresent(bus),
                                                     StatusHosts::xembedTrayPresent(session.x11Screen));
    std::unique_ptr<StatusItem> item;
    switch (kind) {
    case StatusItemKind::strip:
        // Returns before the ink is connected: the strip paints its own dark ground, whatever
        // colour the panel has.
        return std::make_unique<StripStatusItem>(settings, systemItem);
    case StatusItemKind::sni:
        item = std::make_unique<SniStatusItem>(bus, clock);
        break;
    case StatusItemKind::tray:
        // Qt's tray icon would itself speak StatusNotifierItem had it ever seen a watcher; it is
        // only made where none is there, so it stays an XEmbed icon for the life of the process.
        item = std::make_unique<TrayStatusItem>(clock);
        break;
    }
    followPanelInk(*item, colorScheme, trayColors, session.look);
    return item;
}

} // namespace tessal
