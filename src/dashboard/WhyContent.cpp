/*
 * Builds its widgets once; apply() then refills them from each view, setting the message, showing
 * or hiding the detail block and replacing its rows.
 */
#include "dashboard/WhyContent.h"

#include "dashboard/DashboardHelpers.h"
#include "dashboard/RowsBox.h"
#include "panel/PanelLabel.h"
#include "ui/MinimalButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace tessal::dashboard {

WhyContent::WhyContent(std::function<void()> refresh, QWidget* parent) : QWidget(parent) {
    auto* column = vbox(this, 0);
    m_message = makeDashLabel(13, QFont::Normal, Tone::primary, this);
    m_message->setObjectName(QStringLiteral("whyMessage"));
    m_message->setContentsMargins(0, 0, 0, 4);
    column->addWidget(m_message);
    m_detail = new QWidget(this);
    auto* detail = vbox(m_detail, 0);
    m_rows = new RowsBox(m_detail);
    detail->addWidget(m_rows);
    auto* button = new ui::MinimalButton(DashCopy::refreshAnalysis(), std::move(refresh), m_detail);
    auto* buttonRow = hbox(nullptr, 0);
    buttonRow->setContentsMargins(0, 6, 0, 0);
    buttonRow->addWidget(button);
    // The stretch takes the spare width, so the button stays at the leading edge.
    buttonRow->addStretch(1);
    detail->addLayout(buttonRow);
    m_refresh = button;
    column->addWidget(m_detail);
}

void WhyContent::apply(const WhyCardView& view) {
    setLabelText(m_message, view.message);
    // The rows and the button are children of m_detail, so they hide with it.
    m_detail->setVisible(view.detail);
    QList<DashRow> rows;
    // The drop, when there is one, goes above the culprits; with neither, the list is empty.
    if (view.drop) rows.append(*view.drop);
    rows.append(view.culprits);
    m_rows->setRows(rows);
}

} // namespace tessal::dashboard
