#pragma once

#include "panel/PanelViewState.h"

#include <QWidget>

namespace tessal {

class PanelLabel;
class ToggleSwitch;

// A switch with its label stack on the leading side (the title and, when given, a caption-2 line).
class ToggleRow final : public QWidget {
    Q_OBJECT
public:
    explicit ToggleRow(QWidget* parent = nullptr);

    void apply(const PanelToggle& toggle);
    ToggleSwitch* toggleSwitch() const { return m_switch; }
    PanelLabel* titleLabel() const { return m_title; }
    PanelLabel* captionLabel() const { return m_caption; }

Q_SIGNALS:
    // The user flipped the switch (never for apply()).
    void toggledByUser(bool on);

private:
    PanelLabel* m_title;
    PanelLabel* m_caption;
    ToggleSwitch* m_switch;
};

} // namespace tessal
