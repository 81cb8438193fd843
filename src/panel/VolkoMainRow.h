#pragma once

#include "panel/LabelValueRow.h"
#include "panel/PanelViewState.h"

#include <QString>

namespace tessal {

// A label and its value in the body style: the label primary; the value primary semibold when
// emphasised, else regular secondary; the value wraps onto at most two lines aligned to the
// trailing edge. Vertically centred, at least 20 px between label and value.
class VolkoMainRow final : public LabelValueRow {
    Q_OBJECT
public:
    static constexpr int kMinGap = 20;

    VolkoMainRow(const QString& label, const QString& value, bool emphasizeValue, QWidget* parent = nullptr);

    bool emphasizeValue() const { return m_emphasize; }
    void setEmphasizeValue(bool emphasize);
    // Texts, styles and colours from the view state.
    void apply(const PanelRow& row);

private:
    bool m_emphasize = false;
};

} // namespace tessal
