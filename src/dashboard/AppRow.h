#pragma once

#include "dashboard/DashboardModel.h"

#include <QWidget>

namespace tessal {
class PanelLabel;
}

namespace tessal::dashboard {

// One app: name, CPU share and energy label. Reads as one text: name, then "37% · 4.2 W".
class AppRow final : public QWidget {
    Q_OBJECT
public:
    explicit AppRow(QWidget* parent = nullptr);
    void apply(const AppRowView& view);
    const AppRowView& view() const { return m_view; }

private:
    AppRowView m_view;
    PanelLabel* m_name;
    PanelLabel* m_cpu;
    PanelLabel* m_energy;
};

} // namespace tessal::dashboard
