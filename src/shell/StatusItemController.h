#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

class QMenu;
class QWindow;

namespace tessal {

class AppDelegate;
class StatusItem;
class StatusTitle;
struct AppServices;

// The status item: making it (and remaking it on request), its short menu and its clicks, which go
// to the delegate's actions. Main thread only.
class StatusItemController final : public QObject {
    Q_OBJECT
public:
    StatusItemController(const AppServices& services, StatusTitle& title, AppDelegate& actions,
                         QObject* parent = nullptr);
    ~StatusItemController() override;

    // Replaces the status item with a new one, drawn at once.
    void createStatusItem();
    // The status item's short menu, built anew: "Full Window", "Battery Menu", a separator, "Check
    // for Updates", "Website", a separator, "Quit Tessal Vorn" (Ctrl+Q). The caller owns it.
    std::unique_ptr<QMenu> buildStatusMenu();
    // Opens a new short menu at a point on the screen.
    void popUpStatusMenu(QPoint at);

    StatusItem* item() const { return m_item.get(); }
    // The menu of the last right click, while it exists.
    QMenu* statusMenu() const { return m_statusMenu.data(); }
    // The status menu the item publishes to hosts that draw it themselves.
    QMenu* itemMenu() const { return m_itemMenu.get(); }

    // The item's rectangle on the screen; invalid without an item or while unknown.
    QRect anchorGeometry() const;
    // Where the host said the click being reported happened.
    std::optional<QPoint> clickPoint() const;
    // The window of ours the item is drawn in, if any.
    QWindow* anchorWindow() const;

private:
    const AppServices& m_services;
    StatusTitle& m_title;
    AppDelegate& m_actions;
    std::unique_ptr<StatusItem> m_item;
    QPointer<QMenu> m_statusMenu;
    std::unique_ptr<QMenu> m_itemMenu;
};

} // namespace tessal
