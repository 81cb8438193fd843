// The weather store against a loopback forecast server: good replies, error pages, broken and
// slow connections, an untrusted certificate and overlapping requests.

#include "net/HttpClient.h"
#include "platform/fake/FakeLocationSource.h"
#include "weather/WeatherStore.h"

#include "FakeClock.h"
#include "TestWebServer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessal;
using namespace std::chrono_literals;
using platform::FakeLocationSource;
using platform::LocationStatus;
using test::TestReply;
using test::TestWebServer;

namespace {

const QString kPath = QStringLiteral("/v1/forecast");

QByteArray currentBody(double temp, int humidity) {
    return QByteArray(R"({"current":{"temperature_2m":)") + QByteArray::number(temp) +
           R"(,"relative_humidity_2m":)" + QByteArray::number(humidity) +
           R"(,"weather_code":3,"wind_speed_10m":7.2}})";
}

TestReply json(int status, const QByteArray& body) {
    return TestReply{status, {{"Content-Type", "application/json"}}, body};
}

// One store with an authorized scripted location source, talking to the service at `service`.
struct Rig {
    Rig(const QUrl& service, HttpClientOptions options, HttpLimits limits = WeatherStore::defaultLimits())
        : location(LocationStatus::authorized), http(std::move(options)) {
        store = std::make_unique<WeatherStore>(WeatherStore::Deps{&location, &http, &clock, service, limits});
    }
    // A fix, then the reply to the request it starts (the guard only keeps a stuck test from hanging).
    bool fixAndWait(double lat = 48.1372, double lon = 11.5755) {
        QSignalSpy spy(store.get(), &WeatherStore::changed);
        location.deliverFix(lat, lon);
        return spy.wait(30000);
    }

    FakeLocationSource location;
    HttpClient http;
    test::FakeClock clock;
    std::unique_ptr<WeatherStore> store;
};

HttpClientOptions loopback() {
    return HttpClientOptions::httpsOnly().withLoopbackHttp();
}

} // namespace

Q_DECLARE_METATYPE(tessal::test::TestReply)

