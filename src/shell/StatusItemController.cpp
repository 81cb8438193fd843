/*
 * Makes the desktop status item through the factory in the services, connects its three click
 * signals straight to the delegate, and attaches it to the title that draws it. Making a new item
 * first takes the old one off the title and the desktop, so the two never overlap. Both menus come
 * from one builder: one is kept and handed to each new item, the other is built for each pop-up.
 * The geometry and click queries forward to the current item and give empty answers without one.
 */
#include "shell/StatusItemController.h"

#include "app/MenuBarPositionStore.h"
#include "base/Constants.h"
#include "shell/AppDelegate.h"
#include "shell/AppServices.h"
#include "shell/StatusItem.h"
#include "shell/StatusTitle.h"
#include "ui/TessalCopy.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace tessal {

StatusItemController::StatusItemController(const AppServices& services, StatusTitle& title,
                                           AppDelegate& actions, QObject* parent)
    : QObject(parent), m_services(services), m_title(title), m_actions(actions) {}

StatusItemController::~StatusItemController() {
    // A QPointer does not own its target and the pop-up menu has no parent, so it is freed here;
    // deleting null is harmless.
    delete m_statusMenu.data();
}

void StatusItemController::createStatusItem() {
    if (m_item) {
        // Removed at once from what the title draws; deleted once the current event is done with
        // it (a click on it may be what asked for the rebuild).
        m_title.setItem(nullptr);
        m_item->disconnect(&m_actions);
        m_item->withdraw();
        // release() empties m_item, so the deferred deletion is the only one, and the controller
        // holds no item if the factory then yields none.
        m_item.release()->deleteLater();
    }
    if (!m_services.makeStatusItem) return;
    std::unique_ptr<StatusItem> item = m_services.makeStatusItem();
    if (!item) return;
    item->setObjectName(kMenuBarAutosaveName);
    connect(item.get(), &StatusItem::clicked, &m_actions, &AppDelegate::statusItemClicked);
    connect(item.get(), &StatusItem::doubleClicked, &m_actions, &AppDelegate::statusItemDoubleClicked);
    connect(item.get(), &StatusItem::rightClicked, &m_actions, &AppDelegate::statusItemRightClicked);
    if (m_services.systemBatteryItem)
        MenuBarPositionStore::applyPreferredPosition(*m_services.systemBatteryItem, *m_services.settings);
    // Hosts that draw the menu themselves read it from the item at any time.
    if (!m_itemMenu) m_itemMenu = buildStatusMenu();
    item->setMenu(m_itemMenu.get());
    m_item = std::move(item);
    // Attached last, when the item already has its connections and its menu.
    m_title.setItem(m_item.get());
}

std::unique_ptr<QMenu> StatusItemController::buildStatusMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("statusMenu"));
    m_actions.addMenuAction(menu.get(), ui::TessalCopy::fullWindow(), &AppDelegate::openDashboard);
    m_actions.addMenuAction(menu.get(), ui::TessalCopy::batteryMenu(), &AppDelegate::forceShowPopover);
    menu->addSeparator();
    m_actions.addMenuAction(menu.get(), QStringLiteral("Check for Updates"), &AppDelegate::checkUpdates);
    m_actions.addMenuAction(menu.get(), QStringLiteral("Website"), &AppDelegate::openWebsite);
    menu->addSeparator();
    QAction* quit =
        m_actions.addMenuAction(menu.get(), QStringLiteral("Quit Tessal Vorn"), &AppDelegate::quitApp);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    return menu;
}

void StatusItemController::popUpStatusMenu(QPoint at) {
    if (m_statusMenu) m_statusMenu->deleteLater();
    // popup() returns while the menu is still open, so the menu must outlive this call: it stays
    // until the next pop-up or the destructor.
    m_statusMenu = buildStatusMenu().release();
    m_statusMenu->setAttribute(Qt::WA_DeleteOnClose, false);
    m_statusMenu->popup(at);
}

QRect StatusItemController::anchorGeometry() const {
    return m_item ? m_item->anchorGeometry() : QRect();
}

std::optional<QPoint> StatusItemController::clickPoint() const {
    return m_item ? m_item->clickPoint() : std::nullopt;
}

QWindow* StatusItemController::anchorWindow() const {
    return m_item ? m_item->anchorWindow() : nullptr;
}

} // namespace tessal
