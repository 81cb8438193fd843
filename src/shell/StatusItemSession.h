#pragma once

#include "base/Settings.h"
#include "platform/DesktopIntegration.h"
#include "platform/TrayColors.h"
#include "shell/DesktopLook.h"
#include "shell/StatusItem.h"
#include <QString>
#include <memory>

namespace tessal {

class Clock;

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
