/*
 * Lays out and paints a label and a value that may wrap. geometryFor() works out the whole layout
 * for a given width, and both heightForWidth() and paintEvent() use it, so the height a layout
 * reserves matches what is drawn. Nothing is cached: a setter just stores its value and asks for a
 * new layout or repaint.
 */
#include "ui/MonitorRow.h"

#include "ui/AccessibleEvents.h"
#include "ui/CardLayout.h"
#include "ui/CardSupport.h"
#include "ui/Fonts.h"
#include "ui/Tokens.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tessal::ui {

using namespace cardsupport;

namespace {

constexpr double kRowPadV = 5;
constexpr double kRowGap = 12 + 8 + 12; // stack spacing, the spacer's minimum, stack spacing
constexpr double kRowLabelShare = 0.55; // a label never takes more of the row than this
constexpr double kRowValueMinWidth = 40;

QFont rowLabelFont() {
    return uiFont(13);
}
QFont rowValueFont() {
    return uiFont(13, QFont::Medium);
}

} // namespace

// Holds one rectangle in valueLines for each entry of fit.lines, in the same order; paintEvent()
// indexes both together.
struct MonitorRow::Geometry {
    QString label;
    QRectF labelRect;
    RowValueFit fit;
    QFont valueFont;
    QList<QRectF> valueLines;
    double height = 0;
};

MonitorRow::MonitorRow(const QString& label, const QString& value, QColor valueColor, QWidget* parent)
    : QWidget(parent), m_label(label), m_value(value), m_valueColor(std::move(valueColor)) {
    installCardAccessibility();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void MonitorRow::setLabel(const QString& label) {
    if (m_label == label) return;
    m_label = label;
    updateGeometry();
    update();
    notifyAccessible(this, QAccessible::NameChanged);
}

void MonitorRow::setValue(const QString& value) {
    if (m_value == value) return;
    m_value = value;
    updateGeometry();
    update();
    notifyAccessible(this, QAccessible::ValueChanged, m_value);
}

void MonitorRow::setValueColor(const QColor& colour) {
    if (m_valueColor == colour) return;
    m_valueColor = colour;
    // Colour does not affect size, so a repaint is enough here.
    update();
}

MonitorRow::Geometry MonitorRow::geometryFor(double width) const {
    Geometry g;
    const QFont labelFont = rowLabelFont();
    // In a 300 px row an 80 px label keeps its width and leaves 300 - 80 - 32 = 188 for the value;
    // a 250 px label is held to 165 and leaves 103.
    const double labelWidth = std::min(widthOf(labelFont, m_label), width * kRowLabelShare);
    g.label = elided(labelFont, m_label, labelWidth + 0.5);
    // At least 1, as a very narrow row would otherwise give a negative width.
    const double valueWidth = std::max(width - labelWidth - kRowGap, 1.0);
    g.fit = fitRowValue(m_value, rowValueFont(), valueWidth);
    g.valueFont = scaledFont(rowValueFont(), g.fit.scale);

    // Both texts sit on the label's first baseline.
    const double labelAscent = ascentOf(labelFont);
    const double valueAscent = ascentOf(g.valueFont);
    // The taller ascent sets the baseline, so a value that has been scaled down still lines up
    // with the label.
    const double baseline = kRowPadV + std::max(labelAscent, valueAscent);
    g.labelRect = QRectF(0, baseline - labelAscent, labelWidth + 0.5, lineHeightOf(labelFont));
    const double lineHeight = lineHeightOf(g.valueFont);
    double y = baseline - valueAscent;
    for (qsizetype i = 0; i < g.fit.lines.size(); ++i, y += lineHeight)
        g.valueLines.append(QRectF(width - valueWidth, y, valueWidth, lineHeight));
    // After the loop, y is the bottom of the last value line; the lower of the two texts sets the
    // height.
    g.height = std::max(g.labelRect.bottom(), y) + kRowPadV;
    return g;
}

QSize MonitorRow::sizeHint() const {
    const double w = widthOf(rowLabelFont(), m_label) + kRowGap + widthOf(rowValueFont(), m_value);
    // One pixel more than the rounded-up width, as slack for both texts.
    const int width = static_cast<int>(std::ceil(w)) + 1;
    return {width, heightForWidth(width)};
}

// The width is 32 + 2 * 40 = 112, whatever the texts are.
QSize MonitorRow::minimumSizeHint() const {
    // The height is that of one line: layouts ask heightForWidth() for the height at the real width,
    // and a minimum taken at the narrowest width would make every row as tall as its most wrapped form.
    return {static_cast<int>(std::ceil(kRowGap + kRowValueMinWidth * 2)), sizeHint().height()};
}

int MonitorRow::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(geometryFor(width).height));
}

void MonitorRow::paintEvent(QPaintEvent*) {
    const Geometry g = geometryFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Palette::labelSecondary());
    drawText(p, g.labelRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, g.label, rowLabelFont());
    p.setPen(orDefault(m_valueColor, Palette::labelPrimary()));
    for (qsizetype i = 0; i < g.valueLines.size(); ++i)
        drawText(p, g.valueLines[i], Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, g.fit.lines[i],
                 g.valueFont);
}

} // namespace tessal::ui
