/*
 * Keeps the layout and the accessibility tree in step with the texts of a split row's two labels.
 * The labels themselves hold the texts, so label() and value() have no second copy to agree with.
 * On a change the label is updated first, then the row is laid out again, and only then is the
 * accessibility event sent.
 */
#include "panel/LabelValueRow.h"

#include "panel/RowAccessible.h"

namespace tessal {

LabelValueRow::LabelValueRow(int minGap, Qt::Alignment verticalAlignment, int verticalPadding,
                             QWidget* parent)
    : SplitRow(minGap, verticalAlignment, verticalPadding, parent) {
    registerRowAccessible(QStringLiteral("tessal::LabelValueRow"), QAccessible::StaticText,
                          [](const QWidget* w) {
                              const auto* row = static_cast<const LabelValueRow*>(w);
                              return std::pair(row->label(), row->value());
                          });
}

void LabelValueRow::setLabel(const QString& label) {
    if (leadingLabel()->text() == label) return;
    leadingLabel()->setText(label);
    relayout();
    notifyAccessible(this, QAccessible::NameChanged);
}

void LabelValueRow::setValue(const QString& value) {
    if (trailingLabel()->text() == value) return;
    trailingLabel()->setText(value);
    relayout();
    notifyAccessible(this, QAccessible::DescriptionChanged);
}

void LabelValueRow::applyTexts(const PanelText& label, const PanelText& value) {
    // Texts and fonts are taken before applyText overwrites them. A change of font alone lays the
    // row out again but sends no accessibility event.
    const QString oldLabel = this->label();
    const QString oldValue = this->value();
    const QFont oldLabelFont = leadingLabel()->font();
    const QFont oldValueFont = trailingLabel()->font();
    leadingLabel()->applyText(label);
    trailingLabel()->applyText(value);
    if (oldLabel != this->label() || oldValue != this->value() || oldLabelFont != leadingLabel()->font() ||
        oldValueFont != trailingLabel()->font())
        relayout();
    if (oldLabel != this->label()) notifyAccessible(this, QAccessible::NameChanged);
    if (oldValue != this->value()) notifyAccessible(this, QAccessible::DescriptionChanged);
}

} // namespace tessal
