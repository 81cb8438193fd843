#pragma once

#include "panel/PanelViewState.h"

#include <QColor>
#include <QFont>

namespace tessal {

// The text styles and label colours of the panel-style views (menu panel, its rows, weather, chat),
// in the dark appearance. Sizes are logical pixels: body 13, callout 12, caption 10, caption-2 10;
// everything is set in the bundled face, whose digits are tabular.
struct PanelStyle {
    static double pixelSize(TextStyle style);
    static QFont font(TextStyle style, bool semibold = false);
    static QColor color(TextRole role); // primary white 0.85, secondary 0.55, tertiary 0.30
    static QColor background();         // the panel's background, 0.10, 0.10, 0.11
    // The chevron's tint: the secondary label colour at opacity 0.55.
    static QColor chevronColor();
};

} // namespace tessal
