#pragma once

#include "panel/PanelViewState.h"
#include "panel/SplitRow.h"

#include <QString>

namespace tessal {

// A row of a label at the leading edge and a value at the trailing edge: what the main and the
// detail rows share. Each setter touches the widget only when the text differs. It reads as one
// text object whose name is its label and whose description and value are its value.
class LabelValueRow : public SplitRow {
    Q_OBJECT
public:
    LabelValueRow(int minGap, Qt::Alignment verticalAlignment, int verticalPadding,
                  QWidget* parent = nullptr);

    QString label() const { return leadingLabel()->text(); }
    QString value() const { return trailingLabel()->text(); }
    void setLabel(const QString& label);
    void setValue(const QString& value);

protected:
    // Texts, styles and colours from the view state; lays out again only when something shows differently.
    void applyTexts(const PanelText& label, const PanelText& value);
};

} // namespace tessal
