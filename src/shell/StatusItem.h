#pragma once

#include <QPalette>

#include "base/Settings.h"
#include "platform/DesktopIntegration.h"
#include "platform/TrayColors.h"
#include "shell/MenuBarBatteryIcon.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>
#include <optional>

class QMenu;
class QWindow;

namespace tessal {

class Clock;

// What shows the item: a StatusNotifierItem (the hosts that read the item and its menu over
// D-Bus), an XEmbed icon in an X11 tray, or the strip window where the desktop has neither.
enum class StatusItemKind { sni, tray, strip };

// Many hosts report each press on the item as a plain activation: two of them within the
// double-click interval are a double click (the first one is still a click, at once). A host that
// reports the double click itself after both presses counts once.
class ActivationPairing {
public:
    enum class Result { click, doubleClick, none };

    explicit ActivationPairing(Clock& clock) : m_clock(clock) {}

    // 0 (the default) follows the desktop's double-click interval.
    void setIntervalMs(int ms) { m_intervalMs = ms; }
    int intervalMs() const;

    Result trigger();
    Result doubleClick();
    // Another button in between: the next press starts afresh.
    void reset() { m_lastTriggerAt.reset(); }

private:
    bool within(const std::optional<double>& at, double now) const;

    Clock& m_clock;
    int m_intervalMs = 0;
    // Monotonic times of the last plain activation (a possible first half of a double click) and
    // of the last double click.
    std::optional<double> m_lastTriggerAt;
    std::optional<double> m_lastDoubleAt;
};

// The app's one permanent surface on the desktop: the battery glyph with its label, a tooltip and
// an accessible name, answering clicks. The redraw logic (StatusTitle) feeds every item the same
// way; each implementation shows what its host can show.
class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StatusItem() override = default;

    // The full glyph: symbol and label, as MenuBarBatteryIcon::image lays it out. A null image
    // means there is none.
    virtual void setImage(const QImage& image) = 0;
    // Whether the host shows that image and the item's length; hosts that draw a square icon from
    // the glyph state instead are spared the drawing on every redraw.
    virtual bool showsImage() const { return true; }
    // The battery state behind the glyph, for hosts that draw a square icon of their own.
    virtual void setGlyph(const BatteryGlyphState& glyph) = 0;
    // The label text the glyph shows ("57% 2h 03m").
    virtual void setLabel(const QString& label) = 0;
    virtual void setToolTip(const QString& toolTip) = 0;
    virtual void setAccessibleName(const QString& name) = 0;
    // The item's width in logical pixels.
    virtual void setLength(int length) = 0;
    // The item's rectangle in global coordinates; invalid while unknown.
    virtual QRect anchorGeometry() const = 0;
    // The window of ours the item is drawn in, if any (a popup's parent on Wayland).
    virtual QWindow* anchorWindow() const { return nullptr; }

    // What the glyph is drawn with: the host's foreground (and whether it needs a halo) and its
    // device pixel ratio.
    virtual GlyphInk ink() const { return {}; }
    // The host's foreground changed; hosts that draw their own background keep their ink.
    virtual void setInk(const GlyphInk&) {}
    virtual qreal devicePixelRatio() const { return 1.0; }

    virtual StatusItemKind kind() const = 0;
    // Leaves the desktop at once: an item being replaced is deleted only once the current event
    // is done with it, and its successor must not meet it there.
    virtual void withdraw() {}
    // The status item's menu, for hosts that draw it themselves (not owned; nullptr for none).
    virtual void setMenu(QMenu*) {}
    // Where the click that is being reported happened, when the host said; a host that passes
    // (0, 0) names no point.
    std::optional<QPoint> clickPoint() const { return m_clickPoint; }

Q_SIGNALS:
    void clicked();
    void doubleClicked();
    // At the point of the click; a null point where the host named none.
    void rightClicked(QPoint globalPos);

protected:
    void setClickPoint(std::optional<QPoint> at) { m_clickPoint = at; }

private:
    std::optional<QPoint> m_clickPoint;
};

// An icon in the desktop's system tray. The tray shows a square icon, so the label goes into the
// tooltip's first line. Many trays report every press as a plain activation: two of them within
// the double-click interval are a double click (the first one is still a click, at once).
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
    Q_PROPERTY(QString accessibleName READ accessibleName)
public:
    explicit TrayStatusItem(Clock& clock, QObject* parent = nullptr);
    ~TrayStatusItem() override;

    void setImage(const QImage& image) override;
    bool showsImage() const override { return false; }
    void setGlyph(const BatteryGlyphState& glyph) override;
    void setLabel(const QString& label) override;
    void setToolTip(const QString& toolTip) override;
    void setAccessibleName(const QString& name) override;
    void setLength(int length) override;
    QRect anchorGeometry() const override;
    GlyphInk ink() const override { return m_ink; }
    StatusItemKind kind() const override { return StatusItemKind::tray; }
    void withdraw() override { m_tray->hide(); }

    // The tray's foreground; the default suits the dark panels most desktops have.
    void setInk(const GlyphInk& ink) override;
    // 0 (the default) follows the desktop's double-click interval.
    void setDoubleClickIntervalMs(int ms) { m_pairing.setIntervalMs(ms); }
    int doubleClickIntervalMs() const { return m_pairing.intervalMs(); }

    QString accessibleName() const { return m_accessibleName; }
    // The label line followed by the item's tooltip.
    QString composedToolTip() const;
    QSystemTrayIcon* trayIcon() const { return m_tray.get(); }

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void updateToolTip();
    void updateIcon();

    std::unique_ptr<QSystemTrayIcon> m_tray;
    ActivationPairing m_pairing;
    GlyphInk m_ink;
    std::optional<BatteryGlyphState> m_glyph;
    QString m_label;
    QString m_toolTip;
    QString m_accessibleName;
};

