/*
 * Puts the StatusNotifierItem form of the status item on a private bus and talks to it as a panel
 * would. One connection serves the item and another plays the host, so properties, calls, menu
 * requests and signals really cross the bus. initTestCase starts the bus, opens both connections
 * and registers the D-Bus types before the tests use them; without a bus the tests are skipped.
 * Answers from the bus are polled for up to kBusWaitMs, while double clicks and grace times run on
 * a fake clock. The follower tests check when a host that comes or goes has the item rebuilt as
 * another kind.
 */
#include "shell/DBusMenuExporter.h"
#include "shell/StatusHosts.h"
#include "shell/StatusItemSession.h"
#include "shell/StatusNotifierItem.h"

#include "FakeClock.h"
#include "FakeStatusNotifierWatcher.h"
#include "PrivateDBus.h"

#include <QAction>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace tessal;

namespace {

// How long a bus round trip may take on a loaded machine: private daemons, a watcher and the item
// all answer on their own time.
constexpr int kBusWaitMs = 20000;

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

} // namespace

// The items of the different tests serve the same object paths on the same connection, so one has
// to be gone before the next is made. Keeping each item local to its test takes care of that.
class TestStatusNotifier : public QObject {
    Q_OBJECT

private:
    // Declared first and so destroyed last, after the two connections that run over it.
    std::unique_ptr<test::PrivateDBus> m_bus;
    // QDBusConnection has no default constructor, so both connections start out as unconnected
    // ones and are replaced in initTestCase.
    QDBusConnection m_itemBus{QString()};
    QDBusConnection m_hostBus{QString()};
    // No test advances this clock, so for the items built on it no time passes. Tests about timing
    // make a clock of their own.
    test::FakeClock m_clock;

    // Hides QObject::property inside this class. The value is read through the host's connection,
    // so it has been through D-Bus marshalling: simple types arrive as they are, structures as a
    // QDBusArgument that the caller unpacks with qdbus_cast.
    QVariant property(const SniStatusItem& item, const QString& interface, const QString& path,
                      const QString& name) {
        return test::readProperty(m_hostBus, item.serviceName(), path, interface, name);
    }
    QVariant itemProperty(const SniStatusItem& item, const QString& name) {
        return property(item, kItemInterface, QStringLiteral("/StatusNotifierItem"), name);
    }
    // Sends the call without blocking and then waits for the reply. The item lives in this same
    // thread, so a blocking call would keep it from answering until the call timed out.
    QDBusMessage call(const SniStatusItem& item, const QString& path, const QString& interface,
                      const QString& member, const QVariantList& args) {
        QDBusMessage msg = QDBusMessage::createMethodCall(item.serviceName(), path, interface, member);
        msg.setArguments(args);
        return test::awaitReply(m_hostBus.asyncCall(msg));
    }
    // The three host methods used here have the same shape, two integers for a point on the
    // screen.
    QDBusMessage callItem(const SniStatusItem& item, const QString& member, int x, int y) {
        return call(item, QStringLiteral("/StatusNotifierItem"), kItemInterface, member, {x, y});
    }
    // Asks for the menu as a host does: parent 0 is the root, depth -1 means the whole tree, and
    // an empty name list means no limit on the properties. The reply holds a revision number and
    // the root entry.
    DBusMenuLayoutItem layout(const SniStatusItem& item, uint* revision = nullptr) {
        const QDBusMessage reply = call(item, QStringLiteral("/MenuBar"), kMenuInterface,
                                        QStringLiteral("GetLayout"), {0, -1, QStringList()});
        // An error or a reply of another shape gives an empty item and leaves the caller's
        // revision as it was. The caller's check of the entries then fails, before it picks
        // children by index.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return {};
        if (revision) *revision = reply.arguments().at(0).toUInt();
        return qdbus_cast<DBusMenuLayoutItem>(reply.arguments().at(1).value<QDBusArgument>());
    }

private Q_SLOTS:
    void initTestCase() {
        // propertiesReadOverTheBus expects this name back as the item's Title.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Tessal Vorn"));
        m_bus = std::make_unique<test::PrivateDBus>();
        // A skip in initTestCase skips the tests after it too, so none of them has to check for
        // the bus itself.
        if (!m_bus->isRunning()) QSKIP(qPrintable(m_bus->errorString()));
        // Two connections give the item and the host separate names on the bus, as two programs
        // would have.
        m_itemBus = m_bus->newConnection(QStringLiteral("item"));
        m_hostBus = m_bus->newConnection(QStringLiteral("host"));
        QVERIFY(m_itemBus.isConnected());
        QVERIFY(m_hostBus.isConnected());
        // Qt can marshal these structures only after they are registered, so this comes before the
        // first property read or menu call.
        SniStatusItem::registerTypes();
        DBusMenuExporter::registerTypes();
    }

