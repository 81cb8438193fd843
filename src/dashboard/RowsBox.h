#pragma once

#include "dashboard/DashboardModel.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace tessal::dashboard {

// Monitor rows in a column, reused in place while the set of labels stays the same.
class RowsBox final : public QWidget {
    Q_OBJECT
public:
    explicit RowsBox(QWidget* parent = nullptr);
    void setRows(const QList<DashRow>& rows);
    QList<DashRow> rows() const { return m_rows; }
    QList<QWidget*> rowWidgets() const { return m_widgets; }

private:
    QVBoxLayout* m_layout;
    QList<DashRow> m_rows;
    QList<QWidget*> m_widgets;
};

} // namespace tessal::dashboard
