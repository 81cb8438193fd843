/*
 * Publishes a QMenu over D-Bus so that a desktop panel can draw it and send clicks back. The
 * stream operators turn the protocol's structures into wire form, an adaptor receives the bus
 * calls and passes them to the exporter, and the exporter answers from the live QActions instead
 * of a stored copy. Actions get numeric ids the first time a layout lists them, and later calls
 * refer to those ids. An event filter notices menu changes and raises a new layout revision, one
 * for each burst of changes. Clicks are queued and run after the call has been answered.
 */
#include "shell/DBusMenuExporter.h"

#include <QAction>
#include <QActionGroup>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMetaObject>

#include <utility>

namespace tessal {

// Writes the structure (ia{sv}av). D-Bus signatures cannot be recursive, so each child is wrapped
// in a variant, and streaming that variant comes back to this operator for the next level.
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // The element type is named explicitly because the array's signature must be known even when
    // an entry has no children.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    // Clears first, so reading into an item that was used before does not append to its old
    // children.
    item.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // A child arrives as a variant holding a still packed QDBusArgument. The cast unpacks it
        // through this same operator, one level deeper.
        item.children << qdbus_cast<DBusMenuLayoutItem>(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

// Fields go out in the order the protocol defines and must be read back in that same order; this
// holds for each operator pair below as well.
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemProperties& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemProperties& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemRemovedProperties& item) {
    arg.beginStructure();
    arg << item.id << item.names;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemRemovedProperties& item) {
    arg.beginStructure();
    arg >> item.id >> item.names;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event) {
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event) {
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

namespace {

// The wire face of the exporter: com.canonical.dbusmenu, version 3.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    // The exporter is the parent, so it deletes the adaptor. Automatic relaying is off because it
    // matches signals by name, and the exporter's begin with a small letter while the bus names
    // begin with a capital; the three connections below do the relaying.
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter)
        : QDBusAbstractAdaptor(exporter), m_exporter(exporter) {
        setAutoRelaySignals(false);
        connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
        connect(exporter, &DBusMenuExporter::itemsPropertiesUpdated, this,
                &DBusMenuAdaptor::ItemsPropertiesUpdated);
        connect(exporter, &DBusMenuExporter::itemActivationRequested, this,
                &DBusMenuAdaptor::ItemActivationRequested);
    }

    uint version() const { return DBusMenuExporter::kVersion; }
    QString textDirection() const {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                     : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // Qt sends the return value as the first output and the non-const reference as the second, so
    // the caller receives the revision and then the layout. Parameter types in these slots carry
    // the namespace because moc records them as written, and they have to match the registered
    // type names.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   tessal::DBusMenuLayoutItem& layout) {
        return m_exporter->getLayout(parentId, recursionDepth, propertyNames, layout);
    }
    tessal::DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                          const QStringList& propertyNames) {
        return m_exporter->getGroupProperties(ids, propertyNames);
    }
    QDBusVariant GetProperty(int id, const QString& name) { return m_exporter->getProperty(id, name); }
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp) {
        Q_UNUSED(data)
        Q_UNUSED(timestamp)
        m_exporter->handleEvent(id, eventId);
    }
    // Handles each event in order and goes on after a failure. The reply lists the ids that
    // matched no entry: with events for 3 and 99 where only 3 exists, it is [99].
    QList<int> EventGroup(const tessal::DBusMenuEventList& events) {
        QList<int> errors;
        for (const DBusMenuEvent& e : events) {
            if (!m_exporter->handleEvent(e.id, e.eventId)) errors << e.id;
        }
        return errors;
    }
    bool AboutToShow(int id) {
        Q_UNUSED(id)
        return false; // entries are published as they are; nothing to fetch first
    }
    // The returned list names menus that need fetching again, which is none here. Ids without an
    // entry go into the second output.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        for (int id : ids) {
            if (!m_exporter->hasEntry(id)) idErrors << id;
        }
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const tessal::DBusMenuItemPropertiesList& updatedProps,
                                const tessal::DBusMenuItemRemovedPropertiesList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenuExporter* m_exporter;
};

// "&File" to "_File"; a literal underscore doubled, "&&" a literal ampersand.
QString mnemonicLabel(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('_')) {
            out += QStringLiteral("__");
        } else if (c == QLatin1Char('&') && i + 1 < text.size()) {
            // Steps over the ampersand and looks at the character behind it. "R&&D_x" becomes
            // "R&D__x": the pair gives one ampersand and the underscore is doubled. An ampersand
            // at the very end has nothing to mark and is copied as it is.
            ++i;
            if (text.at(i) != QLatin1Char('&')) out += QLatin1Char('_');
            out += text.at(i);
        } else {
            out += c;
        }
    }
    return out;
}

