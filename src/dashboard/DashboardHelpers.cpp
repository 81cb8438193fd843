/*
 * Small building functions that give the dashboard's widgets the same labels, box layouts and card
 * outline.
 */
#include "dashboard/DashboardHelpers.h"

#include "panel/PanelLabel.h"
#include "ui/Fonts.h"
#include "ui/Tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tessal::dashboard {

PanelLabel* makeDashLabel(double size, QFont::Weight weight, Tone tone, QWidget* parent) {
    auto* label = new PanelLabel(parent);
    label->setFont(ui::uiFont(size, weight));
    label->setTextColor(toneColor(tone));
    return label;
}

// With a null parent the layout belongs to no widget yet, and the caller has to add it to another
// layout.
QHBoxLayout* hbox(QWidget* parent, int spacing) {
    auto* l = new QHBoxLayout(parent);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QVBoxLayout* vbox(QWidget* parent, int spacing) {
    auto* l = new QVBoxLayout(parent);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

void paintCardShape(QPainter& p, const QRectF& rect, double radius, const QColor& fill) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ui::Palette::border(), 0.5));
    p.setBrush(fill);
    // The 0.5 pen is centred on the path, so an inset of 0.25 keeps the outline inside rect. A
    // width of 32 gives a path from 0.25 to 31.75.
    p.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
}

void setLabelText(PanelLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

} // namespace tessal::dashboard
