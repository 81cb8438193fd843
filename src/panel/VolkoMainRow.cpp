/*
 * Sets up a label and value row whose value switches between two styles, with m_emphasize
 * recording the current one.
 */
#include "panel/VolkoMainRow.h"

namespace tessal {

VolkoMainRow::VolkoMainRow(const QString& label, const QString& value, bool emphasizeValue, QWidget* parent)
    : LabelValueRow(kMinGap, Qt::AlignVCenter, 0, parent), m_emphasize(!emphasizeValue) {
    leadingLabel()->applyText({label, TextRole::primary, TextStyle::body, false});
    trailingLabel()->setMaxLines(2);
    trailingLabel()->setText(value);
    // m_emphasize starts as the opposite of the argument, so this call gets past its early return
    // and styles the value.
    setEmphasizeValue(emphasizeValue);
    relayout();
}

void VolkoMainRow::setEmphasizeValue(bool emphasize) {
    if (m_emphasize == emphasize) return;
    m_emphasize = emphasize;
    trailingLabel()->applyText({trailingLabel()->text(), emphasize ? TextRole::primary : TextRole::secondary,
                                TextStyle::body, emphasize});
    relayout();
}

void VolkoMainRow::apply(const PanelRow& row) {
    // Kept in step so that a later setEmphasizeValue() compares with the style shown.
    m_emphasize = row.value.semibold;
    applyTexts(row.label, row.value);
}

} // namespace tessal
