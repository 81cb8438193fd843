#pragma once

#include "panel/LabelValueRow.h"
#include "panel/PanelViewState.h"

#include <QString>

namespace tessal {

// A smaller, dimmer label and value: both in the callout style and the secondary colour, aligned to
// the top, the value wrapping onto at most two lines at the trailing edge; at least 20 px between.
class VolkoDetailRow final : public LabelValueRow {
    Q_OBJECT
public:
    static constexpr int kMinGap = 20;

    VolkoDetailRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    void apply(const PanelRow& row);
};

} // namespace tessal
