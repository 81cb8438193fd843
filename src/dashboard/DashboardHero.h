#pragma once

#include "dashboard/DashboardModel.h"

#include <QList>
#include <QWidget>

namespace tessal {
class PanelLabel;
}

namespace tessal::dashboard {

class TextBadge;

// The large level, the power source, the package line, the time left and the "TESSAL" mark.
class DashboardHero final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardHero(QWidget* parent = nullptr);
    void apply(const HeroView& view);
    const HeroView& view() const { return m_view; }
    PanelLabel* largeLabel() const { return m_large; }
    QList<PanelLabel*> lines() const { return {m_source, m_package, m_time}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HeroView m_view;
    PanelLabel* m_large;
    PanelLabel* m_source;
    PanelLabel* m_package;
    PanelLabel* m_time;
    TextBadge* m_pill;
};

} // namespace tessal::dashboard
