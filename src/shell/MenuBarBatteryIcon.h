#pragma once

#include "base/Format.h"

#include "app/BatteryMenuChrome.h"
#include "base/Constants.h"
#include "platform/DesktopIntegration.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace tessal {

// Everything a square tray glyph is drawn from but the ink, so that equal states draw equal icons.
struct BatteryGlyphState {
    int level = 0;
    bool charging = false;
    bool onAC = false;
    bool present = false;
    bool lowPower = false;
    int criticalPercent = kCriticalBatteryPercentDefault;

    BatteryMenuChrome::BatteryTint tint() const {
        return BatteryMenuChrome::batteryTint(level, charging, onAC, present, lowPower, criticalPercent);
    }
    bool operator==(const BatteryGlyphState&) const = default;
};

// What a glyph is drawn in: the panel's foreground, and whether to ring everything drawn with a
// thin halo of the opposite ink (for a panel whose colour nobody has told us, so the glyph reads on
// a light panel and on a dark one alike). A plain colour converts to an ink without a halo.
struct GlyphInk {
    // Light grey, the foreground of the dark panels most desktops use.
    QColor color = QColor(0xE6, 0xE6, 0xE6);
    bool outline = false;

    GlyphInk() = default;
    // Implicit on purpose: wherever a colour is given, it is an ink without a halo.
    GlyphInk(const QColor& ink, bool withOutline = false) : color(ink), outline(withOutline) {}
    bool operator==(const GlyphInk&) const = default;

    // The halo's colour: near black around a light ink, near white around a dark one.
    QColor haloColor() const;
};

// All that is known of the panel a glyph sits on, from the most telling clue to the least.
struct InkClues {
    // The foreground the X tray asks its icons to use.
    std::optional<QColor> trayForeground;
    // The desktop's colour scheme (the panels follow it), and whether its panel is dark in every
    // scheme (GNOME's top bar).
    platform::ColorScheme scheme = platform::ColorScheme::noPreference;
    bool panelAlwaysDark = false;
    // The window colour of the desktop's own palette; invalid when it said nothing.
    QColor desktopWindow;
};

// The menu-bar glyph: a battery symbol drawn by us (outline, nub, a fill that follows the level
// bucket, a bolt while charging or topping up, a plug without a battery) followed by a short label
// ("57% 2h 03m", "96% AC", "57% 7.2W"). Stateless; main thread only (fonts need the GUI thread).
//
// All sizes are logical pixels. The label is sized in fractional pixels (12.5, 11.5) and drawn in
// the bundled UI face through ui::drawText, which rasterises it at the exact size.
struct MenuBarBatteryIcon {
    // How the symbol and the label are coloured. A template glyph is drawn in the panel's own
    // foreground (the ink); a tinted one has its symbol in the tint's colour and white text.
    struct GlyphColors {
        QColor symbol;
        QColor text;
        bool isTemplate = true;
    };

    // Where the parts of a glyph image go, in logical pixels with the origin at the top left.
    struct GlyphLayout {
        QSizeF symbolBox; // the symbol's size clamped to 22...34 x 13...18
        qreal fontPixelSize = 0;
        qreal textWidth = 0;
        qreal textHeight = 0;
        QSize imageSize; // ceil(2 + symbol + 5 + text + 2 + 1) x 20
        QRectF symbolRect;
        QPointF textTopLeft;
    };

    // Light grey, the foreground of the dark panels most desktops use.
    static QColor defaultInk() { return GlyphInk().color; }
    // Near black, for light panels.
    static QColor lightPanelInk() { return QColor(0x1E, 0x1E, 0x20); }
    // The ink for a panel: the tray's own foreground where it states one; else the colour scheme
    // (dark on an always-dark panel); else the one that stands out on the desktop's window colour;
    // else the default ink with a halo, as nothing is known.
    static GlyphInk inkFor(const InkClues& clues);
    // The colour for the desktop's colour scheme alone (no tray colours, no halo).
    static QColor inkFor(platform::ColorScheme scheme, const QColor& desktopWindow);

