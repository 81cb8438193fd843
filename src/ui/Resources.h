#pragma once

#include <QString>

namespace tessal::ui {

// Registers the kit's compiled-in resources (icons, the bundled face) and, once a QGuiApplication
// exists, adds the bundled font files to the application's font database. Safe to call any number of
// times; the font functions and the icon renderer call it themselves, so a view only needs it when it
// reads the resources directly. Main thread.
void initResources();

// The family name of the bundled face ("Open Sans"); valid after initResources() with an application.
QString uiFontFamily();

// True once the bundled face has been registered with the font database.
bool bundledFontLoaded();

} // namespace tessal::ui
