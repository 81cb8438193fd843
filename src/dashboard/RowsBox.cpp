/*
 * Shows rows as widgets, with m_rows and m_widgets kept index for index so that a new list can be
 * compared with the last.
 */
#include "dashboard/RowsBox.h"

#include "dashboard/DashboardHelpers.h"
#include "ui/MonitorRow.h"

#include <QVBoxLayout>

namespace tessal::dashboard {

RowsBox::RowsBox(QWidget* parent) : QWidget(parent), m_layout(vbox(this, 0)) {}

void RowsBox::setRows(const QList<DashRow>& rows) {
    if (rows == m_rows) return;
    // Labels must match in number and order; swapping two rebuilds all rows. The size test comes
    // first, keeping the index valid in both lists.
    bool sameLabels = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameLabels && i < rows.size(); ++i)
        sameLabels = rows.at(i).label == m_rows.at(i).label;
    if (sameLabels) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The cast holds because only MonitorRow objects are appended below.
            auto* row = static_cast<ui::MonitorRow*>(m_widgets.at(i));
            row->setValue(rows.at(i).value);
            row->setValueColor(toneColor(rows.at(i).tone));
        }
    } else {
        qDeleteAll(m_widgets);
        m_widgets.clear();
        for (const DashRow& r : rows) {
            auto* row = new ui::MonitorRow(r.label, r.value, toneColor(r.tone), this);
            m_layout->addWidget(row);
            m_widgets.append(row);
        }
    }
    m_rows = rows;
}

} // namespace tessal::dashboard