    // The label beside the symbol. Numbers never follow the user's locale.
    static QString label(int level, bool charging, bool onAC, bool present, double packageWatts,
                         std::optional<int> remainingMinutes, MenuBarDisplayMode::Value mode);
    // "7.2W" below 10 W, "12W" from 10 W on (chosen on the unrounded value, so 9.96 gives "10.0W").
    // A value that is not finite shows "0W"; magnitudes are held to 99999 W.
    static QString wattsText(double watts);
    // The number of wattsText alone ("7.2", "12"), for every other place that shows the figure.
    static QString wattsFigure(double watts);

    // 12.5 for labels of up to 6 characters, else 11.5.
    static qreal labelFontPixelSize(const QString& label);
    // The bundled face, semibold, at the exact (fractional) pixel size.
    static QFont labelFont(qreal pixelSize);
    // Width and height of text at a fractional pixel size.
    static QSizeF measureText(const QString& text, qreal pixelSize);
    // Draws text with its line box's top left corner at topLeft.
    static void drawText(QPainter& painter, const QString& text, qreal pixelSize, const QPointF& topLeft,
                         const QColor& color);

    // The symbol's own size before clamping; an empty size for a name we cannot draw.
    static QSizeF symbolNaturalSize(const QString& symbolName);
    static bool canDrawSymbol(const QString& symbolName);
    static GlyphLayout layout(const QString& symbolName, const QString& label);

    static GlyphColors colors(BatteryMenuChrome::BatteryTint tint, const QColor& ink);

    // Symbol and label as one image 20 high; null only when nothing could be drawn. The image
    // carries devicePixelRatio; its logical size is layout().imageSize.
    static QImage image(int level, bool charging, bool onAC, bool present, double packageWatts,
                        std::optional<int> remainingMinutes, MenuBarDisplayMode::Value mode,
                        const GlyphInk& ink, qreal devicePixelRatio, bool lowPower,
                        int criticalPercent = kCriticalBatteryPercentDefault);
    // The label alone, 16 high, when no symbol can be drawn: 12 px font at (4, 1) from the bottom.
    static QImage textOnlyImage(const QString& label, const QColor& ink = defaultInk(),
                                bool isTemplate = true, qreal devicePixelRatio = 1.0);

    // The symbol alone, fitted into rect, in one colour. Returns false for an unknown name.
    static bool drawSymbol(QPainter& painter, const QString& symbolName, const QRectF& rect,
                           const QColor& color);

    // Where the parts of a square tray glyph go, in device pixels of the image.
    struct TrayLayout {
        int pixels = 0;          // the image's side
        QRect battery;           // the battery (or the plug), nub included
        QRect mark;              // the charging bolt or the low-level mark; empty without one
        bool markInside = false; // the mark sits on the battery's body, not beside it
        QRect digits;            // the level number, from the top of its digits to their baseline; empty
                                 // where there is none (below 20 px, and without a battery)
        int digitCount = 0;
    };
    // Square icons for a system tray, drawn for each slot rather than scaled: from 20 px up the
    // level number fills the lower two thirds in the ink, under a small (tinted) battery with its
    // charging or low-level mark beside it; below 20 px the battery stands upright in the whole
    // square with the mark on its body. Every edge lies on the pixel grid.
    static QList<int> trayIconSizes();
    static QList<qreal> trayDevicePixelRatios() { return {1.0, 2.0}; }
    static TrayLayout trayLayout(int size, qreal devicePixelRatio, const BatteryGlyphState& state);
    static QImage trayImage(int size, const BatteryGlyphState& state, const GlyphInk& ink = {},
                            qreal devicePixelRatio = 1.0);
    // The tray glyph drawn, when it is shown, for the slot and pixel ratio it is shown at.
    static QIcon trayIcon(const BatteryGlyphState& state, const GlyphInk& ink = {});
};

} // namespace tessal
