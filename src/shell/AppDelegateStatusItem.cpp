// The status item: making it, its clicks and its menus.

#include "shell/AppDelegate.h"

#include "app/MenuBarPositionStore.h"
#include "base/Clock.h"
#include "base/Constants.h"
#include "shell/StatusItem.h"
#include "shell/StatusTitle.h"
#include "ui/TessalCopy.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace tessal {

// ---- status item ----

void AppDelegate::createStatusItem() {
    if (m_statusItem) {
        // Removed at once from what the title draws; deleted once the current event is done with
        // it (a click on it may be what asked for the rebuild).
        m_title->setItem(nullptr);
        m_statusItem->disconnect(this);
        m_statusItem->withdraw();
        m_statusItem.release()->deleteLater();
    }
    if (!m_services.makeStatusItem) return;
    std::unique_ptr<StatusItem> item = m_services.makeStatusItem();
    if (!item) return;
    item->setObjectName(kMenuBarAutosaveName);
    connect(item.get(), &StatusItem::clicked, this, &AppDelegate::statusItemClicked);
    connect(item.get(), &StatusItem::doubleClicked, this, &AppDelegate::statusItemDoubleClicked);
    connect(item.get(), &StatusItem::rightClicked, this, &AppDelegate::statusItemRightClicked);
    if (m_services.systemBatteryItem)
        MenuBarPositionStore::applyPreferredPosition(*m_services.systemBatteryItem, *m_services.settings);
    // Hosts that draw the menu themselves read it from the item at any time.
    if (!m_itemMenu) m_itemMenu = buildStatusMenu();
    item->setMenu(m_itemMenu.get());
    m_statusItem = std::move(item);
    m_title->setItem(m_statusItem.get());
}

// Toggles the popover: a click closes it when shown, is dropped shortly after a close, and opens
// it otherwise. While m_popoverClosedAt is unset, no click is held off.
void AppDelegate::statusItemClicked() {
    if (!m_statusItem || !m_popover) return;
    if (isPopoverShown()) {
        closeMenubarPopover();
        return;
    }
    // The press that closed the popover (a click on the item while it was open) must not reopen
    // it. Monotonic: a wall clock set back cannot hold clicks off.
    if (m_popoverClosedAt) {
        const double since = m_services.clock->monotonic() - *m_popoverClosedAt;
        // A negative difference lets the click through, and so does a gap of exactly kReopenGuard.
        if (since >= 0 && since < kReopenGuard) return;
    }
    showPopover(false);
    m_popoverOpenedByClickAt = m_services.clock->monotonic();
}

void AppDelegate::statusItemDoubleClicked() {
    if (!m_statusItem) return;
    if (isPopoverShown()) closeMenubarPopover();
    openDashboard();
}

void AppDelegate::statusItemRightClicked(QPoint globalPos) {
    if (!m_statusItem) return;
    if (m_statusMenu) m_statusMenu->deleteLater();
    m_statusMenu = buildStatusMenu().release();
    m_statusMenu->setAttribute(Qt::WA_DeleteOnClose, false);
    // A host that names no point: where the popover would open.
    m_statusMenu->popup(globalPos.isNull() ? openingPoint() : globalPos);
}

std::unique_ptr<QMenu> AppDelegate::buildStatusMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("statusMenu"));
    addMenuAction(menu.get(), ui::TessalCopy::fullWindow(), &AppDelegate::openDashboard);
    addMenuAction(menu.get(), ui::TessalCopy::batteryMenu(), &AppDelegate::forceShowPopover);
    menu->addSeparator();
    addMenuAction(menu.get(), QStringLiteral("Check for Updates"), &AppDelegate::checkUpdates);
    addMenuAction(menu.get(), QStringLiteral("Website"), &AppDelegate::openWebsite);
    menu->addSeparator();
    QAction* quit = addMenuAction(menu.get(), QStringLiteral("Quit Tessal Vorn"), &AppDelegate::quitApp);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    return menu;
}

// The menu owns the action, so the connection ends with the menu. The slot takes no arguments, and
// the checked flag that triggered() carries is dropped.
QAction* AppDelegate::addMenuAction(QMenu* menu, const QString& text, void (AppDelegate::*slot)()) {
    QAction* action = menu->addAction(text);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void AppDelegate::buildMainMenu() {
    // Built once; a later call keeps the existing menu and its shortcut actions.
    if (m_mainMenu) return;
    m_mainMenu = std::make_unique<QMenu>(QStringLiteral("Tessal"));
    m_mainMenu->setObjectName(QStringLiteral("mainMenu"));
    const struct {
        QString text;
        QKeySequence keys;
        void (AppDelegate::*slot)();
    } items[] = {
        {ui::TessalCopy::fullWindow(), QKeySequence(Qt::CTRL | Qt::Key_D), &AppDelegate::openDashboard},
        {QStringLiteral("Layout…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
         &AppDelegate::toggleDashboardLayout},
        {QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), &AppDelegate::closeDashboard},
    };
    // Each row's slot is called on this delegate. The shortcut works only while a window holding
    // the action is active.
    for (const auto& item : items) {
        QAction* action = addMenuAction(m_mainMenu.get(), item.text, item.slot);
        action->setShortcut(item.keys);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    m_mainMenu->addSeparator();
    QAction* quit =
        addMenuAction(m_mainMenu.get(), QStringLiteral("Quit Tessal Vorn"), &AppDelegate::quitApp);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
}

} // namespace tessal
