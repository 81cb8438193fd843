/*
 * Lays out a row of three action buttons above a line with two small notes. The constructor wraps
 * the callbacks and fixes the button order; apply() later fills in the notes and retitles the
 * middle button by its position.
 */
#include "dashboard/DashboardFooter.h"

#include "dashboard/DashboardHelpers.h"
#include "panel/PanelLabel.h"
#include "ui/MinimalButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace tessal::dashboard {

DashboardFooter::DashboardFooter(Actions actions, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboardFooter"));
    auto* column = vbox(this, 8);
    column->setContentsMargins(0, 4, 0, 8);
    auto* buttons = hbox(nullptr, 8);
    // Wraps an action so that an empty one makes the button do nothing instead of throwing
    // std::bad_function_call.
    const auto run = [](std::function<void()> action) {
        return [action = std::move(action)] {
            if (action) action();
        };
    };
    // The order here is the order on screen and in m_buttons. The middle title is only a starting
    // text until the first apply().
    for (auto [title, action] : {std::pair{DashCopy::batterySettings(), actions.batterySettings},
                                 std::pair{QStringLiteral("Get Kolvane"), actions.kolvane},
                                 std::pair{DashCopy::updates(), actions.updates}}) {
        auto* button = new ui::MinimalButton(title, run(action), this);
        buttons->addWidget(button);
        m_buttons.append(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto* notes = hbox(nullptr, 6);
    m_localOnly = makeDashLabel(10, QFont::Normal, Tone::tertiary, this);
    m_localOnly->setMaxLines(1);
    m_version = makeDashLabel(10, QFont::Normal, Tone::tertiary, this);
    m_version->setMaxLines(1);
    notes->addWidget(m_localOnly, 1);
    notes->addWidget(m_version);
    column->addLayout(notes);
}

void DashboardFooter::apply(const FooterView& view) {
    // Index 1 is the second entry of the constructor's list, so reordering that list means
    // changing this too. The cast holds because only MinimalButton objects are appended.
    static_cast<ui::MinimalButton*>(m_buttons.at(1))->setTitle(view.kolvaneTitle);
    setLabelText(m_localOnly, view.localOnly);
    setLabelText(m_version, view.version);
    m_view = view;
}

} // namespace tessal::dashboard
