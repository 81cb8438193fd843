#pragma once

#include "base/Settings.h"
#include "platform/DesktopIntegration.h"
#include "shell/StatusItem.h"
#include "shell/StatusStripWidget.h"
#include <memory>

namespace tessal {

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

} // namespace tessal
