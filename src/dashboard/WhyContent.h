#pragma once

#include "dashboard/DashboardModel.h"

#include <QWidget>

#include <functional>

namespace tessal {
class PanelLabel;
}

namespace tessal::dashboard {

class RowsBox;

// The why card's content: the message and, with details on, the drop, the culprits and
// "Refresh analysis".
class WhyContent final : public QWidget {
    Q_OBJECT
public:
    WhyContent(std::function<void()> refresh, QWidget* parent = nullptr);
    void apply(const WhyCardView& view);
    PanelLabel* message() const { return m_message; }
    RowsBox* detailRows() const { return m_rows; }
    QWidget* refreshButton() const { return m_refresh; }

private:
    PanelLabel* m_message;
    QWidget* m_detail;
    RowsBox* m_rows;
    QWidget* m_refresh;
};

} // namespace tessal::dashboard
