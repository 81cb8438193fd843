/*
 * Builds one line from a name that takes the free width and two right-aligned figures of fixed
 * width, and refills it in place through apply(). The last view applied is kept in m_view, and the
 * accessible text is read from there, not from the labels.
 */
#include "dashboard/AppRow.h"

#include "dashboard/DashboardHelpers.h"
#include "panel/PanelLabel.h"
#include "panel/RowAccessible.h"

#include <QHBoxLayout>

#include <utility>

namespace tessal::dashboard {

AppRow::AppRow(QWidget* parent) : QWidget(parent) {
    // The callback captures nothing and casts without a check, so the class name given here must
    // stay that of AppRow.
    registerRowAccessible(QStringLiteral("tessal::dashboard::AppRow"), QAccessible::StaticText,
                          [](const QWidget* w) {
                              const auto& v = static_cast<const AppRow*>(w)->view();
                              return std::pair{v.name, v.cpu + QStringLiteral(" \u00B7 ") + v.energy};
                          });
    auto* row = hbox(this, 8);
    row->setContentsMargins(0, 5, 0, 5);
    m_name = makeDashLabel(13, QFont::Normal, Tone::primary, this);
    m_name->setMaxLines(1);
    // Ignored drops the text's own width from the layout, so a long name cannot push the figures
    // out or widen the row.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_name, 1);
    row->addSpacing(4);
    m_cpu = makeDashLabel(12, QFont::Normal, Tone::tertiary, this);
    m_cpu->setFixedWidth(44);
    m_cpu->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cpu->setMaxLines(1);
    row->addWidget(m_cpu);
    m_energy = makeDashLabel(12, QFont::Medium, Tone::secondary, this);
    m_energy->setFixedWidth(56);
    m_energy->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_energy->setMaxLines(1);
    row->addWidget(m_energy);
}

void AppRow::apply(const AppRowView& view) {
    setLabelText(m_name, view.name);
    setLabelText(m_cpu, view.cpu);
    setLabelText(m_energy, view.energy);
    if (view != m_view) notifyAccessible(this, QAccessible::NameChanged);
    m_view = view;
}

} // namespace tessal::dashboard
