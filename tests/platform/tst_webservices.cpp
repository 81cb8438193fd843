// Where a fake run's web requests go: the scenario's loopback origins, or nowhere.

#include "base/Clock.h"
#include "platform/Platform.h"
#include "platform/fake/FakeScenario.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tessal::platform;

// Checks in two data-driven steps where web requests go when a scenario drives the platform. The
// first builds a platform from a scenario's JSON and reads the origins it ends up with; the second
// applies such an origin to a full URL. Both rest on a three-way value: an unset optional keeps
// the real host, a set but empty URL means nowhere, and a loopback origin replaces scheme, host
// and port.
class TestWebServices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scenarioOrigins_data() {
        QTest::addColumn<QByteArray>("web"); // the scenario's "web" member, or empty for none
        QTest::addColumn<QString>("update"); // what the update host becomes; empty for none
        QTest::addColumn<QString>("chat");
        QTest::newRow("no web member") << QByteArray() << ""
                                       << "";
        QTest::newRow("loopback origins")
            << QByteArray("{\"update\": \"http://127.0.0.1:8123\", \"chat\": \"https://[::1]:9443\"}")
            << "http://127.0.0.1:8123"
            << "https://[::1]:9443";
        QTest::newRow("another loopback address")
            << QByteArray("{\"update\": \"http://127.4.5.6:80\"}") << "http://127.4.5.6:80"
            << "";
        QTest::newRow("a public host") << QByteArray("{\"update\": \"https://tessalvorn.io\"}") << ""
                                       << "";
        // A name needs a lookup, even one that means this computer.
        QTest::newRow("localhost") << QByteArray("{\"update\": \"http://localhost:8123\"}") << ""
                                   << "";
        QTest::newRow("a public address") << QByteArray("{\"chat\": \"http://10.0.0.1:80\"}") << ""
                                          << "";
        // The address is loopback here, so the scheme alone has to get it refused.
        QTest::newRow("not a web scheme") << QByteArray("{\"chat\": \"ftp://127.0.0.1:21\"}") << ""
                                          << "";
        QTest::newRow("not a string") << QByteArray("{\"chat\": 8123}") << ""
                                      << "";
    }
    void scenarioOrigins() {
        QFETCH(QByteArray, web);
        QFETCH(QString, update);
        QFETCH(QString, chat);
        QJsonObject scenario;
        // With an empty column the scenario has no "web" key at all, which differs from an empty
        // object.
        if (!web.isEmpty()) scenario.insert(QStringLiteral("web"), QJsonDocument::fromJson(web).object());
        const Platform p = FakeScenario::createPlatform(scenario);
        // Every service is set: none is left to the build's real hosts.
        QVERIFY(p.web.update && p.web.chat && p.web.forecast);
        // Dereferencing is sound because QVERIFY has already returned from the test if an optional
        // was unset. A refused origin is an empty QUrl, whose string is "".
        QCOMPARE(p.web.update->toString(), update);
        QCOMPARE(p.web.chat->toString(), chat);
        // No row names a forecast origin, so it must be empty in each.
        QVERIFY(p.web.forecast->isEmpty());
        QVERIFY(p.web.loopbackHttp);
        // This machine's platform keeps the build's hosts.
        tessal::SystemClock clock;
        Platform::LinuxRoots roots;
        roots.clock = &clock;
        QVERIFY(!Platform::createLinux(roots).web.update);
    }

    void onOrigin_data() {
        QTest::addColumn<QString>("origin"); // "-" for unset
        QTest::addColumn<QString>("moved");
        const QString real = QStringLiteral("https://tessalvorn.io/tessal-vorn/version.json");
        QTest::newRow("unset: the real host") << "-" << real;
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("a loopback server keeps the path") << "http://127.0.0.1:8123"
                                                          << "http://127.0.0.1:8123/tessal-vorn/version.json";
    }
    void onOrigin() {
        QFETCH(QString, origin);
        QFETCH(QString, moved);
        // "-" gives an unset optional, while "" gives a set one holding an empty QUrl; the two
        // must not collapse into each other.
        const std::optional<QUrl> given =
            origin == QLatin1String("-") ? std::nullopt : std::optional<QUrl>(QUrl(origin));
        const QUrl url = Platform::WebServices::onOrigin(
            given, QUrl(QStringLiteral("https://tessalvorn.io/tessal-vorn/version.json")));
        QCOMPARE(url.toString(), moved);
    }
};

QTEST_GUILESS_MAIN(TestWebServices)
#include "tst_webservices.moc"
