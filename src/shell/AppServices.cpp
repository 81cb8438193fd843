#include "shell/AppServices.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tessal {
QPoint AppServices::systemCursorPos() {
    return QCursor::pos();
}

bool AppServices::systemPointerIsLive() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QRect AppServices::systemAvailableScreenArea(QPoint at) {
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace tessal
