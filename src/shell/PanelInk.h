#pragma once

#include "platform/DesktopIntegration.h"
#include "platform/TrayColors.h"
#include "shell/DesktopLook.h"

namespace tessal {

class StatusItem;

// Keeps the item's ink on what is known of its panel, from now on: the X tray's own colours
// (trayColors, null where there is no X tray), else the desktop's colour scheme, else the
// desktop's look, else a halo round the glyph (MenuBarBatteryIcon::inkFor).
void followPanelInk(StatusItem& item, platform::ColorSchemeSource& scheme,
                    platform::TrayColorSource* trayColors, const DesktopLook& look);
// The same without tray colours.
void followColorScheme(StatusItem& item, platform::ColorSchemeSource& source, const DesktopLook& look);

} // namespace tessal