// A key sequence as the protocol writes it: [["Control", "q"]].
QList<QStringList> shortcutOf(const QKeySequence& keys) {
    QList<QStringList> out;
    for (int i = 0; i < keys.count(); ++i) {
        const QKeyCombination combo = keys[i];
        QStringList tokens;
        const Qt::KeyboardModifiers mods = combo.keyboardModifiers();
        if (mods.testFlag(Qt::ControlModifier)) tokens << QStringLiteral("Control");
        if (mods.testFlag(Qt::AltModifier)) tokens << QStringLiteral("Alt");
        if (mods.testFlag(Qt::ShiftModifier)) tokens << QStringLiteral("Shift");
        if (mods.testFlag(Qt::MetaModifier)) tokens << QStringLiteral("Super");
        QString key = QKeySequence(combo.key()).toString(QKeySequence::PortableText);
        // Only single characters are lowered, so "Q" becomes "q" while names such as "F5" keep
        // their spelling. PortableText keeps the names independent of the user's language.
        if (key.size() == 1) key = key.toLower();
        tokens << key;
        out << tokens;
    }
    return out;
}

// An empty name list means no filter, as the protocol has it. Names the entry does not have are
// left out: asking for label and shortcut on an entry without a shortcut returns the label alone.
QVariantMap filtered(const QVariantMap& all, const QStringList& names) {
    if (names.isEmpty()) return all;
    QVariantMap out;
    for (const QString& name : names) {
        auto it = all.constFind(name);
        if (it != all.constEnd()) out.insert(name, it.value());
    }
    return out;
}

} // namespace

void DBusMenuExporter::registerTypes() {
    // The static initialiser runs the registrations once per process, however many exporters are
    // made, and C++ guards it against concurrent first calls.
    static const bool done = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuItemRemovedProperties>();
        qDBusRegisterMetaType<DBusMenuItemRemovedPropertiesList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        qDBusRegisterMetaType<QList<QStringList>>();
        return true;
    }();
    (void)done;
}

DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QString path, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_path(std::move(path)) {
    registerTypes();
    // Owned by this object through its parent. It has to exist before registerObject(), which with
    // ExportAdaptors publishes the adaptors and not the exporter's own members.
    new DBusMenuAdaptor(this);
    // Stays false when the bus is not connected or the path cannot be registered. The object still
    // works locally then, but nothing can reach it over the bus.
    m_registered = m_bus.isConnected() && m_bus.registerObject(m_path, this, QDBusConnection::ExportAdaptors);
}

DBusMenuExporter::~DBusMenuExporter() {
    // Unregistering without the test could remove some other object that holds the path, which may
    // be the very reason this one failed to register.
    if (m_registered) m_bus.unregisterObject(m_path);
}

// Null is allowed and publishes an empty menu. Setting the current menu again does nothing, so it
// does not raise the revision.
void DBusMenuExporter::setMenu(QMenu* menu) {
    if (m_menu == menu) return;
    if (m_menu) m_menu->removeEventFilter(this);
    m_menu = menu;
    if (m_menu) watch(m_menu);
    announceLayout();
}

void DBusMenuExporter::watch(QMenu* menu) {
    menu->installEventFilter(this);
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) watch(sub);
    }
}

// Gives an action its id on first sight and returns the same one for as long as the action lives.
// The counter only goes up, so the id of a deleted action is not passed on to a new one, and a
// late click cannot hit the wrong entry. Id 0 means the menu itself.
int DBusMenuExporter::idOf(QAction* action) {
    auto it = m_ids.constFind(action);
    if (it != m_ids.constEnd()) return it.value();
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    // Removes both directions of the mapping. The QAction part is already destroyed when this
    // signal arrives, so the pointer serves as a map key here and must not be dereferenced.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        m_ids.remove(action);
        m_actions.remove(id);
    });
    return id;
}

QAction* DBusMenuExporter::actionOf(int id) const {
    return m_actions.value(id).data();
}

// Null for an unknown id and also for an entry without a submenu; layoutOf() treats both as having
// no children.
QMenu* DBusMenuExporter::menuOf(int id) const {
    if (id == 0) return m_menu.data();
    QAction* action = actionOf(id);
    return action ? action->menu() : nullptr;
}

