/*
 * Supplies the fixed colours of the views through accessor functions that return const references
 * to static objects. The card colours are given as fractions through srgb() and white(), while the
 * system colours mix 8-bit values with translucent whites. darkPalette() takes its roles from the
 * SystemColor group, so a change there reaches the widget palette too.
 */
#include "ui/Tokens.h"

namespace tessal::ui {
namespace {

// Channels run from 0 to 1: 0.05 is about 13 of 255.
QColor srgb(float r, float g, float b) {
    return QColor::fromRgbF(r, g, b, 1.0f);
}
// The visible grey depends on what lies below: white at 0.12 over a channel of 0.05 gives 0.12 +
// 0.88 * 0.05, about 0.16.
QColor white(float alpha) {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, alpha);
}

} // namespace

// Function-local statics: built on first read under the language's once-only guard.
namespace Palette {
const QColor& bg() {
    static const QColor c = srgb(0.05f, 0.05f, 0.08f);
    return c;
}
const QColor& card() {
    static const QColor c = srgb(0.10f, 0.10f, 0.14f);
    return c;
}
const QColor& cardElevated() {
    static const QColor c = srgb(0.14f, 0.14f, 0.18f);
    return c;
}
const QColor& border() {
    static const QColor c = white(0.12f);
    return c;
}
const QColor& divider() {
    static const QColor c = white(0.08f);
    return c;
}
const QColor& labelPrimary() {
    static const QColor c = white(0.92f);
    return c;
}
const QColor& labelSecondary() {
    static const QColor c = white(0.55f);
    return c;
}
const QColor& labelTertiary() {
    static const QColor c = white(0.38f);
    return c;
}
const QColor& nGreen() {
    static const QColor c = srgb(0.10f, 1.00f, 0.50f);
    return c;
}
const QColor& nOrange() {
    static const QColor c = srgb(1.00f, 0.55f, 0.10f);
    return c;
}
const QColor& nPurple() {
    static const QColor c = srgb(0.72f, 0.45f, 1.00f);
    return c;
}
// Has its own static object, so its value can change without touching labelSecondary().
const QColor& nBlueish() {
    static const QColor c = white(0.55f);
    return c;
}
} // namespace Palette

namespace SystemColor {
const QColor& windowBackground() {
    static const QColor c(0x26, 0x26, 0x2a);
    return c;
}
const QColor& controlBackground() {
    static const QColor c(0x1c, 0x1c, 0x20);
    return c;
}
// darkPalette() also derives the bevel shades and the disabled button and highlight colours from
// this one.
const QColor& control() {
    static const QColor c(0x3a, 0x3a, 0x40);
    return c;
}
const QColor& label() {
    static const QColor c = white(0.88f);
    return c;
}
const QColor& secondaryLabel() {
    static const QColor c = white(0.55f);
    return c;
}
const QColor& tertiaryLabel() {
    static const QColor c = white(0.30f);
    return c;
}
const QColor& separator() {
    static const QColor c = white(0.10f);
    return c;
}
const QColor& accent() {
    static const QColor c(0x3d, 0x8b, 0xff);
    return c;
}
const QColor& red() {
    static const QColor c(0xff, 0x5a, 0x52);
    return c;
}
const QColor& green() {
    static const QColor c(0x34, 0xc7, 0x59);
    return c;
}
const QColor& orange() {
    static const QColor c(0xff, 0x9f, 0x0a);
    return c;
}
} // namespace SystemColor

} // namespace tessal::ui
