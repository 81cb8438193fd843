#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace tessal {

// What the desktop says of its panel, learnt once at start-up before the application's own dark
// theme replaces the palette: the window colour of the desktop's palette (the ink's fallback when
// the desktop states no colour scheme; invalid when it is Qt's built-in one) and whether the panel
// is dark whatever the colour scheme. The default says nothing.
class DesktopLook {
public:
    DesktopLook() = default;
    DesktopLook(QColor windowColor, bool panelAlwaysDark)
        : m_window(std::move(windowColor)), m_panelAlwaysDark(panelAlwaysDark) {}

    // currentDesktop: the session's XDG_CURRENT_DESKTOP; builtIn: Qt's own standard palette.
    static DesktopLook of(const QString& currentDesktop, const QPalette& palette, const QPalette& builtIn);
    static bool panelIsAlwaysDark(const QString& currentDesktop);

    const QColor& windowColor() const { return m_window; }
    bool panelAlwaysDark() const { return m_panelAlwaysDark; }

private:
    QColor m_window;
    bool m_panelAlwaysDark = false;
};

} // namespace tessal