// Leaves out values that equal the protocol's defaults, so a plain enabled and visible entry sends
// just its label. A missing "enabled" or "visible" is read as true by the receiver.
QVariantMap DBusMenuExporter::propertiesOf(const QAction* action) {
    QVariantMap p;
    if (action->isSeparator()) {
        p.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        p.insert(QStringLiteral("label"), mnemonicLabel(action->text()));
    }
    if (!action->isEnabled()) p.insert(QStringLiteral("enabled"), false);
    if (!action->isVisible()) p.insert(QStringLiteral("visible"), false);
    if (action->menu()) p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    if (action->isCheckable()) {
        // Entries in an exclusive action group show as radio buttons; other checkable entries show
        // as check marks.
        p.insert(QStringLiteral("toggle-type"), action->actionGroup() && action->actionGroup()->isExclusive()
                                                    ? QStringLiteral("radio")
                                                    : QStringLiteral("checkmark"));
        p.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    if (!action->shortcut().isEmpty())
        p.insert(QStringLiteral("shortcut"), QVariant::fromValue(shortcutOf(action->shortcut())));
    return p;
}

// Builds the tree recursively. A negative depth means no limit and is passed down as -1. With
// depth 1 the entries are listed, and each is then called with depth 0, which returns its
// properties without its own children.
DBusMenuLayoutItem DBusMenuExporter::layoutOf(int id, QMenu* menu, int depth, const QStringList& names) {
    DBusMenuLayoutItem item;
    item.id = id;
    if (id == 0) {
        item.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (QAction* action = actionOf(id)) {
        item.properties = filtered(propertiesOf(action), names);
    }
    if (!menu || depth == 0) return item;
    // idOf() gives out ids here, so an action can be addressed by property queries and clicks only
    // once a layout that contains it has been built.
    for (QAction* action : menu->actions())
        item.children << layoutOf(idOf(action), action->menu(), depth < 0 ? -1 : depth - 1, names);
    return item;
}

// An unknown parent id yields an item with that id and no properties or children. The revision
// goes with the layout so the caller can tell whether a later update is newer.
uint DBusMenuExporter::getLayout(int parentId, int depth, const QStringList& names,
                                 DBusMenuLayoutItem& layout) {
    layout = layoutOf(parentId, menuOf(parentId), depth, names);
    return m_revision;
}

DBusMenuItemPropertiesList DBusMenuExporter::getGroupProperties(const QList<int>& ids,
                                                                const QStringList& names) {
    DBusMenuItemPropertiesList out;
    // Ids that no longer have an action are skipped, so the answer can be shorter than the request
    // and must be matched by id, not by position.
    for (int id : ids) {
        if (id == 0) {
            out << DBusMenuItemProperties{
                0, filtered({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, names)};
        } else if (QAction* action = actionOf(id)) {
            out << DBusMenuItemProperties{id, filtered(propertiesOf(action), names)};
        }
    }
    return out;
}

QDBusVariant DBusMenuExporter::getProperty(int id, const QString& name) {
    QAction* action = actionOf(id);
    if (!action) return QDBusVariant(QVariant());
    return QDBusVariant(propertiesOf(action).value(name));
}

// The result says whether the id is known, not whether something happened. Events other than
// "clicked", and clicks on disabled entries or separators, return true and do nothing.
bool DBusMenuExporter::handleEvent(int id, const QString& eventId) {
    if (id == 0) return true;
    QAction* action = actionOf(id);
    if (!action) return false;
    if (eventId == QLatin1String("clicked") && action->isEnabled() && !action->isSeparator()) {
        // After the reply has gone: "Quit" ends the event loop.
        QPointer<QAction> guard(action);
        QMetaObject::invokeMethod(
            this,
            [guard] {
                // The action may be deleted between the click and this queued call; the guarded
                // pointer is null then and the click is dropped.
                if (guard) guard->trigger();
            },
            Qt::QueuedConnection);
    }
    return true;
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            // An added or changed entry may bring a submenu that is not watched yet. Installing
            // the filter again on one that is already watched does not double it, since Qt keeps
            // one installation per filter object.
            for (QAction* action : menu->actions()) {
                if (QMenu* sub = action->menu()) sub->installEventFilter(this);
            }
        }
        announceLayout();
        break;
    default:
        break;
    }
    // The event is only observed; passing it to the base class lets the menu handle it as usual.
    return QObject::eventFilter(watched, event);
}

void DBusMenuExporter::announceLayout() {
    // Many changes in one turn (a menu being filled) are one update.
    if (m_layoutPending) return;
    // If five entries are added in one turn, the first sets the flag and queues the call, and the
    // other four return early. The revision then goes up by one, for instance from 7 to 8.
    m_layoutPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before the signal goes out, so a change made by a receiver of the signal
            // queues a further update instead of being swallowed.
            m_layoutPending = false;
            ++m_revision;
            // The parent is given as 0, the root, so the panel is told to fetch the whole tree
            // again and not one submenu.
            Q_EMIT layoutUpdated(m_revision, 0);
        },
        Qt::QueuedConnection);
}

} // namespace tessal

#include "DBusMenuExporter.moc"
