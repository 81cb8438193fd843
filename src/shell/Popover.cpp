#include "shell/Popover.h"

#include "shell/WindowHints.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRasterWindow>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace tessal {
namespace {

QPainterPath roundedPath(const QSize& size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), Popover::kCornerRadius, Popover::kCornerRadius);
    return path;
}

// One axis: start where wanted, moved inside [low, high - length] with low winning.
int clampInto(int wanted, int length, int low, int high) {
    return std::max(low, std::min(wanted, high - length));
}

// Transparent and without a frame, over the whole screen but where the panel is, never taking
// the focus. Override-redirect, so a compositing window manager stacks it above its own panels
// (mutter does). A press on it is a press outside the panel.
class OutsideCover final : public QRasterWindow {
public:
    using Pressed = std::function<void(QPoint, Qt::MouseButton)>;
    explicit OutsideCover(Pressed pressed) : m_pressed(std::move(pressed)) {
        setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                 Qt::BypassWindowManagerHint);
        QSurfaceFormat format = requestedFormat();
        format.setAlphaBufferSize(8);
        setFormat(format);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        m_pressed(event->globalPosition().toPoint(), event->button());
    }

private:
    Pressed m_pressed;
};

} // namespace

QColor Popover::backgroundColor() {
    return QColor::fromRgbF(0.10f, 0.10f, 0.11f, 1.0f);
}

QWidget* Popover::defaultContent(int width, int height) {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("popoverPlaceholder"));
    panel->resize(width, height);
    auto* layout = new QVBoxLayout(panel);
    auto* label = new QLabel(QStringLiteral("Tessal Vorn"), panel);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    // The secondary label colour of a dark panel.
    palette.setColor(QPalette::WindowText, QColor(235, 235, 245, 153));
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    layout->addWidget(label);
    return panel;
}

int Popover::adaptiveHeight(std::optional<int> visibleHeight) {
    if (!visibleHeight) return kMaxHeight;
    // In 64 bits: a huge or negative height must not wrap.
    const qint64 wanted = static_cast<qint64>(*visibleHeight) - kScreenMargin;
    return static_cast<int>(std::clamp<qint64>(wanted, kMinHeight, kMaxHeight));
}

QSize Popover::adaptiveSize(const QRect& availableArea) {
    const std::optional<int> height =
        availableArea.isValid() ? std::optional<int>(availableArea.height()) : std::nullopt;
    return {kWidth, adaptiveHeight(height)};
}

QPoint Popover::placement(QSize size, const QRect& anchor, QPoint cursor, const QRect& area) {
    const bool anchored = anchor.isValid();
    const int centreX = anchored ? anchor.x() + anchor.width() / 2 : cursor.x();
    int below = (anchored ? anchor.bottom() + 1 : cursor.y()) + kAnchorGap;
    int above = (anchored ? anchor.top() : cursor.y()) - kAnchorGap - size.height();

    int x = centreX - size.width() / 2;
    if (!area.isValid()) return {x, below};

    const int areaBottom = area.y() + area.height();
    // An item on a panel lies outside the free area: the panel's edge is the one to hang from.
    below = std::max(below, area.y() + kAnchorGap);
    above = std::min(above, areaBottom - kAnchorGap - size.height());
    int y = below;
    if (below + size.height() > areaBottom && above >= area.y()) y = above;
    x = clampInto(x, size.width(), area.x(), area.x() + area.width());
    y = clampInto(y, size.height(), area.y(), areaBottom);
    return {x, y};
}

QPoint Popover::openingPoint(std::optional<QPoint> hostPoint, std::optional<QPoint> freshPointer,
                             const QRect& area) {
    if (hostPoint) return *hostPoint;
    if (freshPointer) return *freshPointer;
    return area.isValid() ? area.topRight() : QPoint();
}

