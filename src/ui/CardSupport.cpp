/*
 * Supplies accessible interfaces for the card widgets and measures their text at fractional font
 * sizes. Once installed, the factory picks a role by class name and wraps the widget in a
 * CardAccessible, which reads name, value and state from the live widget on each query and so
 * keeps no copy to update. The metric helpers share one scheme: measure with an enlarged font,
 * then bring the result back by the same factor.
 */
#include "ui/CardSupport.h"

#include "ui/Fonts.h"
#include "ui/MinimalButton.h"
#include "ui/MonitorRow.h"
#include "ui/MonitorSectionHeader.h"
#include "ui/Sparkline.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <mutex>

namespace tessal::ui::cardsupport {

namespace {

struct CardTexts {
    QString name;
    QString value;
};

// One accessible object per card widget, with its own name and value and no children.
class CardAccessible final : public QAccessibleWidget {
public:
    CardAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return texts().name;
        // Description and value give the same text, so a client that reads only one of them still
        // gets the row's value or the header's summary.
        case QAccessible::Description:
        case QAccessible::Value:
            return texts().value;
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto* header = qobject_cast<const MonitorSectionHeader*>(widget())) {
            s.expandable = true;
            s.expanded = header->expanded();
            // Kept the exact opposite of expanded, so a header reports one of the two at any time.
            s.collapsed = !header->expanded();
        }
        return s;
    }
    // The three child functions must agree: a card is presented as a single item, whatever widgets
    // it contains.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QStringList actionNames() const override {
        if (qobject_cast<const QAbstractButton*>(widget())) return {pressAction()};
        return QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Accepts the same action that actionNames() offers. click() takes the button's normal
        // route, so its signals fire as for a user's click and a disabled button does nothing.
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && name == pressAction()) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    CardTexts texts() const {
        const QWidget* w = widget();
        if (const auto* row = qobject_cast<const MonitorRow*>(w)) return {row->label(), row->value()};
        if (const auto* header = qobject_cast<const MonitorSectionHeader*>(w))
            return {header->title(), header->summary()};
        if (const auto* button = qobject_cast<const MinimalButton*>(w)) return {button->title(), {}};
        if (const auto* chart = qobject_cast<const Sparkline*>(w)) {
            const QList<double> values = chart->values();
            // Needed before last(), which requires a non-empty list.
            if (values.isEmpty()) return {w->accessibleName(), {}};
            // Only the newest value is reported, to four significant digits: 12.3456 reads as
            // "12.35".
            return {w->accessibleName(), QString::number(values.last(), 'g', 4)};
        }
        return {w->accessibleName(), {}};
    }
};

QAccessibleInterface* cardAccessibleFactory(const QString& key, QObject* object) {
    // This check is what makes the static_cast below valid. Returning null leaves the object to
    // Qt's other factories.
    if (!object || !object->isWidgetType()) return nullptr;
    // The keys must equal the class names in Qt's meta-object data, namespace included; after
    // renaming a class its entry here has to follow, or the role is lost.
    static const QHash<QString, QAccessible::Role> kRoles = {
        {QStringLiteral("tessal::ui::MonitorRow"), QAccessible::StaticText},
        {QStringLiteral("tessal::ui::MonitorSectionHeader"), QAccessible::Button},
        {QStringLiteral("tessal::ui::MinimalButton"), QAccessible::Button},
        {QStringLiteral("tessal::ui::Sparkline"), QAccessible::Chart},
        {QStringLiteral("tessal::ui::MenuHairline"), QAccessible::Separator},
    };
    const auto role = kRoles.constFind(key);
    if (role == kRoles.constEnd()) return nullptr;
    // Qt's accessibility layer takes over the returned interface and deletes it.
    return new CardAccessible(static_cast<QWidget*>(object), *role);
}

// Text is measured at eight times its size and scaled back, so fractional sizes keep their widths.
constexpr double kOversample = 8;

// A font of size 11.5 is measured at 92; callers must divide lengths by kOversample.
QFontMetricsF exactMetrics(const QFont& font) {
    return QFontMetricsF(scaledFont(font, kOversample));
}

} // namespace

void installCardAccessibility() {
    // Qt's accessibility factories are process-wide by design; the factory is installed once.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&cardAccessibleFactory); });
}

// Changes a copy; the caller's font keeps its size.
QFont scaledFont(const QFont& font, double scale) {
    QFont f = font;
    setLogicalPixelSize(f, logicalPixelSize(font) * scale);
    return f;
}

double ascentOf(const QFont& font) {
    return exactMetrics(font).ascent() / kOversample;
}

double lineHeightOf(const QFont& font) {
    return exactMetrics(font).height() / kOversample;
}

double widthOf(const QFont& font, const QString& text) {
    return exactMetrics(font).horizontalAdvance(text) / kOversample;
}

QString elided(const QFont& font, const QString& text, double width) {
    // The limit is scaled up to match the enlarged metrics, 50 becoming 400, and the result is
    // text, so nothing is scaled back. A negative width counts as 0.
    return exactMetrics(font).elidedText(text, Qt::ElideRight, std::max(width, 0.0) * kOversample);
}

} // namespace tessal::ui::cardsupport
