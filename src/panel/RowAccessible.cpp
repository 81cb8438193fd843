#include "panel/RowAccessible.h"

#include "ui/AccessibleEvents.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

#include <mutex>

namespace tessal {

namespace {

struct RowKind {
    QAccessible::Role role = QAccessible::NoRole;
    RowAccessibleTexts texts;
};

// Qt keeps its accessibility factories process-wide (QAccessible::installFactory takes a plain
// function with no context), so the classes the factory answers for are process-wide too.
QHash<QString, RowKind>& rowKinds() {
    static QHash<QString, RowKind> kinds;
    return kinds;
}

// One accessible object for a row drawn from several labels: its own name and value, no children.
class RowAccessible final : public QAccessibleWidget {
public:
    RowAccessible(QWidget* row, QAccessible::Role role, RowAccessibleTexts texts)
        : QAccessibleWidget(row, role), m_texts(std::move(texts)) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return m_texts(widget()).first;
        case QAccessible::Description:
        case QAccessible::Value:
            return m_texts(widget()).second;
        default:
            return QAccessibleWidget::text(t);
        }
    }
    // These three must agree; the base class would list the row's inner labels.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    RowAccessibleTexts m_texts;
};

QAccessibleInterface* rowAccessibleFactory(const QString& key, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    const auto kind = rowKinds().constFind(key);
    // A null answer lets Qt go on to the superclass's name, which is how subclasses of a
    // registered row are found.
    if (kind == rowKinds().constEnd()) return nullptr;
    return new RowAccessible(static_cast<QWidget*>(object), kind->role, kind->texts);
}

} // namespace

void registerRowAccessible(const QString& className, QAccessible::Role role, RowAccessibleTexts texts) {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&rowAccessibleFactory); });
    // The first registration wins: a later role or text function for the same name is dropped.
    if (rowKinds().contains(className)) return;
    rowKinds().insert(className, RowKind{role, std::move(texts)});
}

void notifyAccessible(QWidget* widget, QAccessible::Event event) {
    ui::notifyAccessible(widget, event);
}

} // namespace tessal
