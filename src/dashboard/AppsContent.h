#pragma once

#include "dashboard/DashboardModel.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace tessal {
class PanelLabel;
}

namespace tessal::dashboard {

class AppRow;

// The apps card's content: the rows, or the "nothing heavy" line.
class AppsContent final : public QWidget {
    Q_OBJECT
public:
    explicit AppsContent(QWidget* parent = nullptr);
    void apply(const QList<AppRowView>& rows);
    QList<AppRow*> appRows() const { return m_rows; }
    PanelLabel* placeholder() const { return m_placeholder; }

private:
    QVBoxLayout* m_layout;
    QList<AppRow*> m_rows;
    PanelLabel* m_placeholder;
};

} // namespace tessal::dashboard
