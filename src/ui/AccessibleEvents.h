#pragma once

#include <QAccessible>
#include <QVariant>

class QWidget;

namespace tessal::ui {

// Tells assistive technologies that something of the widget changed (nothing when none listens).
// A value change carries the new value, as the accessibility layer requires.
void notifyAccessible(QWidget* widget, QAccessible::Event event, const QVariant& value = {});

} // namespace tessal::ui
