#pragma once

#include <QAccessible>
#include <QString>

#include <functional>
#include <utility>

class QWidget;

namespace tessal {

// The accessibility of the panel's own rows. A row drawn from several labels is one accessible
// object of its role, with its own name and a value (given as description and value) and no
// children: its inner labels stay out of the tree, so a screen reader reads each row once.
using RowAccessibleTexts = std::function<std::pair<QString, QString>(const QWidget* row)>;

// Makes every widget of the class named className (its full name, "tessal::TopAppRowView") or of a
// subclass such a row. Each row class registers itself when one is built; registering a class
// again changes nothing. Main thread only.
void registerRowAccessible(const QString& className, QAccessible::Role role, RowAccessibleTexts texts);

// Tells assistive technologies that a text of the widget changed (nothing when none listens).
void notifyAccessible(QWidget* widget, QAccessible::Event event);

} // namespace tessal
