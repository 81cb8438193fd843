#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QAction;

namespace tessal {

// One entry of a published menu with the properties asked for; its children are variants that
// each hold another entry (the wire type is the recursive (ia{sv}av)).
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// One entry's properties, as GetGroupProperties and ItemsPropertiesUpdated carry them: (ia{sv}).
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};

// The names of the properties an entry no longer has: (ias).
struct DBusMenuItemRemovedProperties {
    int id = 0;
    QStringList names;
};

// One event of EventGroup: (isvu).
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemRemovedProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemRemovedProperties& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event);

using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;
using DBusMenuItemRemovedPropertiesList = QList<DBusMenuItemRemovedProperties>;
using DBusMenuEventList = QList<DBusMenuEvent>;

// Publishes a QMenu's actions over D-Bus as com.canonical.dbusmenu, so a tray host that draws the
// menu itself (the StatusNotifierItem hosts) shows our entries: text, enabled state, separators,
// one level of submenus. A "clicked" event triggers the action on the next turn of the event loop,
// after the reply has gone out. Changes to the menu's actions are announced with LayoutUpdated.
// Main thread only.
class DBusMenuExporter final : public QObject {
    Q_OBJECT
public:
    static constexpr uint kVersion = 3;

    DBusMenuExporter(QDBusConnection bus, QString path, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    bool isRegistered() const { return m_registered; }
    QString path() const { return m_path; }

    // The menu to publish (not owned); nullptr publishes an empty menu.
    void setMenu(QMenu* menu);
    QMenu* menu() const { return m_menu.data(); }

    // The wire calls, also used by tests without a bus.
    uint getLayout(int parentId, int depth, const QStringList& names, DBusMenuLayoutItem& layout);
    DBusMenuItemPropertiesList getGroupProperties(const QList<int>& ids, const QStringList& names);
    QDBusVariant getProperty(int id, const QString& name);
    bool hasEntry(int id) const { return id == 0 || actionOf(id); }
    // False when no entry has that id.
    bool handleEvent(int id, const QString& eventId);
    uint revision() const { return m_revision; }

    // The properties the protocol gives an action ("type", "label", "enabled", "visible",
    // "children-display", "toggle-type", "toggle-state", "shortcut"), defaults left out.
    static QVariantMap propertiesOf(const QAction* action);

    static void registerTypes();

Q_SIGNALS:
    void layoutUpdated(uint revision, int parent);
    void itemsPropertiesUpdated(const DBusMenuItemPropertiesList& updated,
                                const DBusMenuItemRemovedPropertiesList& removed);
    void itemActivationRequested(int id, uint timestamp);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int idOf(QAction* action);
    QAction* actionOf(int id) const;
    QMenu* menuOf(int id) const;
    void watch(QMenu* menu);
    DBusMenuLayoutItem layoutOf(int id, QMenu* menu, int depth, const QStringList& names);
    void announceLayout();

    QDBusConnection m_bus;
    QString m_path;
    bool m_registered = false;
    QPointer<QMenu> m_menu;
    QHash<QAction*, int> m_ids;
    QHash<int, QPointer<QAction>> m_actions;
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_layoutPending = false;
};

} // namespace tessal

Q_DECLARE_METATYPE(tessal::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(tessal::DBusMenuItemProperties)
Q_DECLARE_METATYPE(tessal::DBusMenuItemPropertiesList)
Q_DECLARE_METATYPE(tessal::DBusMenuItemRemovedProperties)
Q_DECLARE_METATYPE(tessal::DBusMenuItemRemovedPropertiesList)
Q_DECLARE_METATYPE(tessal::DBusMenuEvent)
Q_DECLARE_METATYPE(tessal::DBusMenuEventList)
