#include "shell/DesktopLook.h"

#include <QStringList>
#include <algorithm>

namespace tessal {

DesktopLook DesktopLook::of(const QString& currentDesktop, const QPalette& palette, const QPalette& builtIn) {
    // Qt's own built-in palette says nothing about the desktop (a bare X session with a tray host
    // of its own); reading it as a light desktop would ink the glyph black on a dark panel.
    const QColor window = palette.color(QPalette::Window);
    return {window == builtIn.color(QPalette::Window) ? QColor() : window, panelIsAlwaysDark(currentDesktop)};
}

bool DesktopLook::panelIsAlwaysDark(const QString& currentDesktop) {
    // GNOME Shell's top bar is dark in the light scheme too.
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return std::any_of(desktops.begin(), desktops.end(), [](const QString& d) {
        return d.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0;
    });
}

} // namespace tessal
