#pragma once

#include "shell/Popover.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>
#include <utility>

class QAction;

namespace tessal {

class AppDelegate;
class StatusItemController;
struct AppServices;

// The popover under the status item: its size and place on the screen, showing it from a click or
// the menu, closing it on Escape, Ctrl+W or a press elsewhere, and fast mode while it is shown. A
// press anywhere outside the shown popover closes it: the popover holds the pointer, so such
// presses reach it even where it never has the focus; a second left press within the double-click
// interval of the click that opened it is the double click. Main thread only.
class PopoverController final : public QObject {
    Q_OBJECT
public:
    static constexpr double kReopenGuard = 0.35;
    // How long after our windows last saw the pointer its position still counts as current.
    static constexpr double kFreshPointer = 2.0;
    // How far from the point the host named with a click a press may be and still be on the item.
    static constexpr int kItemReach = 32;

    PopoverController(const AppServices& services, StatusItemController& items, AppDelegate& actions,
                      QObject* parent = nullptr);
    ~PopoverController() override;

    void setContentFactory(Popover::ContentFactory factory);
    // Makes the popover at the adaptive size, with the given key equivalents (Ctrl+W aside), and
    // builds its content ahead of the first click.
    void create(const QList<QAction*>& keyEquivalents);
    // Escape and Ctrl+W close the popover, whichever of our windows has the keyboard.
    void installKeyMonitor();

    // A click on the status item: closes a shown popover, else opens it unless it closed within the
    // reopen guard.
    void toggleFromClick();
    // From the menu: no reopen guard, the rest on the next turn.
    void forceShow();
    void close();
    bool isShown() const;

    void enterFastMode();
    void leaveFastMode();

    // 300 by the height the status item's screen allows.
    QSize adaptiveSize() const;
    // Where the popover or the menu opens when the item's rectangle is unknown.
    QPoint openingPoint() const;

    Popover* popover() const { return m_popover.get(); }
    std::optional<double> closedAt() const { return m_closedAt; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void warmContent();
    void applySizeIfNeeded();
    QRect screenArea() const;
    // The free area of the screen at a point: the host's, without what panels keep.
    QRect areaAt(QPoint at) const;
    void limitHeight();
    void place();
    QPoint placement(QSize size) const;
    std::optional<QPoint> freshPointer() const;
    void pressedOutside(QPoint globalPos, Qt::MouseButton button);
    void show(bool deferFollowUp);
    void followUp();
    void didClose();
    void installClickOffMonitors();
    void removeClickOffMonitors();
    bool clickPasses(QObject* receiver, QPoint globalPos) const;

    const AppServices& m_services;
    StatusItemController& m_items;
    AppDelegate& m_actions;
    Popover::ContentFactory m_factory;
    std::unique_ptr<Popover> m_popover;
    bool m_keyMonitorInstalled = false;
    // Presses anywhere in the application outside the popover and the status item close it.
    bool m_clickOffMonitors = false;
    // Monotonic seconds of the popover's last close; absent means never.
    std::optional<double> m_closedAt;
    // Monotonic seconds of the last mouse event any of our windows saw.
    std::optional<double> m_lastPointerEventAt;
    // Monotonic seconds of the click on the status item that opened the shown popover.
    std::optional<double> m_openedByClickAt;
    // The host's free area last asked for, and the same without the panels' struts.
    mutable std::optional<std::pair<QRect, QRect>> m_freeArea;
};

} // namespace tessal
