/*
 * Declares the footer widget, which takes its callbacks once at construction and its texts through
 * apply(), as often as they change.
 */
#pragma once

#include "dashboard/DashboardModel.h"

#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace tessal {
class PanelLabel;
}

namespace tessal::dashboard {

// Battery Settings, Open/Get Kolvane, Updates; the local-only line and the version.
class DashboardFooter final : public QWidget {
    Q_OBJECT
public:
    // Any of these may be left empty; its button is still shown but does nothing.
    struct Actions {
        std::function<void()> batterySettings;
        std::function<void()> kolvane;
        std::function<void()> updates;
    };
    DashboardFooter(Actions actions, QWidget* parent = nullptr);
    void apply(const FooterView& view);
    const FooterView& view() const { return m_view; }
    // In display order, left to right, which apply() also depends on.
    QList<QAbstractButton*> buttons() const { return m_buttons; }
    PanelLabel* versionLabel() const { return m_version; }

private:
    FooterView m_view;
    QList<QAbstractButton*> m_buttons;
    PanelLabel* m_localOnly;
    PanelLabel* m_version;
};

} // namespace tessal::dashboard