    void registersWithTheWatcherThatIsThere() {
        // The watcher is on the bus before the item is made, so the item has to find it at its own
        // start and not through a later change of owner.
        test::FakeStatusNotifierWatcher watcher(m_bus->address());
        QVERIFY(watcher.ok());
        SniStatusItem item(m_itemBus, m_clock);
        QVERIFY(item.isServed());
        QVERIFY(item.serviceName().startsWith(QLatin1String("org.kde.StatusNotifierItem-")));
        // The list must hold exactly one entry, so registering twice would fail here as well.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrations(),
                                  QStringList{test::FakeStatusNotifierWatcher::entryOf(m_itemBus)},
                                  kBusWaitMs);
        // The watcher records the call before the item has read the watcher's answer.
        QTRY_VERIFY_WITH_TIMEOUT(item.isRegistered(), kBusWaitMs);
    }

    void watcherThatComesLaterOrRestartsGetsTheItem() {
        SniStatusItem item(m_itemBus, m_clock);
        QSignalSpy registered(&item, &SniStatusItem::registered);
        // Gives the item time to look for a watcher and find none, so that the next check is not
        // true merely because nothing has run yet.
        QTest::qWait(50);
        QVERIFY(!item.isRegistered());

        auto watcher = std::make_unique<test::FakeStatusNotifierWatcher>(m_bus->address());
        QVERIFY(watcher->ok());
        QTRY_COMPARE_WITH_TIMEOUT(watcher->registrations(),
                                  QStringList{test::FakeStatusNotifierWatcher::entryOf(m_itemBus)},
                                  kBusWaitMs);
        // The spy has been there since before the first watcher, so it counts registrations over
        // the whole test: one now, two after the restart.
        QTRY_COMPARE_WITH_TIMEOUT(registered.size(), 1,
                                  kBusWaitMs); // once the item has read the watcher's answer

        // The panel restarts: the new watcher gets the item again.
        watcher.reset();
        // The item must notice the loss before the next watcher appears. Without this wait the two
        // changes could run together and the test would not show that the item lets go.
        QTRY_VERIFY_WITH_TIMEOUT(!item.isRegistered(), kBusWaitMs);
        watcher = std::make_unique<test::FakeStatusNotifierWatcher>(m_bus->address());
        // The new watcher starts with an empty list, so the entry proves that the item called
        // again.
        QTRY_COMPARE_WITH_TIMEOUT(watcher->registrations(),
                                  QStringList{test::FakeStatusNotifierWatcher::entryOf(m_itemBus)},
                                  kBusWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(registered.size(), 2, kBusWaitMs);
    }

    void propertiesReadOverTheBus() {
        SniStatusItem item(m_itemBus, m_clock);
        // These are set with no host around; the item has to keep them until somebody asks.
        item.setGlyph(BatteryGlyphState{88, false, false, true, false});
        item.setLabel(QStringLiteral("88% 2h 25m"));
        item.setToolTip(QStringLiteral("88% · 2h 25m left · 7.2 W\nClick: menu · Double-click: full window"));

        QCOMPARE(itemProperty(item, QStringLiteral("Title")).toString(), QStringLiteral("Tessal Vorn"));
        QCOMPARE(itemProperty(item, QStringLiteral("Category")).toString(), QStringLiteral("Hardware"));
        QCOMPARE(itemProperty(item, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        // A host that reads true here may open the menu on a plain click and not call Activate,
        // and the item's own click handling would be passed over.
        QCOMPARE(itemProperty(item, QStringLiteral("ItemIsMenu")).toBool(), false);
        // The path where the menu tests find the exporter.
        QCOMPARE(itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
                 QStringLiteral("/MenuBar"));
        QCOMPARE(itemProperty(item, QStringLiteral("XAyatanaLabel")).toString(),
                 QStringLiteral("88% 2h 25m"));
        // The guide lets a host reserve room for the label. Its text is left open; it just may not
        // be empty.
        QVERIFY(!itemProperty(item, QStringLiteral("XAyatanaLabelGuide")).toString().isEmpty());

        // A title and a body, not the lines run together in the title.
        const auto tip =
            qdbus_cast<SniToolTip>(itemProperty(item, QStringLiteral("ToolTip")).value<QDBusArgument>());
        // The title is the label and the body is the tooltip unchanged, unlike the X11 tray icon,
        // where both go into one text.
        QCOMPARE(tip.title, QStringLiteral("88% 2h 25m"));
        QCOMPARE(tip.body,
                 QStringLiteral("88% · 2h 25m left · 7.2 W\nClick: menu · Double-click: full window"));

        // The square glyph at every tray size, ARGB32 in network byte order.
        const auto pixmaps = qdbus_cast<SniPixmapList>(
            itemProperty(item, QStringLiteral("IconPixmap")).value<QDBusArgument>());
        const QList<int> sizes = MenuBarBatteryIcon::trayIconSizes();
        // There is one pixmap for each size, in the same order, which the loop below relies on
        // when it pairs them by index.
        QCOMPARE(pixmaps.size(), sizes.size());
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const SniPixmap& p = pixmaps.at(i);
            // Converted to plain ARGB32, where the colours are not multiplied by alpha, because
            // the bytes on the bus are compared with them one by one.
            const QImage expected =
                MenuBarBatteryIcon::trayImage(sizes.at(i), BatteryGlyphState{88, false, false, true, false},
                                              item.ink())
                    .convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(QSize(p.width, p.height), expected.size());
            // Four bytes a pixel and no padding at the end of a row: an icon of 32 by 32 takes
            // 4096 bytes.
            QCOMPARE(p.bytes.size(), qsizetype(p.width) * p.height * 4);
            // The first opaque pixel, byte by byte: alpha, red, green, blue.
            for (int y = 0; y < expected.height(); ++y) {
                for (int x = 0; x < expected.width(); ++x) {
                    const QRgb rgb = expected.pixel(x, y);
                    // The colour under a fully transparent pixel says nothing, so the search goes
                    // on to one that shows.
                    if (qAlpha(rgb) == 0) continue;
                    // Rows follow each other without gaps. With a width of 22, the pixel at x 3, y
                    // 2 starts at byte (2 * 22 + 3) * 4 = 188.
                    const auto* at =
                        reinterpret_cast<const uchar*>(p.bytes.constData()) + (y * p.width + x) * 4;
                    // Network order puts alpha first on every machine. QRgb values copied straight
                    // from memory on a little-endian machine would put blue here.
                    QCOMPARE(int(at[0]), qAlpha(rgb));
                    QCOMPARE(int(at[1]), qRed(rgb));
                    QCOMPARE(int(at[2]), qGreen(rgb));
                    QCOMPARE(int(at[3]), qBlue(rgb));
                    // Ends the outer loop while the break ends the inner one, so one pixel is
                    // checked for each size.
                    y = expected.height();
                    break;
                }
            }
        }
    }

    void changesAreSignalledOnTheBus() {
        SniStatusItem item(m_itemBus, m_clock);
        // Counts the signal inside the process, next to what the host hears over the bus.
        QSignalSpy label(&item, &SniStatusItem::newLabel);
        // Signals as a host hears them.
        QVERIFY(m_hostBus.connect(item.serviceName(), QStringLiteral("/StatusNotifierItem"), kItemInterface,
                                  QStringLiteral("XAyatanaNewLabel"), this,
                                  SLOT(heardLabel(QString, QString))));
        QVERIFY(m_hostBus.connect(item.serviceName(), QStringLiteral("/StatusNotifierItem"), kItemInterface,
                                  QStringLiteral("NewIcon"), this, SLOT(heardIcon())));
        // The match rules have to be in place in the bus daemon before the first change, otherwise
        // the signals would pass by unheard and the wait below would run out.
        test::waitForMatchRules(m_hostBus);
        m_heard.clear();
        item.setLabel(QStringLiteral("57% 7.2W"));
        item.setGlyph(BatteryGlyphState{57, false, false, true, false});
        item.setLabel(QStringLiteral("57% 7.2W")); // unchanged: nothing
        // The order counts: the label was changed first, then the glyph.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_heard, (QStringList{QStringLiteral("label 57% 7.2W"), QStringLiteral("icon")}), kBusWaitMs);
        // Two calls set the same label, and one signal came of them.
        QCOMPARE(label.size(), 1);
        // The test object outlives the item, and connections made by name stay on m_hostBus until
        // they are taken off.
        m_hostBus.disconnect(item.serviceName(), QStringLiteral("/StatusNotifierItem"), kItemInterface,
                             QStringLiteral("XAyatanaNewLabel"), this, SLOT(heardLabel(QString, QString)));
        m_hostBus.disconnect(item.serviceName(), QStringLiteral("/StatusNotifierItem"), kItemInterface,
                             QStringLiteral("NewIcon"), this, SLOT(heardIcon()));
    }

    // Host calls: "A" Activate, "S" SecondaryActivate, "C" ContextMenu, each at a time and a point.
    void hostCalls_data() {
        // A step is a letter, a time in seconds, an @ and a point: "A0.1@300,20" is Activate at
        // 0.1 s at 300,20.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("activate at a point") << "A0@300,20" << QStringList{"click 300,20"};
        // A host that does not know where the click was sends 0,0. That has to arrive as no point,
        // not as the corner of the screen.
        QTest::newRow("activate without a point") << "A0@0,0" << QStringList{"click none"};
        QTest::newRow("two quick activations")
            << "A0@300,20 A0.1@300,20" << QStringList{"click 300,20", "double 300,20"};
        // A gap of 1 s is outside the 400 ms set in hostCalls, so the second activation is a click
        // of its own.
        QTest::newRow("two slow activations")
            << "A0@300,20 A1@300,20" << QStringList{"click 300,20", "click 300,20"};
        // A secondary activation counts as a double click straight away, with no click before it.
        QTest::newRow("secondary activation") << "S0@310,20" << QStringList{"double 310,20"};
        QTest::newRow("context menu at a point") << "C0@320,22" << QStringList{"right 320,22"};
        QTest::newRow("context menu without a point") << "C0@0,0" << QStringList{"right none"};
        // The two activations are 0.2 s apart and would make a pair, but the context menu between
        // them starts the count again.
        QTest::newRow("context menu between activations")
            << "A0@1,1 C0.1@1,1 A0.2@1,1" << QStringList{"click 1,1", "right 1,1", "click 1,1"};
    }

    void hostCalls() {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        // A clock of its own, starting at 0, so that the times in the script can be used as they
        // are.
        test::FakeClock clock(0.0);
        SniStatusItem item(m_itemBus, clock);
        item.setDoubleClickIntervalMs(400);
        QStringList trace;
        // Called from inside the handlers, so it shows what clickPoint() returns at the moment of
        // the signal, which is when a receiver would ask.
        auto point = [&item] {
            const std::optional<QPoint> p = item.clickPoint();
            return p ? QStringLiteral("%1,%2").arg(p->x()).arg(p->y()) : QStringLiteral("none");
        };
        connect(&item, &StatusItem::clicked, this, [&] { trace << QStringLiteral("click ") + point(); });
        connect(&item, &StatusItem::doubleClicked, this,
                [&] { trace << QStringLiteral("double ") + point(); });
        // This signal carries a point itself. A null point means the host gave none; otherwise the
        // word shows the item's clickPoint(), which has to agree with the table.
        connect(&item, &StatusItem::rightClicked, this, [&](QPoint at) {
            trace << QStringLiteral("right ") + (at.isNull() ? QStringLiteral("none") : point());
        });
        for (const QString& step : script.split(QLatin1Char(' '))) {
            // For "A0.1@300,20" the letter is cut off first, which leaves "0.1" and "300,20".
            const QStringList parts = step.mid(1).split(QLatin1Char('@'));
            clock.advance(parts.at(0).toDouble() - clock.monotonic());
            const QStringList xy = parts.at(1).split(QLatin1Char(','));
            const QString member = step.at(0) == QLatin1Char('A')   ? QStringLiteral("Activate")
                                   : step.at(0) == QLatin1Char('S') ? QStringLiteral("SecondaryActivate")
                                                                    : QStringLiteral("ContextMenu");
            // Each call is answered before the next step starts, so moving the clock for a later
            // step cannot change how an earlier one is judged.
            QCOMPARE(callItem(item, member, xy.at(0).toInt(), xy.at(1).toInt()).type(),
                     QDBusMessage::ReplyMessage);
        }
        QCOMPARE(trace, expected);
    }

    void menuPublishedOverTheBus() {
        SniStatusItem item(m_itemBus, m_clock);
        QMenu menu;
        QAction* full = menu.addAction(QStringLiteral("Full Window"));
        menu.addSeparator();
        QAction* updates = menu.addAction(QStringLiteral("Check for Updates"));
        updates->setEnabled(false);
        QAction* quit = menu.addAction(QStringLiteral("Quit Tessal Vorn"));
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        item.setMenu(&menu);

        uint revision = 0;
        const DBusMenuLayoutItem root = layout(item, &revision);
        QCOMPARE(root.id, 0);
        QCOMPARE(root.properties.value(QStringLiteral("children-display")).toString(),
                 QStringLiteral("submenu"));
        QStringList entries;
        for (const DBusMenuLayoutItem& child : root.children) {
            const QVariantMap& p = child.properties;
            QString entry = p.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                                ? QStringLiteral("---")
                                : p.value(QStringLiteral("label")).toString();
            // A property that is left out has its default value in this protocol, and for
            // "enabled" that is true. Reading a missing one as false would mark ordinary entries
            // as disabled.
            if (!p.value(QStringLiteral("enabled"), true).toBool()) entry += QStringLiteral(" (disabled)");
            entries << entry;
        }
        QCOMPARE(entries, (QStringList{QStringLiteral("Full Window"), QStringLiteral("---"),
                                       QStringLiteral("Check for Updates (disabled)"),
                                       QStringLiteral("Quit Tessal Vorn")}));
        QCOMPARE(
            property(item, kMenuInterface, QStringLiteral("/MenuBar"), QStringLiteral("Version")).toUInt(),
            3u);
        QCOMPARE(property(item, kMenuInterface, QStringLiteral("/MenuBar"), QStringLiteral("TextDirection"))
                     .toString(),
                 QStringLiteral("ltr"));

        // The ids come from the layout and are not assumed. The separator takes index 1, so Check
        // for Updates is at 2 and Quit at 3.
        const int quitId = root.children.at(3).id;
        const int updatesId = root.children.at(2).id;
        // Asks for one property of one entry, and the comparison below wants exactly that: a type
        // or shortcut sent along would fail it.
        const QDBusMessage group =
            call(item, QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("GetGroupProperties"),
                 {QVariant::fromValue(QList<int>{quitId}), QStringList{QStringLiteral("label")}});
        // value(0) gives an invalid variant when the reply is an error without arguments, so the
        // test fails at the size check and does not stop on an index.
        const auto props =
            qdbus_cast<DBusMenuItemPropertiesList>(group.arguments().value(0).value<QDBusArgument>());
        QCOMPARE(props.size(), 1);
        QCOMPARE(props.at(0).properties,
                 (QVariantMap{{QStringLiteral("label"), QStringLiteral("Quit Tessal Vorn")}}));
        const QDBusMessage one = call(item, QStringLiteral("/MenuBar"), kMenuInterface,
                                      QStringLiteral("GetProperty"), {quitId, QStringLiteral("label")});
        // The answer is a variant inside a variant, so it is unwrapped twice.
        QCOMPARE(one.arguments().value(0).value<QDBusVariant>().variant().toString(),
                 QStringLiteral("Quit Tessal Vorn"));

        // A click in the host's menu triggers the action; a disabled entry does nothing.
        QSignalSpy quitting(quit, &QAction::triggered);
        QSignalSpy updating(updates, &QAction::triggered);
        QSignalSpy opening(full, &QAction::triggered);
        // The disabled entry goes first on purpose. Once the click on Quit has come through, the
        // earlier one has been dealt with too, and a count of 0 means that it was ignored.
        call(item, QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("Event"),
             {updatesId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        call(item, QStringLiteral("/MenuBar"), kMenuInterface, QStringLiteral("Event"),
             {quitId, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        QTRY_COMPARE_WITH_TIMEOUT(quitting.size(), 1, kBusWaitMs);
        QCOMPARE(updating.size(), 0);
        // One real entry and one id that does not exist. The reply names the unknown id, and the
        // real entry must still be triggered.
        DBusMenuEventList events{{root.children.at(0).id, QStringLiteral("clicked"), QDBusVariant(0), 0},
                                 {9999, QStringLiteral("clicked"), QDBusVariant(0), 0}};
        const QDBusMessage errors = call(item, QStringLiteral("/MenuBar"), kMenuInterface,
                                         QStringLiteral("EventGroup"), {QVariant::fromValue(events)});
        QCOMPARE(qdbus_cast<QList<int>>(errors.arguments().value(0).value<QDBusArgument>()),
                 QList<int>{9999});
        QTRY_COMPARE_WITH_TIMEOUT(opening.size(), 1, kBusWaitMs);

        // A change to the menu is announced, and the next layout shows it.
        QSignalSpy updated(item.menuExporter(), &DBusMenuExporter::layoutUpdated);
        // Nobody tells the exporter about this; it has to notice the change of the action by
        // itself.
        updates->setEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 1, kBusWaitMs);
        uint next = 0;
        const DBusMenuLayoutItem after = layout(item, &next);
        // A host goes by the revision to tell that the layout it holds is out of date, so the
        // number has to grow with a change.
        QVERIFY(next > revision);
        // Passes whether the property is now true or left out. In the first layout the same entry
        // was marked as disabled.
        QVERIFY(after.children.at(2).properties.value(QStringLiteral("enabled"), true).toBool());
    }

    void menuLabels_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << "Website"
                               << "Website";
        // Qt marks the shortcut letter with an ampersand, the menu protocol with an underscore.
        QTest::newRow("mnemonic") << "&Quit"
                                  << "_Quit";
        // A doubled ampersand is Qt's way to write a literal one, and the protocol needs no escape
        // for it.
        QTest::newRow("literal ampersand") << "Tom && Jerry"
                                           << "Tom & Jerry";
        // The underscore is the mark on the other side, so a literal one has to be doubled or the
        // host would underline the c.
        QTest::newRow("literal underscore") << "snake_case"
                                            << "snake__case";
    }

    void menuLabels() {
        QFETCH(QString, text);
        QFETCH(QString, label);
        // The properties are worked out from the action alone, so neither a menu nor the bus is
        // needed.
        QAction action(text);
        QCOMPARE(DBusMenuExporter::propertiesOf(&action).value(QStringLiteral("label")).toString(), label);
    }

    // Hosts coming and going: "W+"/"W-" a StatusNotifierWatcher, "X+"/"X-" an X11 tray, "t<s>" time
    // passing; after each step the kinds the item was rebuilt into so far.
    void followerMovesTheItem_data() {
        // A better host takes over at once; the loss of one counts only after a grace time, so
        // that a panel restart does not make the item jump.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("rebuilds");
        QTest::newRow("watcher comes: strip to item") << "strip"
                                                      << "W+" << QStringList{"sni"};
        QTest::newRow("X11 tray comes: strip to icon") << "strip"
                                                       << "X+" << QStringList{"tray"};
        // The icon is already in the X11 tray, so X+ changes nothing. The watcher then outranks
        // the tray.
        QTest::newRow("watcher comes to an X11 tray: item") << "tray"
                                                            << "X+ W+" << QStringList{"sni"};
        // W+ fits the kind the item already has. After W- the clock goes to 4.9 and then 5.1 s,
        // and by then the one rebuild has come.
        QTest::newRow("watcher leaves for good: strip after the grace")
            << "sni"
            << "W+ W- t4.9 t0.2" << QStringList{"strip"};
        // The watcher is back after 2 s, which has to call the pending move off: the 10 s that
        // follow would bring it otherwise.
        QTest::newRow("watcher restarts within the grace: stays") << "sni"
                                                                  << "W+ W- t2 W+ t10" << QStringList{};
        // X+ comes before the watcher and must not pull the item over to the tray. If it did, W+
        // would move it back and there would be more than one rebuild in the list.
        QTest::newRow("watcher leaves, X11 tray stays: icon after the grace")
            << "sni"
            << "X+ W+ W- t6" << QStringList{"tray"};
        QTest::newRow("X11 tray leaves for good") << "tray"
                                                  << "X+ X- t6" << QStringList{"strip"};
    }

    void followerMovesTheItem() {
        QFETCH(QString, start);
        QFETCH(QString, script);
        QFETCH(QStringList, rebuilds);
        test::FakeClock clock;
        StatusHosts hosts{QDBusConnection(QString()), 0}; // no bus: the steps say what is there
        auto name = [](StatusItemKind k) {
            return k == StatusItemKind::sni    ? QStringLiteral("sni")
                   : k == StatusItemKind::tray ? QStringLiteral("tray")
                                               : QStringLiteral("strip");
        };
        StatusItemKind current = start == QLatin1String("sni")    ? StatusItemKind::sni
                                 : start == QLatin1String("tray") ? StatusItemKind::tray
                                                                  : StatusItemKind::strip;
        QStringList made;
        // The follower gets a way to ask which kind is shown now and a callback that rebuilds the
        // item. It makes no item itself, so the test can replace the rebuild with a note.
        StatusHostFollower follower(
            hosts, clock, QString(), [&current]() -> std::optional<StatusItemKind> { return current; },
            [&] {
                // Chooses again from the hosts as they are at this moment, not as they were when
                // the grace began. Storing the result matters, because the follower asks for the
                // current kind at the next change.
                current =
                    chooseStatusItemKind(QString(), hosts.hasStatusNotifierWatcher(), hosts.hasXEmbedTray());
                made << name(current);
            });
        for (const QString& step : script.split(QLatin1Char(' '))) {
            if (step == QLatin1String("W+")) hosts.setStatusNotifierWatcher(true);
            if (step == QLatin1String("W-")) hosts.setStatusNotifierWatcher(false);
            if (step == QLatin1String("X+")) hosts.setXEmbedTray(true);
            if (step == QLatin1String("X-")) hosts.setXEmbedTray(false);
            // Nothing in this loop runs the event loop, so a move after the grace has to happen
            // inside advance().
            if (step.startsWith(QLatin1Char('t'))) clock.advance(step.mid(1).toDouble());
        }
        // Compared once, after the last step, so a rebuild too many or in the wrong order fails
        // too.
        QCOMPARE(made, rebuilds);
    }

    void forcedKindStays() {
        test::FakeClock clock;
        StatusHosts hosts{QDBusConnection(QString()), 0};
        int rebuilds = 0;
        // The forced kind is the third argument, and the getter reports the same kind, as it would
        // after a start with it.
        StatusHostFollower follower(
            hosts, clock, QStringLiteral("strip"),
            []() -> std::optional<StatusItemKind> { return StatusItemKind::strip; },
            [&rebuilds] { ++rebuilds; });
        hosts.setStatusNotifierWatcher(true);
        hosts.setXEmbedTray(true);
        // Both hosts have come, and the time goes well past the grace, so neither a move at once
        // nor a delayed one could stay hidden.
        clock.advance(10);
        QCOMPARE(rebuilds, 0);
    }

    void watcherOnTheBusMovesTheStripIntoTheTray() {
        // The bus tells the hosts object; the item made on the change registers with the watcher.
        StatusHosts hosts(m_itemBus, 0);
        QVERIFY(!hosts.hasStatusNotifierWatcher());
        // The item and the current kind are declared before the follower, whose callbacks refer to
        // them, so the follower is destroyed first.
        std::unique_ptr<SniStatusItem> item;
        StatusItemKind current = StatusItemKind::strip;
        StatusHostFollower follower(
            hosts, m_clock, QString(), [&current]() -> std::optional<StatusItemKind> { return current; },
            [&] {
                // The getter returns this variable, so it has to be up to date when the follower
                // next asks.
                current = StatusItemKind::sni;
                item = std::make_unique<SniStatusItem>(m_itemBus, m_clock);
            });
        // Made last, so that its appearance on the bus is the change the hosts object has to hear.
        test::FakeStatusNotifierWatcher watcher(m_bus->address());
        QVERIFY(watcher.ok());
        // No item existed before, so a non-null pointer means that the rebuild callback ran.
        QTRY_VERIFY_WITH_TIMEOUT(item, kBusWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.registrations(),
                                  QStringList{test::FakeStatusNotifierWatcher::entryOf(m_itemBus)},
                                  kBusWaitMs);
        QVERIFY(hosts.hasStatusNotifierWatcher());
        // The static query asks about the bus directly and has to agree with the state that the
        // hosts object followed through its changes.
        QVERIFY(StatusHosts::watcherPresent(m_itemBus));
    }

public Q_SLOTS:
    // Found by its text in SLOT(), so the name and parameter types have to match the ones written
    // there. The second string that comes with the signal is the label guide, which is not
    // checked.
    void heardLabel(const QString& label, const QString&) { m_heard << QStringLiteral("label ") + label; }
    void heardIcon() { m_heard << QStringLiteral("icon"); }

private:
    // What the host side heard, in the order it arrived. It belongs to the test object and not to
    // one test, so a test clears it before use.
    QStringList m_heard;
};

// QMenu is a widget, so this test needs the full QApplication as well.
QTEST_MAIN(TestStatusNotifier)
#include "tst_statusnotifier.moc"
