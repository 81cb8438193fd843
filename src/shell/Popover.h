#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

class QRasterWindow;

namespace tessal {

// The menu panel's window: a frameless tool window that stays on top, 300 wide, as high as the
// screen allows (400...520), with rounded corners on a dark background, shown under the status
// item. Its content comes from a factory, built ahead of the first click and rebuilt only when the
// size moves by more than 8 pixels. Content with a preferredHeight property (and its
// preferredHeightChanged(int) signal) taller than that grows the window, up to the height the
// owner allows; heightChanged() says so.
//
// While shown it holds the pointer, so a press anywhere outside it reaches it (and nothing else)
// even where the window manager never activates it: that press is reported as pressedOutside()
// for the owner to act on. On XWayland under GNOME Shell, which hands the app no press on the
// shell's top bar or empty desktop and keeps the focus where it was, a transparent window covers
// the rest of the screen while the panel shows, so those presses reach it too. It also closes
// itself when it loses the focus after having had it.
// closed() is emitted on every close, whatever caused it. Main thread only.
class Popover final : public QWidget {
    Q_OBJECT
public:
    // Makes the panel for a given size; the popover takes ownership.
    using ContentFactory = std::function<QWidget*(int width, int height)>;

    static constexpr int kWidth = 300;
    static constexpr int kMinHeight = 400;
    static constexpr int kMaxHeight = 520;
    // What the screen keeps free above and below the panel.
    static constexpr int kScreenMargin = 100;
    static constexpr int kResizeThreshold = 8;
    static constexpr qreal kCornerRadius = 12;
    // The last size before any is applied.
    static constexpr int kInitialHeight = 480;
    // Between the status item and the panel.
    static constexpr int kAnchorGap = 4;
    static constexpr int kPointerGrabAttempts = 20;
    static constexpr int kPointerGrabRetryMs = 50;
    // How long the window manager has to activate the shown panel before it takes the keyboard
    // itself (on X11), and how often it tries while the window is not viewable yet.
    static constexpr int kFocusGraceMs = 150;
    static constexpr int kFocusAttempts = 20;

    static QColor backgroundColor();
    // The panel shown until the menu panel exists: the name in the secondary text colour.
    static QWidget* defaultContent(int width, int height);

    // min(max(visibleHeight - 100, 400), 520); 520 when no screen is known.
    static int adaptiveHeight(std::optional<int> visibleHeight);
    // 300 by adaptiveHeight of the area's height; an invalid area is no screen.
    static QSize adaptiveSize(const QRect& availableArea);
    // The top left corner for a panel of size: centred under the anchor when the anchor is valid,
    // else under the cursor; above instead when it does not fit below; always inside area (its top
    // left corner wins when the panel is larger than the area), and at least the gap away from its
    // edge, so an item on a panel outside the area opens the panel off that panel's edge. An invalid
    // area leaves it unclamped.
    static QPoint placement(QSize size, const QRect& anchor, QPoint cursor, const QRect& area);
    // The point a window opens at when the item's rectangle is unknown: the point the host passed
    // with the click, else the pointer when its position is current, else the top right corner of
    // the area (a null point without an area).
    static QPoint openingPoint(std::optional<QPoint> hostPoint, std::optional<QPoint> freshPointer,
                               const QRect& area);

    explicit Popover(QWidget* parent = nullptr);
    ~Popover() override;

    // Replaces the factory; content built already is rebuilt with the new one.
    void setContentFactory(ContentFactory factory);

    // Builds the content at lastSize() (300 by 480 until a size is applied) unless it exists.
    // True when it was built now.
    bool warm();
    bool isWarm() const { return m_content != nullptr; }

    // Takes the size unless it is within 8 pixels of the last one while the content is warm; a new
    // size rebuilds warm content at that size. True when the size was taken.
    bool applySize(QSize size);
    QSize lastSize() const { return m_lastSize; }

    QWidget* content() const { return m_content; }
    // How often content was built.
    int contentBuilds() const { return m_contentBuilds; }

    // Moves the panel to topLeft, shows it, gives it the keyboard and takes the pointer (on X11;
    // elsewhere a popup has the compositor's grab). On X11 a panel the window manager has not
    // activated shortly after it shows takes the keyboard focus itself, so Escape reaches it and
    // the focus moving elsewhere closes it.
    void showAt(QPoint topLeft);
    // On native Wayland, where a window cannot place itself: while hidden, makes the panel a popup
    // of parent (the window that was clicked), which the compositor places beside it; without a
    // parent it stays a tool window. Elsewhere nothing changes.
    void setPopupParent(QWindow* parent);
    bool isShown() const { return isVisible(); }
    // Whether object is one of the panel's own windows (the panel's, or the one that covers the
    // rest of the screen).
    bool isOwnWindow(const QObject* object) const;
    // Whether the rest of the screen is covered now (XWayland under GNOME Shell only).
    bool coversOutside() const;

    // The tallest the content may grow the window; never below lastSize()'s height.
    void setMaximumPanelHeight(int height);
    int maximumPanelHeight() const { return m_maxPanelHeight; }
    // Whether the pointer is held (the platform may refuse, as offscreen ones do).
    bool holdsPointer() const { return m_holdsPointer; }

Q_SIGNALS:
    void closed();
    void heightChanged();
    // A press outside the window while it holds the pointer; the press goes nowhere else.
    void pressedOutside(QPoint globalPos, Qt::MouseButton button);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private Q_SLOTS:
    void fitContent();

private:
    void buildContent();
    void resizePanel(QSize size);
    void updateMask();
    void holdPointer(int attemptsLeft);
    void claimFocus(int attemptsLeft);
    void releasePointer();
    void coverOutside();
    void updateOutsideMask();

    ContentFactory m_factory;
    QWidget* m_content = nullptr;
    QSize m_lastSize{kWidth, kInitialHeight};
    int m_contentBuilds = 0;
    int m_maxPanelHeight = kMaxHeight;
    bool m_activatedSinceShow = false;
    bool m_holdsPointer = false;
    std::unique_ptr<QRasterWindow> m_outside;
};

} // namespace tessal