// A tool window rather than a popup: a popup grabs the pointer, so the second press of a double
// click on the tray icon would only close it and never reach the icon.
Popover::Popover(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("popover"));
    setWindowTitle(QStringLiteral("Tessal Vorn"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_factory = &Popover::defaultContent;
    resize(m_lastSize);
}

Popover::~Popover() = default;

void Popover::setContentFactory(ContentFactory factory) {
    m_factory = factory ? std::move(factory) : ContentFactory(&Popover::defaultContent);
    if (m_content) buildContent();
}

bool Popover::warm() {
    if (m_content) return false;
    buildContent();
    return true;
}

bool Popover::applySize(QSize size) {
    const bool near = std::abs(size.width() - m_lastSize.width()) <= kResizeThreshold &&
                      std::abs(size.height() - m_lastSize.height()) <= kResizeThreshold;
    if (near && m_content) {
        fitContent();
        return false;
    }
    m_lastSize = size;
    resizePanel(size);
    if (m_content) buildContent();
    fitContent();
    return true;
}

void Popover::setMaximumPanelHeight(int height) {
    if (height == m_maxPanelHeight) return;
    m_maxPanelHeight = height;
    fitContent();
}

void Popover::fitContent() {
    int h = m_lastSize.height();
    const QVariant preferred = m_content ? m_content->property("preferredHeight") : QVariant();
    if (preferred.isValid()) h = std::clamp(preferred.toInt(), h, std::max(h, m_maxPanelHeight));
    if (size() == QSize(m_lastSize.width(), h)) return;
    resizePanel({m_lastSize.width(), h});
    Q_EMIT heightChanged();
}

void Popover::resizePanel(QSize size) {
    // On native Wayland a top-level window cannot place itself; one of a fixed size is one a tiling
    // compositor (sway) floats rather than tiles.
    if (onNativeWayland())
        setFixedSize(size);
    else
        resize(size);
}

void Popover::buildContent() {
    QWidget* content = m_factory(m_lastSize.width(), m_lastSize.height());
    if (m_content) m_content->deleteLater();
    m_content = content;
    ++m_contentBuilds;
    if (!m_content) m_content = defaultContent(m_lastSize.width(), m_lastSize.height());
    m_content->setParent(this);
    if (m_content->metaObject()->indexOfSignal("preferredHeightChanged(int)") >= 0)
        connect(m_content, SIGNAL(preferredHeightChanged(int)), this, SLOT(fitContent()));
    m_content->setGeometry(rect());
    // Opaque content must not paint over the rounded corners.
    m_content->setMask(QRegion(roundedPath(size()).toFillPolygon().toPolygon()));
    m_content->show();
}

void Popover::setPopupParent(QWindow* parent) {
    if (!onNativeWayland() || isVisible()) return;
    const Qt::WindowFlags wanted = parent ? Qt::Popup | Qt::FramelessWindowHint
                                          : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (windowFlags() != wanted) setWindowFlags(wanted);
    winId();
    if (QWindow* window = windowHandle()) window->setTransientParent(parent);
}

void Popover::showAt(QPoint topLeft) {
    m_activatedSinceShow = false;
    move(topLeft);
    keepOffTaskbar(*this);
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    // A Wayland client cannot hold the pointer (a popup has the compositor's grab instead).
    if (onNativeWayland()) return;
    if (outsidePressesUnseen()) coverOutside();
    // Once the window is on the screen: a pointer grab needs a viewable window.
    QTimer::singleShot(0, this, [this] { holdPointer(kPointerGrabAttempts); });
    QTimer::singleShot(kFocusGraceMs, this, [this] { claimFocus(kFocusAttempts); });
}

void Popover::claimFocus(int attemptsLeft) {
    // Qt's own idea of the focus is no guide here: it can count the panel active while the server
    // has given the focus to nothing, so the server is asked.
    if (!isVisible() || takeInputFocus(*this)) return;
    if (attemptsLeft > 1)
        QTimer::singleShot(kPointerGrabRetryMs, this, [this, attemptsLeft] { claimFocus(attemptsLeft - 1); });
}

void Popover::holdPointer(int attemptsLeft) {
    if (!isVisible() || m_holdsPointer) return;
    QWindow* window = windowHandle();
    if (window && window->setMouseGrabEnabled(true)) {
        m_holdsPointer = true;
        return;
    }
    // The window manager may not have mapped the window yet, or another client holds the pointer.
    if (attemptsLeft > 1)
        QTimer::singleShot(kPointerGrabRetryMs, this,
                           [this, attemptsLeft] { holdPointer(attemptsLeft - 1); });
}

void Popover::coverOutside() {
    if (!m_outside) {
        m_outside = std::make_unique<OutsideCover>([this](QPoint at, Qt::MouseButton button) {
            if (isVisible()) Q_EMIT pressedOutside(at, button);
        });
    }
    QScreen* on = screen();
    if (!on) return;
    m_outside->setScreen(on);
    m_outside->setGeometry(on->geometry());
    updateOutsideMask();
    // The panel's own place is cut out of it, so the two never meet.
    m_outside->show();
}

void Popover::updateOutsideMask() {
    if (!m_outside) return;
    const QRect cover = m_outside->geometry();
    QRegion outside(QRect(QPoint(0, 0), cover.size()));
    outside -= QRegion(frameGeometry().translated(-cover.topLeft()));
    m_outside->setMask(outside);
}

bool Popover::coversOutside() const {
    return m_outside && m_outside->isVisible();
}

bool Popover::isOwnWindow(const QObject* object) const {
    if (!object) return false;
    return object == windowHandle() || object == m_outside.get();
}

void Popover::releasePointer() {
    if (!m_holdsPointer) return;
    m_holdsPointer = false;
    if (QWindow* window = windowHandle()) window->setMouseGrabEnabled(false);
}

bool Popover::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Held, the pointer reports presses anywhere on the screen here; those outside are the
        // owner's, and go to no widget.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!rect().contains(mouse->position().toPoint())) {
            mouse->accept();
            Q_EMIT pressedOutside(mouse->globalPosition().toPoint(), mouse->button());
            return true;
        }
        break;
    }
    case QEvent::WindowActivate:
        m_activatedSinceShow = true;
        break;
    case QEvent::WindowDeactivate:
        // Only a panel that was active can lose the focus: a desktop that never activates popups
        // must not close it the moment it appears.
        if (m_activatedSinceShow && isVisible()) close();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(size()), backgroundColor());
}

void Popover::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (coversOutside()) updateOutsideMask();
}

void Popover::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
    if (coversOutside()) updateOutsideMask();
    if (m_content) {
        m_content->setGeometry(rect());
        m_content->setMask(QRegion(roundedPath(size()).toFillPolygon().toPolygon()));
    }
}

void Popover::updateMask() {
    // Where the desktop cannot show a translucent window the corners are cut out instead.
    setMask(QRegion(roundedPath(size()).toFillPolygon().toPolygon()));
}

void Popover::hideEvent(QHideEvent* event) {
    releasePointer();
    if (m_outside) {
        // Made again at the next opening: a screen-sized window keeps a screen-sized buffer. Deleted
        // later, as the press that closes the panel may be the cover's own.
        m_outside->hide();
        m_outside.release()->deleteLater();
    }
    QWidget::hideEvent(event);
    m_activatedSinceShow = false;
    Q_EMIT closed();
}

} // namespace tessal