// The window a StripStatusItem draws in. Public for tests.
class StatusStripWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;

    explicit StatusStripWidget(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return m_image; }

Q_SIGNALS:
    // A left click: released where it was pressed, without a drag in between.
    void pressed();
    void doublePressed();
    void rightReleased(QPoint globalPos);
    // The left button moved the mouse by `offset` (global, from the press) beyond the drag distance.
    void dragged(QPoint offset);
    void dragFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    std::optional<QPoint> m_pressAt; // global position of the left press under way
    bool m_dragging = false;
    bool m_releaseEndsDouble = false;
};

// Where no tray exists: a small frameless window that stays on top along the top edge of the primary
// screen and draws the full glyph, like a menu-bar item of its own. It never takes the focus, stays
// out of the task list and has a fixed size (so tiling window managers float it); on native
// Wayland the compositor, not the strip, decides where it goes. Its right edge sits the preferred
// position score (80...500 px) left of the screen's right edge, clear of the window buttons there;
// the user can drag it along the edge, and where it is dropped becomes the preferred position.
class StripStatusItem final : public StatusItem {
    Q_OBJECT
public:
    explicit StripStatusItem(Settings& settings, platform::SystemBatteryItem& systemItem,
                             QObject* parent = nullptr);
    ~StripStatusItem() override;

    void setImage(const QImage& image) override;
    void setGlyph(const BatteryGlyphState&) override {}
    void setLabel(const QString&) override {}
    void setToolTip(const QString& toolTip) override;
    void setAccessibleName(const QString& name) override;
    void setLength(int length) override;
    QRect anchorGeometry() const override;
    qreal devicePixelRatio() const override;
    StatusItemKind kind() const override { return StatusItemKind::strip; }
    QWindow* anchorWindow() const override { return m_widget->windowHandle(); }
    void withdraw() override { m_widget->hide(); }

    StatusStripWidget* widget() const { return m_widget.get(); }
    // Moves the window to its preferred place on the primary screen's available area.
    void place();

private:
    // The window's left edge for a right edge `distance` px left of the area's right edge.
    int leftFor(const QRect& area, double distance) const;
    void follow(QPoint offset);
    void drop();

    Settings& m_settings;
    platform::SystemBatteryItem& m_systemItem;
    std::unique_ptr<StatusStripWidget> m_widget;
    int m_dragStartX = 0;
    bool m_following = false;
};

// What the desktop says of its panel, learnt once at start-up before the application's own dark
// theme replaces the palette: the window colour of the desktop's palette (the ink's fallback when
// the desktop states no colour scheme; invalid when it is Qt's built-in one) and whether the panel
// is dark whatever the colour scheme. The default says nothing.
class DesktopLook {
public:
    DesktopLook() = default;
    DesktopLook(QColor windowColor, bool panelAlwaysDark)
        : m_window(std::move(windowColor)), m_panelAlwaysDark(panelAlwaysDark) {}

    // currentDesktop: the session's XDG_CURRENT_DESKTOP; builtIn: Qt's own standard palette.
    static DesktopLook of(const QString& currentDesktop, const QPalette& palette, const QPalette& builtIn);
    static bool panelIsAlwaysDark(const QString& currentDesktop);

    const QColor& windowColor() const { return m_window; }
    bool panelAlwaysDark() const { return m_panelAlwaysDark; }

private:
    QColor m_window;
    bool m_panelAlwaysDark = false;
};

// Keeps the item's ink on what is known of its panel, from now on: the X tray's own colours
// (trayColors, null where there is no X tray), else the desktop's colour scheme, else the
// desktop's look, else a halo round the glyph (MenuBarBatteryIcon::inkFor).
void followPanelInk(StatusItem& item, platform::ColorSchemeSource& scheme,
                    platform::TrayColorSource* trayColors, const DesktopLook& look);
// The same without tray colours.
void followColorScheme(StatusItem& item, platform::ColorSchemeSource& source, const DesktopLook& look);

// What the session says of the status item: a forced kind (TESSALVORN_STATUS_ITEM, see
// chooseStatusItemKind; empty: none) and the X screen whose tray counts (DISPLAY's).
struct StatusItemSession {
    QString forcedKind;
    int x11Screen = 0;
    DesktopLook look;
};

// A forced kind (screenshots and tests): "strip", "sni", "xembed", or "tray"
// (whichever tray the desktop has, the XEmbed one when it has none). Otherwise a StatusNotifierItem
// when a StatusNotifierWatcher is on the session bus, else an XEmbed icon when an X11 tray exists,
// else the strip.
StatusItemKind chooseStatusItemKind(const QString& forced, bool statusNotifierWatcher, bool xembedTray);
// Asks the session bus and the X server which hosts are there now, then makes the item.
std::unique_ptr<StatusItem> createStatusItem(const StatusItemSession& session, Clock& clock,
                                             Settings& settings, platform::SystemBatteryItem& systemItem,
                                             platform::ColorSchemeSource& colorScheme,
                                             platform::TrayColorSource* trayColors = nullptr);

} // namespace tessal
