/*
 * Builds the accessibility event that suits a widget's change and passes it to Qt, ignoring null
 * widgets.
 */
#include "ui/AccessibleEvents.h"

#include <QAccessibleEvent>
#include <QWidget>

namespace tessal::ui {

void notifyAccessible(QWidget* widget, QAccessible::Event event, const QVariant& value) {
    if (!QAccessible::isActive() || !widget) return;
    // Only this event type carries the value; others drop it.
    if (event == QAccessible::ValueChanged) {
        QAccessibleValueChangeEvent e(widget, value);
        QAccessible::updateAccessibility(&e);
        return;
    }
    QAccessibleEvent e(widget, event);
    QAccessible::updateAccessibility(&e);
}

} // namespace tessal::ui