class TestWeatherExchange : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::optional<test::TestCertificates> m_certs;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_certs = test::TestCertificates::make(m_dir.path());
        QVERIFY2(m_certs, "could not make test certificates with openssl");
    }

    // Over TLS with the test authority trusted: the request as sent and the texts shown.
    void goodReplyOverTls() {
        TestWebServer server(*m_certs);
        QVERIFY(server.listen());
        server.on(kPath, json(200, currentBody(21.6, 40)));
        Rig rig(server.url(QString()),
                HttpClientOptions::httpsOnly().withExtraCaCertificates({m_certs->authority}));
        QCOMPARE(rig.store->defaultLimits().maxBodyBytes, WeatherStore::kMaxReplyBytes);
        QVERIFY(rig.fixAndWait(-33.8688, 151.2093));
        QCOMPARE(rig.store->summary(), QStringLiteral("22°C · Overcast"));
        QCOMPARE(rig.store->detail(), QStringLiteral("Humidity 40% · Wind 7 km/h"));
        QCOMPARE(rig.store->error(), std::nullopt);
        QCOMPARE(server.requests().size(), 1);
        const test::RecordedRequest& seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("GET"));
        QCOMPARE(seen.path, kPath);
        QVERIFY2(seen.query.startsWith(QStringLiteral("latitude=-33.87&longitude=151.21&current=")),
                 qPrintable(seen.query));
        QVERIFY(seen.body.isEmpty());
    }

    // After a good reply, a failing one: "Weather error" with a sentence, no stale conditions line,
    // the earlier numbers kept. A usable body counts whatever the status.
    void laterReplies_data() {
        QTest::addColumn<TestReply>("reply");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("error");

        QTest::newRow("500 with an html page")
            << TestReply{500, {{"Content-Type", "text/html"}}, "<html><h1>Internal Server Error</h1></html>"}
            << QStringLiteral("Weather error") << QString()
            << QStringLiteral("The weather service answered with HTTP status 500.");
        QTest::newRow("400 with the service's error object")
            << json(400, R"({"error":true,"reason":"Latitude must be in range of -90 to 90°."})")
            << QStringLiteral("Weather error") << QString()
            << QStringLiteral("The weather service answered with HTTP status 400.");
        QTest::newRow("200 that is not json")
            << json(200, "not json") << QStringLiteral("Weather error") << QString()
            << QStringLiteral("The weather service sent a reply that could not be read.");
        TestReply cut = json(200, currentBody(5, 50));
        cut.framing = TestReply::Framing::Chunked;
        cut.drop = TestReply::Drop::HalfBody;
        QTest::newRow("chunked body cut off")
            << cut << QStringLiteral("Weather error") << QString() << QString();
        // Chunk sizes that do not parse: the web layer cannot see them (Qt ends the body there as a
        // whole one), so the reply's own check, that it parses, is what catches them.
        const QByteArray body = currentBody(5, 50);
        for (const QByteArray& size : {QByteArray("ffffffffffffffffffff"), QByteArray("zz")}) {
            TestReply lying{200, {{"Transfer-Encoding", "chunked"}}, size + "\r\n" + body + "\r\n0\r\n\r\n"};
            lying.framing = TestReply::Framing::Raw;
            QTest::addRow("chunk size %s", size.constData())
                << lying << QStringLiteral("Weather error") << QString()
                << QStringLiteral("The weather service sent a reply that could not be read.");
        }
        QTest::newRow("500 with a usable body")
            << json(500, currentBody(-3.2, 88)) << QStringLiteral("-3°C · Overcast")
            << QStringLiteral("Humidity 88% · Wind 7 km/h") << QString();
    }

    void laterReplies() {
        QFETCH(TestReply, reply);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        QFETCH(QString, error);
        TestWebServer server;
        QVERIFY(server.listen());
        server.on(kPath, json(200, currentBody(21.6, 40)));
        Rig rig(server.url(QString()), loopback());
        QVERIFY(rig.fixAndWait());
        const WeatherReading good = rig.store->reading();

        server.on(kPath, reply);
        rig.clock.advance(10);
        QVERIFY(rig.fixAndWait());
        QCOMPARE(rig.store->summary(), summary);
        QCOMPARE(rig.store->detail(), detail);
        if (summary == QLatin1String("Weather error")) {
            QVERIFY(rig.store->error() && !rig.store->error()->isEmpty());
            if (!error.isEmpty()) QCOMPARE(*rig.store->error(), error);
            QCOMPARE(rig.store->reading(), good);
        } else {
            QCOMPARE(rig.store->error(), std::nullopt);
        }
    }

    // No server, an untrusted certificate, a server that trickles past the deadline: transport
    // errors, shown with the web layer's sentence.
    void transportErrors_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("connection refused") << QStringLiteral("refused");
        QTest::newRow("untrusted certificate") << QStringLiteral("untrusted");
        QTest::newRow("trickling past the deadline") << QStringLiteral("trickle");
    }

    void transportErrors() {
        QFETCH(QString, kind);
        std::unique_ptr<TestWebServer> server = kind == QLatin1String("untrusted")
                                                    ? std::make_unique<TestWebServer>(*m_certs)
                                                    : std::make_unique<TestWebServer>();
        QVERIFY(server->listen());
        const QUrl service = server->url(QString());
        TestReply slow = json(200, currentBody(1, 2) + QByteArray(200, ' '));
        slow.trickleBytes = 1;
        slow.trickleEveryMs = 100;
        server->on(kPath, slow);
        if (kind == QLatin1String("refused")) server.reset();
        // The trickle test alone shortens the deadline; the idle timeout never trips on it.
        const HttpLimits limits = kind == QLatin1String("trickle")
                                      ? HttpLimits(10s, 1500ms, WeatherStore::kMaxReplyBytes)
                                      : WeatherStore::defaultLimits();
        Rig rig(service, loopback(), limits);
        QVERIFY(rig.fixAndWait());
        QCOMPARE(rig.store->summary(), QStringLiteral("Weather error"));
        QCOMPARE(rig.store->detail(), QString());
        QVERIFY(rig.store->error() && !rig.store->error()->isEmpty());
        QCOMPARE(rig.store->reading(), WeatherReading{});
    }

    // Two fixes, the first reply slow: the newer request wins and the older one never lands.
    void newestRequestWins() {
        TestWebServer server;
        QVERIFY(server.listen());
        TestReply slow = json(200, currentBody(10, 10));
        slow.delayMs = 1500;
        server.on(kPath, slow);
        Rig rig(server.url(QString()), loopback());
        rig.location.deliverFix(10, 10);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 20000);

        server.on(kPath, json(200, currentBody(20, 20)));
        QVERIFY(rig.fixAndWait(20, 20));
        QCOMPARE(rig.store->summary(), QStringLiteral("20°C · Overcast"));
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(server.requests().at(1).query.startsWith(QStringLiteral("latitude=20.0&longitude=20.0")));
        // Long enough for the slow reply to have come, had its request not been cancelled.
        QSignalSpy spy(rig.store.get(), &WeatherStore::changed);
        QVERIFY(!spy.wait(2500));
        QCOMPARE(rig.store->summary(), QStringLiteral("20°C · Overcast"));
    }
};

QTEST_GUILESS_MAIN(TestWeatherExchange)
#include "tst_weatherexchange.moc"
