#pragma once

#include "shell/ActivationPairing.h"
#include "shell/StatusItem.h"
#include <QString>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

namespace tessal {

class Clock;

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

} // namespace tessal
