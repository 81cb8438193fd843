#pragma once

#include "shell/ActivationPairing.h"
#include "shell/StatusItem.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

namespace tessal {

class DBusMenuExporter;

// One icon image of a StatusNotifierItem: (iiay), ARGB32 pixels in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using SniPixmapList = QList<SniPixmap>;

// (sa(iiay)ss): icon name, icon images, title, body.
struct SniToolTip {
    QString iconName;
    SniPixmapList pixmaps;
    QString title;
    QString body;
};

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip);

// The item as a StatusNotifierItem of our own over D-Bus, for the hosts that read it there
// (waybar, xfce4-panel's status tray, KDE Plasma, GNOME's AppIndicator extension): the square
// glyph as icon images, the status title as the label beside it (where the host draws one) and as
// the tooltip's title, our menu through com.canonical.dbusmenu. It registers with the
// StatusNotifierWatcher now and again whenever a watcher (re)appears on the bus.
//
// It registers by its object path, so the watcher knows it by the connection's unique name and the
// path (as the Ayatana indicators do), and the item leaves every host when the connection goes.
// Registered by its well-known name, GNOME's AppIndicator extension also watches that name, and
// on a busy shell the name's first "appeared" can land between the extension's first read of the
// item's properties and its use of them: it forgets the item's Id and Menu, fails to read them
// again and drops the item for good.
//
// Activate is a click, two Activates within the double-click interval or a SecondaryActivate (the
// middle button on most hosts) a double click, ContextMenu a right click; the point the host
// passes is kept as the click point. Main thread only.
class SniStatusItem final : public StatusItem {
    Q_OBJECT
public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";
    // The widest label the host should make room for, so the panel does not shift as it changes.
    static constexpr const char* kLabelGuide = "100% 00h 00m";

    SniStatusItem(QDBusConnection bus, Clock& clock, QObject* parent = nullptr);
    ~SniStatusItem() override;

    void setImage(const QImage&) override {}
    bool showsImage() const override { return false; }
    void setGlyph(const BatteryGlyphState& glyph) override;
    void setLabel(const QString& label) override;
    void setToolTip(const QString& toolTip) override;
    void setAccessibleName(const QString& name) override { m_accessibleName = name; }
    void setLength(int) override {}
    QRect anchorGeometry() const override { return {}; }
    GlyphInk ink() const override { return m_ink; }
    void setInk(const GlyphInk& ink) override;
    StatusItemKind kind() const override { return StatusItemKind::sni; }
    void setMenu(QMenu* menu) override;
    // Gives up the bus name and the objects, so the watcher drops the item.
    void withdraw() override;

    // The bus name the item is served under ("org.kde.StatusNotifierItem-<pid>-<n>").
    QString serviceName() const { return m_serviceName; }
    bool isServed() const { return m_served; }
    // Whether the current watcher has taken the registration.
    bool isRegistered() const { return m_registered; }
    void setDoubleClickIntervalMs(int ms) { m_pairing.setIntervalMs(ms); }
    DBusMenuExporter* menuExporter() const { return m_menu.get(); }

    // What the D-Bus properties read.
    QString title() const;
    QString label() const { return m_label; }
    QString accessibleName() const { return m_accessibleName; }
    SniPixmapList iconPixmaps() const { return m_pixmaps; }
    SniToolTip toolTip() const;

    // The host's calls.
    void activate(int x, int y);
    void secondaryActivate(int x, int y);
    void contextMenu(int x, int y);

    // The glyph at every tray size, as icon images.
    static SniPixmapList pixmapsOf(const BatteryGlyphState& glyph, const GlyphInk& ink);
    static SniPixmap pixmapOf(const QImage& image);
    static void registerTypes();

Q_SIGNALS:
    void registered();
    // Relayed as the item's D-Bus signals.
    void newIcon();
    void newToolTip();
    void newLabel(const QString& label, const QString& guide);

private:
    void registerWithWatcher();
    void updateIcon();

    QDBusConnection m_bus;
    ActivationPairing m_pairing;
    std::unique_ptr<DBusMenuExporter> m_menu;
    QString m_serviceName;
    bool m_served = false;
    bool m_registered = false;
    GlyphInk m_ink;
    std::optional<BatteryGlyphState> m_glyph;
    SniPixmapList m_pixmaps;
    QString m_label;
    QString m_toolTip;
    QString m_accessibleName;
};

} // namespace tessal

Q_DECLARE_METATYPE(tessal::SniPixmap)
Q_DECLARE_METATYPE(tessal::SniPixmapList)
Q_DECLARE_METATYPE(tessal::SniToolTip)
