#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace tessal::dashboard {

enum class DashboardKey { none, escape, comma };

// The dashboard's two shortcuts. Escape counts whatever modifiers are held. Ctrl+comma (this
// desktop's Command-comma) counts with any further modifiers, as long as the key still gives ","
// (Ctrl+Shift+comma gives "<" on most layouts and is not it). Everything else is none.
DashboardKey dashboardKeyFor(int key, Qt::KeyboardModifiers modifiers);

// Catches the dashboard's shortcuts on its root widget: key presses sent to the root, those its
// children leave unhandled, and those sent to the root's window itself (where they go when no
// widget has the focus, say after the focused one was deleted) run onEscape or onComma. Both keys are
// swallowed even when their action is empty; every other key goes on as usual. Main thread only.
class DashboardKeyCatcher final : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    explicit DashboardKeyCatcher(QObject* parent = nullptr);

    void setOnEscape(Action action) { m_onEscape = std::move(action); }
    void setOnComma(Action action) { m_onComma = std::move(action); }

    // Starts catching on root and, one event-loop turn later, gives root the keyboard focus. A widget
    // attached before is let go.
    void attach(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows the root into whatever window holds it.
    void watchWindow();

    QPointer<QWidget> m_root;
    QPointer<QWidget> m_window;
    Action m_onEscape;
    Action m_onComma;
};

} // namespace tessal::dashboard
