/*
 * Keeps one AppRow per entry of the list passed to apply(), reusing rows by position, and shows
 * the placeholder when the list is empty.
 */
#include "dashboard/AppsContent.h"

#include "dashboard/AppRow.h"
#include "dashboard/DashboardHelpers.h"
#include "panel/PanelLabel.h"
#include "ui/TessalCopy.h"

#include <QVBoxLayout>

namespace tessal::dashboard {

AppsContent::AppsContent(QWidget* parent) : QWidget(parent), m_layout(vbox(this, 0)) {
    m_placeholder = makeDashLabel(12, QFont::Normal, Tone::tertiary, this);
    m_placeholder->setText(ui::TessalCopy::nothingHeavy());
    m_placeholder->setContentsMargins(0, 4, 0, 4);
    m_layout->addWidget(m_placeholder);
}

void AppsContent::apply(const QList<AppRowView>& rows) {
    m_placeholder->setVisible(rows.isEmpty());
    // Going from 5 rows to 3 deletes the last two; deleting a widget also takes it out of the
    // layout.
    while (m_rows.size() > rows.size())
        delete m_rows.takeLast();
    while (m_rows.size() < rows.size()) {
        auto* row = new AppRow(this);
        m_layout->addWidget(row);
        m_rows.append(row);
    }
    // Both lists now have the same length, so the index is valid in each.
    for (qsizetype i = 0; i < rows.size(); ++i)
        m_rows.at(i)->apply(rows.at(i));
}

} // namespace tessal::dashboard
