#include "ui/ScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QWidget>

#include <mutex>

namespace tessal::ui {
namespace {

class ScrollAreaAccessible final : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && area() && area()->viewport(); }

    int childCount() const override { return static_cast<int>(shownChildren().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList children = shownChildren();
        if (index < 0 || index >= children.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        QObject* object = child ? child->object() : nullptr;
        if (!object || !object->isWidgetType()) return -1;
        return static_cast<int>(shownChildren().indexOf(static_cast<QWidget*>(object)));
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }

    // The viewport, then the scroll bars (each in the container the area keeps it in) and the
    // corner widget, those that show.
    QWidgetList shownChildren() const {
        QWidgetList children;
        QAbstractScrollArea* a = area();
        if (!a) return children;
        if (QWidget* viewport = a->viewport()) children.append(viewport);
        for (QScrollBar* bar : {a->horizontalScrollBar(), a->verticalScrollBar()}) {
            if (bar && bar->isVisible() && bar->parentWidget()) children.append(bar->parentWidget());
        }
        if (QWidget* corner = a->cornerWidget(); corner && corner->isVisible()) children.append(corner);
        return children;
    }
};

// Qt asks the factories for each class of the object from the most derived up, the one installed
// last first: a text edit or a list view is answered by Qt's own before its scroll area class
// comes up.
QAccessibleInterface* scrollAreaFactory(const QString& key, QObject* object) {
    if (key != QLatin1String("QScrollArea") && key != QLatin1String("QAbstractScrollArea")) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new ScrollAreaAccessible(area) : nullptr;
}

} // namespace

void installScrollAreaAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&scrollAreaFactory); });
}

} // namespace tessal::ui
