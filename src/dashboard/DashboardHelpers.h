#pragma once

#include "dashboard/DashboardModel.h"

#include <QColor>
#include <QFont>
#include <QString>

class QHBoxLayout;
class QPainter;
class QRectF;
class QVBoxLayout;
class QWidget;

namespace tessal {
class PanelLabel;
}

namespace tessal::dashboard {

// A text in the window's font (logical pixel size and weight) and colour.
PanelLabel* makeDashLabel(double size, QFont::Weight weight, Tone tone, QWidget* parent = nullptr);

// What the pieces of the card column (DashboardHeader, DashboardHero, the card contents and
// DashboardFooter) are built with. Each piece shows a view value from DashboardModel and is updated
// in place by apply(); texts are plain text.

// A row or column without margins, on `parent` when it is given.
QHBoxLayout* hbox(QWidget* parent, int spacing);
QVBoxLayout* vbox(QWidget* parent, int spacing);

// A rounded panel filled with `fill` and outlined in the border colour at half a pixel.
void paintCardShape(QPainter& p, const QRectF& rect, double radius, const QColor& fill);

// Sets the text only when it differs from the one shown.
void setLabelText(PanelLabel* label, const QString& text);

} // namespace tessal::dashboard
