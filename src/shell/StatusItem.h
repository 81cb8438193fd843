#pragma once

#include "shell/MenuBarBatteryIcon.h"
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

class QMenu;
class QWindow;

namespace tessal {

// What shows the item: a StatusNotifierItem (the hosts that read the item and its menu over
// D-Bus), an XEmbed icon in an X11 tray, or the strip window where the desktop has neither.
enum class StatusItemKind { sni, tray, strip };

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

} // namespace tessal
