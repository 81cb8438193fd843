#pragma once

#include <QColor>

// The shared visual vocabulary of our card-style views (dashboard, its layout panel, onboarding, card
// primitives) and the semantic colours and text sizes of the panel-style views (menu panel, its rows,
// weather, chat). Every size is in logical pixels.
namespace tessal::ui {

// Named font sizes. `title` and `body` are equal on purpose; they are separate names.
namespace TessalType {
inline constexpr double hero = 28;
inline constexpr double title = 13;
inline constexpr double body = 13;
inline constexpr double caption = 12;
inline constexpr double micro = 11;
inline constexpr double label = 10;
} // namespace TessalType

// Named spacings. `padHTight` and `hairline` are equal on purpose.
namespace TessalSpace {
inline constexpr double padH = 20;
inline constexpr double padHTight = 16;
inline constexpr double section = 14;
inline constexpr double row = 8;
inline constexpr double hairline = 16;
} // namespace TessalSpace

// The card palette. Each colour is built once, on first read (thread-safe), and the same object is
// returned on every later read. Opaque entries are sRGB at alpha 1; translucent ones are white at the
// given alpha so they read as light greys over the dark background.
namespace Palette {
const QColor& bg();             // 0.05, 0.05, 0.08
const QColor& card();           // 0.10, 0.10, 0.14
const QColor& cardElevated();   // 0.14, 0.14, 0.18
const QColor& border();         // white 0.12
const QColor& divider();        // white 0.08
const QColor& labelPrimary();   // white 0.92
const QColor& labelSecondary(); // white 0.55
const QColor& labelTertiary();  // white 0.38
const QColor& nGreen();         // 0.10, 1.00, 0.50
const QColor& nOrange();        // 1.00, 0.55, 0.10
const QColor& nPurple();        // 0.72, 0.45, 1.00
const QColor& nBlueish();       // white 0.55: the same value as labelSecondary, a separate colour
} // namespace Palette

// Semantic text sizes of the panel-style views (the desktop's text styles, dark appearance).
namespace TextStyle {
inline constexpr double headline = 13; // drawn semibold
inline constexpr double body = 13;
inline constexpr double callout = 12;
inline constexpr double subheadline = 11;
inline constexpr double footnote = 10;
inline constexpr double caption = 10;
inline constexpr double caption2 = 10;
} // namespace TextStyle

// Semantic colours of the panel-style views in the dark appearance; also the roles of darkPalette().
namespace SystemColor {
const QColor& windowBackground();  // the panel's background
const QColor& controlBackground(); // text fields, list backgrounds
const QColor& control();           // button faces
const QColor& label();             // primary text, white 0.88
const QColor& secondaryLabel();    // white 0.55
const QColor& tertiaryLabel();     // white 0.30
const QColor& separator();         // white 0.10
const QColor& accent();            // selection, focus, links
const QColor& red();               // error lines
const QColor& green();
const QColor& orange();
} // namespace SystemColor

} // namespace tessal::ui
