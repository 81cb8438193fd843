#pragma once

#include "ui/MonitorSectionState.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

class QVBoxLayout;

namespace tessal {
class Settings;
}

namespace tessal::ui {

class MenuHairline;
class MonitorSectionHeader;
class Sparkline;

// A collapsible card: a header (icon, capitalised title, one-line summary, chevron) that toggles
// the body (a hairline, the optional sparkline, then the content). It draws with the card palette;
// everything it shows is handed in. The expansion lives in the settings under the state's
// storageKey, written only when the user toggles it, and follows the store's change notifications,
// so two cards on one key open and close together.
class MonitorSection final : public QWidget {
    Q_OBJECT
public:
    // The card takes over `content` (may be null); `settings` must outlive the card.
    MonitorSection(MonitorSectionState state, Settings& settings, QWidget* content,
                   QWidget* parent = nullptr);

    const MonitorSectionState& state() const { return m_state; }
    // Title, summary, icon and chart; the key and the default stay as built.
    void setState(const MonitorSectionState& state);
    bool isExpanded() const { return m_expanded; }
    // As a click on the header does: stores the flipped flag.
    void toggle();

    MonitorSectionHeader* header() const { return m_header; }
    QWidget* content() const { return m_content; }
    Sparkline* sparkline() const { return m_sparkline; }
    MenuHairline* hairline() const { return m_hairline; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followStore();
    void applyState();
    // Opens or closes the body: sliding over 0.15 s while the card is on screen, at once otherwise.
    void showBody(bool open);

    MonitorSectionState m_state;
    Settings& m_settings;
    bool m_expanded = true;
    MonitorSectionHeader* m_header = nullptr;
    QWidget* m_body = nullptr;
    MenuHairline* m_hairline = nullptr;
    QVBoxLayout* m_stack = nullptr; // chart and content
    QWidget* m_chartBox = nullptr;
    Sparkline* m_sparkline = nullptr;
    QWidget* m_content = nullptr;
    bool m_bodyOpen = true;
    QPointer<QPropertyAnimation> m_slide;
};

} // namespace tessal::ui
