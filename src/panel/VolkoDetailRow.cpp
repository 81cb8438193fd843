/*
 * Sets up a label and value row with fixed text styles; later updates go through the base class's
 * applyTexts().
 */
#include "panel/VolkoDetailRow.h"

namespace tessal {

VolkoDetailRow::VolkoDetailRow(const QString& label, const QString& value, QWidget* parent)
    : LabelValueRow(kMinGap, Qt::AlignTop, 0, parent) {
    leadingLabel()->applyText({label, TextRole::secondary, TextStyle::callout, false});
    trailingLabel()->applyText({value, TextRole::secondary, TextStyle::callout, false});
    trailingLabel()->setMaxLines(2);
    // The labels were filled directly, so the row must be laid out again.
    relayout();
}

void VolkoDetailRow::apply(const PanelRow& row) {
    applyTexts(row.label, row.value);
}

} // namespace tessal
