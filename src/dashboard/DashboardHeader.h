/*
 * Declares the top bar, whose content comes in through apply() and whose only output is the
 * callback given to the constructor.
 */
#pragma once

#include "dashboard/DashboardModel.h"

#include <QWidget>

#include <functional>

namespace tessal {
class PanelIconView;
class PanelLabel;
} // namespace tessal

namespace tessal::dashboard {

class PaintedButton;
class TextBadge;

// Battery symbol, title with the status chip, the summary, the watts pill and the layout button.
class DashboardHeader final : public QWidget {
    Q_OBJECT
public:
    // The callback may be empty. A click does not change the button's look by itself; the owner
    // has to report the new state through apply().
    explicit DashboardHeader(std::function<void()> toggleLayout, QWidget* parent = nullptr);
    void apply(const HeaderView& view, bool layoutShown);
    const HeaderView& view() const { return m_view; }
    PanelIconView* symbol() const { return m_symbol; }
    PanelLabel* titleLabel() const { return m_title; }
    TextBadge* chip() const { return m_chip; }
    PanelLabel* summaryLabel() const { return m_summary; }
    TextBadge* pill() const { return m_pill; }
    PaintedButton* layoutButton() const { return m_layoutButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The view applied last, which apply() compares with the next one.
    HeaderView m_view;
    // Read by the layout button's painter function, so a change needs a repaint.
    bool m_layoutShown = false;
    PanelIconView* m_symbol;
    PanelLabel* m_title;
    TextBadge* m_chip;
    PanelLabel* m_summary;
    TextBadge* m_pill;
    PaintedButton* m_layoutButton;
};

} // namespace tessal::dashboard
