/*
 * Decides which form the status item takes and builds it. The choice is a plain function of the
 * forced word and two host flags, while the factory asks the desktop for those flags and makes the
 * matching class. Items shown inside a panel are then tied to the panel's ink; the strip is
 * returned before that step.
 */
#include "shell/StatusItemSession.h"

#include "shell/PanelInk.h"
#include "shell/StatusHosts.h"
#include "shell/StatusNotifierItem.h"
#include "shell/StripStatusItem.h"
#include "shell/TrayStatusItem.h"
#include <QDBusConnection>

namespace tessal {

StatusItemKind chooseStatusItemKind(const QString& forced, bool statusNotifierWatcher, bool xembedTray) {
    // " SNI " counts as "sni"; an unknown word falls through to detection, just as an empty one
    // does.
    const QString f = forced.trimmed().toLower();
    if (f == QLatin1String("strip")) return StatusItemKind::strip;
    if (f == QLatin1String("sni")) return StatusItemKind::sni;
    if (f == QLatin1String("xembed")) return StatusItemKind::tray;
    // With no watcher this gives the XEmbed icon even if no X11 tray was found.
    if (f == QLatin1String("tray")) return statusNotifierWatcher ? StatusItemKind::sni : StatusItemKind::tray;
    // The watcher wins when both hosts exist: (true, true) gives sni, (false, true) tray, (false,
    // false) strip.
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
