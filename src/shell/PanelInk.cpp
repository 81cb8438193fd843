/*
 * Gathers the tray's foreground, the colour scheme and the desktop's look into one set of clues
 * and sets the item's ink from them, once at the call and again whenever a source signals a
 * change.
 */
#include "shell/PanelInk.h"

#include "shell/MenuBarBatteryIcon.h"
#include "shell/StatusItem.h"
#include <QPointer>

namespace tessal {

namespace {
InkClues inkClues(platform::ColorScheme scheme, const platform::TrayColorSource* trayColors,
                  const DesktopLook& look) {
    InkClues clues;
    if (trayColors) {
        // With no tray source, or one that has no colours now, trayForeground keeps its default.
        if (const auto colors = trayColors->colors()) {
            const platform::TrayColor& fg = colors->foreground;
            clues.trayForeground = QColor::fromRgba64(fg.red, fg.green, fg.blue);
        }
    }
    clues.scheme = scheme;
    clues.panelAlwaysDark = look.panelAlwaysDark();
    clues.desktopWindow = look.windowColor();
    return clues;
}
} // namespace

void followPanelInk(StatusItem& item, platform::ColorSchemeSource& scheme,
                    platform::TrayColorSource* trayColors, const DesktopLook& look) {
    // Both sources outlive the item (the application owns them), so the item is the context.
    const QPointer<platform::TrayColorSource> tray(trayColors);
    // look is copied because the lambda outlives this call; a destroyed tray source reads as null,
    // so its clue just drops out.
    auto update = [&item, &scheme, tray, look] {
        item.setInk(MenuBarBatteryIcon::inkFor(inkClues(scheme.scheme(), tray.data(), look)));
    };
    // The signals tell only of later changes, so the first ink is set here.
    update();
    QObject::connect(&scheme, &platform::ColorSchemeSource::changed, &item, update);
    if (trayColors) QObject::connect(trayColors, &platform::TrayColorSource::changed, &item, update);
}

void followColorScheme(StatusItem& item, platform::ColorSchemeSource& source, const DesktopLook& look) {
    followPanelInk(item, source, nullptr, look);
}

} // namespace tessal
