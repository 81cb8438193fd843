#include "FakeNotifications.h"
#include "PrivateDBus.h"
#include "platform/DesktopEntry.h"
#include "platform/linux/DBusNotifier.h"

#include <QFile>
#include <QTest>

#include <memory>
#include <optional>

using namespace tessal;
using namespace tessal::platform;
using tessal::test::FakeNotifications;

class TestDBusNotifier : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::PrivateDBus> m_bus;

    QDBusConnection client() { return m_bus->newConnection(QStringLiteral("notifier-client")); }

private Q_SLOTS:
    void initTestCase() {
        if (!test::PrivateDBus::daemonInstalled()) QSKIP("dbus-daemon is not installed");
        m_bus = std::make_unique<test::PrivateDBus>();
        if (!m_bus->isRunning()) QSKIP(qPrintable(m_bus->errorString()));
    }
    void cleanupTestCase() { m_bus.reset(); }

    void sendsTheNotifyCall_data() {
        QTest::addColumn<bool>("sound");
        QTest::newRow("with sound") << true;
        QTest::newRow("silent") << false;
    }
    void sendsTheNotifyCall() {
        QFETCH(bool, sound);
        FakeNotifications fake(m_bus->address());
        QVERIFY(fake.ok());
        DBusNotifier notifier(client());

        notifier.post(QStringLiteral("tessalvorn.drain.1790000000"),
                      QStringLiteral("Tessal \u00B7 drain alert"),
                      QStringLiteral("Battery dropped 6% in ~15 min while on battery."), sound);
        QTRY_COMPARE(fake.server().notificationCount(), 1);

        const auto n = fake.server().notifications().first();
        QCOMPARE(n.signature, QStringLiteral("susssasa{sv}i"));
        QCOMPARE(n.appName, QStringLiteral("Tessal Vorn"));
        QCOMPARE(n.replacesId.toUInt(), 0u);
        QCOMPARE(n.appIcon, QString(kAppId));
        QCOMPARE(n.summary, QStringLiteral("Tessal \u00B7 drain alert"));
        QCOMPARE(n.body, QStringLiteral("Battery dropped 6% in ~15 min while on battery."));
        QCOMPARE(n.actions.toStringList(), QStringList());
        QCOMPARE(n.expireTimeout.toInt(), -1);

        QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(), QString(kAppId));
        if (sound) {
            QCOMPARE(n.hints.value(QStringLiteral("sound-name")).toString(),
                     QStringLiteral("message-new-instant"));
            QVERIFY(!n.hints.contains(QStringLiteral("suppress-sound")));
        } else {
            QVERIFY(!n.hints.contains(QStringLiteral("sound-name")));
            QCOMPARE(n.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        }
    }

    // The server shows the notification under the name and icon of the desktop entry it names.
    void namesTheAppAsItsDesktopEntryDoes() {
        QFile file(QStringLiteral(TESSAL_DATA_DIR "/") + DBusNotifier::desktopEntry() +
                   QStringLiteral(".desktop"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QList<DesktopEntryGroup> groups = parseDesktopEntryGroups(file.readAll());
        QVERIFY(!groups.isEmpty());
        QCOMPARE(groups.first().firstValue(u"Name"), std::optional<QString>(DBusNotifier::appName()));
        QCOMPARE(groups.first().firstValue(u"Icon"), std::optional<QString>(DBusNotifier::appIcon()));
        QCOMPARE(groups.first().firstValue(u"X-GNOME-UsesNotifications"),
                 std::optional<QString>(QStringLiteral("true")));
    }

    // Outside text in the body must not become markup on a server that reads markup, and must
    // not show entities on one that does not.
    void escapesTheBodyForMarkupServers_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<bool>("capabilitiesFail");
        QTest::addColumn<QString>("expected");

        const QString escaped =
            QStringLiteral("Top energy: &lt;b&gt;x&lt;/b&gt;&amp; &quot;caf\u00E9&#39;s&quot;.");
        const QString raw = QStringLiteral("Top energy: <b>x</b>& \"caf\u00E9's\".");
        QTest::newRow("body-markup") << QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                                     << false << escaped;
        QTest::newRow("plain body") << QStringList{QStringLiteral("body"), QStringLiteral("sound")} << false
                                    << raw;
        QTest::newRow("no capabilities") << QStringList{} << false << raw;
        QTest::newRow("capabilities unknown") << QStringList{} << true << escaped;
    }
    void escapesTheBodyForMarkupServers() {
        QFETCH(QStringList, capabilities);
        QFETCH(bool, capabilitiesFail);
        QFETCH(QString, expected);
        FakeNotifications fake(m_bus->address());
        QVERIFY(fake.ok());
        fake.server().setCapabilities(capabilities);
        fake.server().setCapabilitiesFail(capabilitiesFail);
        DBusNotifier notifier(client());

        notifier.post(QStringLiteral("id"), QStringLiteral("Title"),
                      QStringLiteral("Top energy: <b>x</b>& \"caf\u00E9's\"."), true);
        QTRY_COMPARE(fake.server().notificationCount(), 1);
        QCOMPARE(fake.server().notifications().first().body, expected);
    }

    // The capabilities are asked once: posts made while the question is out wait for it, later
    // posts use the answer, and the order of the notifications is kept.
    void asksCapabilitiesOnce() {
        FakeNotifications fake(m_bus->address());
        QVERIFY(fake.ok());
        DBusNotifier notifier(client());

        notifier.post(QStringLiteral("a"), QStringLiteral("T"), QStringLiteral("first"), true);
        notifier.post(QStringLiteral("b"), QStringLiteral("T"), QStringLiteral("second"), true);
        QTRY_COMPARE(fake.server().notificationCount(), 2);
        notifier.post(QStringLiteral("c"), QStringLiteral("T"), QStringLiteral("third & last"), true);
        QTRY_COMPARE(fake.server().notificationCount(), 3);

        QCOMPARE(fake.server().capabilityQuestions(), 1);
        const auto list = fake.server().notifications();
        QCOMPARE(list[0].body, QStringLiteral("first"));
        QCOMPARE(list[1].body, QStringLiteral("second"));
        QCOMPARE(list[2].body, QStringLiteral("third &amp; last"));
    }

    void authorizationFollowsTheServer() {
        DBusNotifier notifier(client());
        std::optional<bool> answer;
        // A post while nobody serves notifications is dropped without harm.
        notifier.post(QStringLiteral("lost"), QStringLiteral("T"), QStringLiteral("lost"), false);
        notifier.requestAuthorization(true, true, [&](bool granted) { answer = granted; });
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, false);

        FakeNotifications fake(m_bus->address());
        QVERIFY(fake.ok());
        fake.server().setCapabilities({QStringLiteral("body")});
        answer.reset();
        notifier.requestAuthorization(true, true, [&](bool granted) { answer = granted; });
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, true);

        // The failed question was not kept: the answer of the server that came is used, so a
        // plain-text server gets the text as written.
        notifier.post(QStringLiteral("found"), QStringLiteral("T"), QStringLiteral("a < b"), false);
        QTRY_VERIFY(fake.server().notificationCount() > 0 &&
                    fake.server().notifications().last().body == QStringLiteral("a < b"));
        QCOMPARE(fake.server().capabilityQuestions(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDBusNotifier)
#include "tst_dbusnotifier.moc"
