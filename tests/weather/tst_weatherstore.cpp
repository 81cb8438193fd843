// The weather store's pure parts (reply parse, texts, coordinates, query) and its location
// sequences on a scripted location source and a fake clock.

#include "net/HttpClient.h"
#include "platform/fake/FakeLocationSource.h"
#include "weather/WeatherStore.h"

#include "FakeClock.h"
#include "TestWebServer.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace tessal;
using platform::FakeLocationSource;
using platform::LocationStatus;

namespace {

// Checks the forecast reply parser, its texts, the coordinates and the query through static
// functions and table rows, then drives whole stores through sequences of location events. In
// those sequences the scripted location source and the fake clock act at once, so their effects
// are compared on the next line. The forecast itself travels over a real loopback connection, so
// after deliverFix() a test calls answered() before it looks at the weather texts. This body is
// the reply that server gives, and it also serves, cut short, as an unreadable one.
const QByteArray kGoodBody =
    R"({"latitude":48.14,"current":{"time":"2026-12-28T01:00","temperature_2m":21.6,)"
    R"("relative_humidity_2m":40,"weather_code":2,"wind_speed_10m":12.4}})";

// Gives the rows an empty value of the column's own type. QtTest checks that each value has its
// column's type, and a bare std::nullopt has a different one.
std::optional<double> none() {
    return std::nullopt;
}

} // namespace

// QtTest keeps row values by meta type, so the optional types used as columns are declared to it
// here.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestWeatherStore : public QObject {
    Q_OBJECT

    // One store over a scripted location source, a fake clock and a loopback forecast server that
    // answers every request with the good reply.
    struct Rig {
        explicit Rig(LocationStatus status) : location(status) {
            // The reply is registered before the server listens, and the URL is read after, so the
            // store gets the address of a running server.
            server.on(QStringLiteral("/v1/forecast"), test::TestReply{200, {}, kGoodBody});
            ok = server.listen();
            WeatherStore::Deps deps{&location, &http, &clock, server.url(QString())};
            store = std::make_unique<WeatherStore>(deps);
        }
        // Waits for the forecast request in flight to be answered.
        bool answered() { return QSignalSpy(store.get(), &WeatherStore::changed).wait(20000); }

        test::TestWebServer server;
        // Whether the server listens. The constructor only records it; tests that need a reply
        // check it or fail in answered().
        bool ok = false;
        FakeLocationSource location;
        HttpClient http{HttpClientOptions::httpsOnly().withLoopbackHttp()};
        test::FakeClock clock;
        // Declared last and so destroyed first: the store holds pointers to the location source,
        // the client and the clock above.
        std::unique_ptr<WeatherStore> store;
    };

private Q_SLOTS:
    void parseAndTexts_data() {
        // This column holds only the inner object; parseAndTexts() wraps it in a whole reply. Wind
        // has no column of its own and is checked through the detail text.
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<std::optional<double>>("temp");
        QTest::addColumn<std::optional<qint64>>("humidity");
        QTest::addColumn<std::optional<qint64>>("code");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");

        using I = std::optional<qint64>;
        // 21.6 is shown as 22 and 12.4 as 12, while the reading keeps the unrounded 21.6.
        QTest::newRow("sample") << QByteArray(R"({"temperature_2m": 21.6, "relative_humidity_2m": 40,
                                   "weather_code": 2, "wind_speed_10m": 12.4})")
                                << std::optional<double>(21.6) << I(40) << I(2)
                                << QStringLiteral("22°C · Partly cloudy")
                                << QStringLiteral("Humidity 40% · Wind 12 km/h");
        // A missing part takes its separator with it: no degrees before the label, and no humidity
        // before the wind.
        QTest::newRow("no temperature, rain")
            << QByteArray(R"({"weather_code": 61, "wind_speed_10m": 3})") << none() << I() << I(61)
            << QStringLiteral("Rain") << QStringLiteral("Wind 3 km/h");
        // An empty object is still a reading, with everything missing. A reply without "current"
        // is no reading at all, as unusableReplies() checks.
        QTest::newRow("nothing at all")
            << QByteArray("{}") << none() << I() << I() << QStringLiteral("Local weather") << QString();
        // Humidity and code are cut to integers, 40.7 to 40, whereas the temperature is kept as it
        // is and rounded only for the text.
        QTest::newRow("fractions truncate toward zero")
            << QByteArray(R"({"temperature_2m": 5, "relative_humidity_2m": 40.7, "weather_code": 3.0})")
            << std::optional<double>(5) << I(40) << I(3) << QStringLiteral("5°C · Overcast")
            << QStringLiteral("Humidity 40%");
        // The cut comes before the range check: -0.9 becomes 0 and is accepted, where -1 in a
        // later row is missing. The code -5.5 becomes -5, which is kept although it has no label
        // of its own.
        QTest::newRow("negative fraction")
            << QByteArray(R"({"relative_humidity_2m": -0.9, "weather_code": -5.5})") << none() << I(0)
            << I(-5) << QStringLiteral("Local weather") << QStringLiteral("Humidity 0%");
        // A value of the wrong type counts as missing and is not converted, even when the string
        // holds a number.
        QTest::newRow("strings and booleans are not numbers")
            << QByteArray(R"({"temperature_2m": "21", "relative_humidity_2m": true, "weather_code": "2",
                             "wind_speed_10m": null})")
            << none() << I() << I() << QStringLiteral("Local weather") << QString();
        // 1e19 is past the largest qint64, about 9.22e18, and -1e300 is far below the smallest, so
        // both must be dropped before a conversion that would be undefined. 1e3 fits a double but
        // is above the temperature range.
        QTest::newRow("huge numbers are missing integers")
            << QByteArray(R"({"temperature_2m": 1e3, "relative_humidity_2m": 1e19, "weather_code": -1e300})")
            << none() << I() << I() << QStringLiteral("Local weather") << QString();
        // 9007199254740992 is 2 to the power 53, which a double holds exactly. The code has no
        // weather range, so it is kept and only its label falls back.
        QTest::newRow("largest integer that fits")
            << QByteArray(R"({"relative_humidity_2m": 99, "weather_code": 9007199254740992})") << none()
            << I(99) << I(9007199254740992) << QStringLiteral("Local weather")
            << QStringLiteral("Humidity 99%");
        // Values no weather on Earth has are broken replies: missing, like an absent member.
        QTest::newRow("temperature 1e308") << QByteArray(R"({"temperature_2m": 1e308, "weather_code": 0})")
                                           << none() << I() << I(0) << QStringLiteral("Clear") << QString();
        QTest::newRow("temperature -1e308") << QByteArray(R"({"temperature_2m": -1e308, "weather_code": 0})")
                                            << none() << I() << I(0) << QStringLiteral("Clear") << QString();
        // 9.2e18 still fits a qint64, so here it is the range of 0 to 100 that drops the humidity.
        QTest::newRow("humidity 9.2e18")
            << QByteArray(R"({"relative_humidity_2m": 9.2e18, "wind_speed_10m": 10})") << none() << I() << I()
            << QStringLiteral("Local weather") << QStringLiteral("Wind 10 km/h");
        // Each value is judged by itself: the bad wind is left out and the humidity beside it
        // stays.
        QTest::newRow("negative wind")
            << QByteArray(R"({"relative_humidity_2m": 50, "wind_speed_10m": -5})") << none() << I(50) << I()
            << QStringLiteral("Local weather") << QStringLiteral("Humidity 50%");
        // Together with the next three rows this fixes the ranges, ends included: temperature -100
        // to 70, humidity 0 to 100, wind 0 to 500.
        QTest::newRow("just past every bound")
            << QByteArray(R"({"temperature_2m": 70.1, "relative_humidity_2m": 101, "wind_speed_10m": 500.1})")
            << none() << I() << I() << QStringLiteral("Local weather") << QString();
        // Humidity needs a whole -1 to fall outside, since a fraction such as -0.9 is cut to 0
        // first.
        QTest::newRow("just past the lower bounds")
            << QByteArray(R"({"temperature_2m": -100.1, "relative_humidity_2m": -1, "wind_speed_10m": -0.1})")
            << none() << I() << I() << QStringLiteral("Local weather") << QString();
        QTest::newRow("upper bounds are weather")
            << QByteArray(R"({"temperature_2m": 70, "relative_humidity_2m": 100, "wind_speed_10m": 500})")
            << std::optional<double>(70) << I(100) << I() << QStringLiteral("70°C · Local weather")
            << QStringLiteral("Humidity 100% · Wind 500 km/h");
        QTest::newRow("lower bounds are weather")
            << QByteArray(R"({"temperature_2m": -100, "relative_humidity_2m": 0, "wind_speed_10m": 0})")
            << std::optional<double>(-100) << I(0) << I() << QStringLiteral("-100°C · Local weather")
            << QStringLiteral("Humidity 0% · Wind 0 km/h");
        // Plain rounding away from zero would give 23 and 1 here; rounding halves to the even
        // neighbour gives 22 and 0.
        QTest::newRow("half rounds to even")
            << QByteArray(R"({"temperature_2m": 22.5, "wind_speed_10m": 0.5})") << std::optional<double>(22.5)
            << I() << I() << QStringLiteral("22°C · Local weather") << QStringLiteral("Wind 0 km/h");
        // The other side of the same rule: the even neighbours of 23.5 and 1.5 are 24 and 2, so
        // these halves go up.
        QTest::newRow("odd half rounds up")
            << QByteArray(R"({"temperature_2m": 23.5, "wind_speed_10m": 1.5})") << std::optional<double>(23.5)
            << I() << I() << QStringLiteral("24°C · Local weather") << QStringLiteral("Wind 2 km/h");
        // -0.4 rounds to a negative zero, whose sign would otherwise show up as "-0°C".
        QTest::newRow("just below zero shows no sign")
            << QByteArray(R"({"temperature_2m": -0.4, "weather_code": 71})") << std::optional<double>(-0.4)
            << I() << I(71) << QStringLiteral("0°C · Snow") << QString();
        // Rounded to the nearest degree, -8, not cut toward zero as the integers are.
        QTest::newRow("below zero") << QByteArray(R"({"temperature_2m": -7.6, "weather_code": 45})")
                                    << std::optional<double>(-7.6) << I() << I(45)
                                    << QStringLiteral("-8°C · Fog") << QString();
    }

    void parseAndTexts() {
        QFETCH(QByteArray, current);
        QFETCH(std::optional<double>, temp);
        QFETCH(std::optional<qint64>, humidity);
        QFETCH(std::optional<qint64>, code);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        const auto reading = WeatherStore::parseReply("{\"current\": " + current + "}");
        QVERIFY(reading);
        // An empty optional equals only another empty one, so a missing value cannot pass for a 0,
        // nor a 0 for a missing value.
        QCOMPARE(reading->tempC, temp);
        QCOMPARE(reading->humidity, humidity);
        QCOMPARE(reading->code, code);
        QCOMPARE(WeatherStore::summaryText(*reading), summary);
        QCOMPARE(WeatherStore::detailText(*reading), detail);
    }

    void unusableReplies_data() {
        // These bodies give no reading at all, unlike the rows above, where single values are
        // missing from a reading that exists.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html page") << QByteArray("<html><body>Internal Server Error</body></html>");
        // The outer value must be an object; a usable "current" inside an array does not count.
        QTest::newRow("array") << QByteArray(R"([{"current":{}}])");
        QTest::newRow("no current") << QByteArray(R"({"error":true,"reason":"Latitude must be in range"})");
        QTest::newRow("current not an object") << QByteArray(R"({"current":[21.6]})");
        // Three characters less removes "4}}", so the text ends in "12." with both objects still
        // open.
        QTest::newRow("cut short") << kGoodBody.left(kGoodBody.size() - 3);
        // JSON has no NaN or infinity; a number past the largest double makes the reply unreadable.
        QTest::newRow("number past the largest double")
            << QByteArray(R"({"current":{"temperature_2m":1e400}})");
    }

    void unusableReplies() {
        QFETCH(QByteArray, body);
        QVERIFY(!WeatherStore::parseReply(body));
    }

    void weatherLabels_data() {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("label");
        // Codes grouped by the label they share. The last group fixes the fallback for codes next
        // to known ones, such as 56 after 55, for negative ones and for the largest qint64.
        const QList<std::pair<QList<qint64>, QString>> table{
            {{0}, QStringLiteral("Clear")},
            {{1, 2}, QStringLiteral("Partly cloudy")},
            {{3}, QStringLiteral("Overcast")},
            {{45, 48}, QStringLiteral("Fog")},
            {{51, 53, 55}, QStringLiteral("Drizzle")},
            {{61, 63, 65}, QStringLiteral("Rain")},
            {{71, 73, 75, 77}, QStringLiteral("Snow")},
            {{80, 81, 82}, QStringLiteral("Showers")},
            {{95, 96, 99}, QStringLiteral("Thunderstorm")},
            {{4, 56, 57, 66, 67, 85, 86, 100, -1, -5, std::numeric_limits<qint64>::max()},
             QStringLiteral("Local weather")},
        };
        // One row for each code, named by its number, so a failure names the code and not just its
        // group.
        for (const auto& [codes, label] : table)
            for (qint64 code : codes)
                QTest::addRow("%lld", static_cast<long long>(code)) << code << label;
    }

    void weatherLabels() {
        QFETCH(qint64, code);
        QFETCH(QString, label);
        QCOMPARE(WeatherStore::weatherLabel(code), label);
    }

    void coordinateText_data() {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<std::optional<QString>>("text");
        using T = std::optional<QString>;
        // At least one decimal is kept and at most two, without a trailing zero beyond the first:
        // 48.0, 11.5 and 48.14.
        QTest::newRow("whole keeps .0") << 48.0 << T(QStringLiteral("48.0"));
        QTest::newRow("rounded to two decimals") << 48.1372 << T(QStringLiteral("48.14"));
        QTest::newRow("one decimal stays short") << 11.5 << T(QStringLiteral("11.5"));
        QTest::newRow("tiny becomes zero") << 0.00001 << T(QStringLiteral("0.0"));
        // -0.001 rounds to a negative zero, which must be written without its sign.
        QTest::newRow("tiny negative loses its sign") << -0.001 << T(QStringLiteral("0.0"));
        QTest::newRow("negative") << -122.4194 << T(QStringLiteral("-122.42"));
        QTest::newRow("rounds up into the next whole") << 9.999 << T(QStringLiteral("10.0"));
        // The double nearest to 1.005 lies slightly below it, so two decimals give 1.00, written
        // as 1.0, and not 1.01.
        QTest::newRow("decimal half on a binary value below it") << 1.005 << T(QStringLiteral("1.0"));
        QTest::newRow("pole") << -90.0 << T(QStringLiteral("-90.0"));
        // A value that is not finite has no text, and this is what leaves forecastUrl() without a
        // URL for such a position.
        QTest::newRow("not a number") << std::nan("") << T();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << T();
    }

    void coordinateText() {
        QFETCH(double, degrees);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(WeatherStore::coordinateText(degrees), text);
    }

    void queryItemsInOrder() {
        // 48.1372 and 11.5755 become 48.14 and 11.58 here, before anything is sent.
        const auto items = WeatherStore::queryItems(48.1372, 11.5755);
        QVERIFY(items);
        const QList<std::pair<QString, QString>> expected{
            {QStringLiteral("latitude"), QStringLiteral("48.14")},
            {QStringLiteral("longitude"), QStringLiteral("11.58")},
            {QStringLiteral("current"),
             QStringLiteral("temperature_2m,relative_humidity_2m,weather_code,wind_speed_10m")},
            {QStringLiteral("timezone"), QStringLiteral("auto")},
            {QStringLiteral("wind_speed_unit"), QStringLiteral("kmh")},
        };
        // Lists compare in order, so swapping two parameters fails the test even if the values are
        // right.
        QCOMPARE(*items, expected);

        const auto url =
            WeatherStore::forecastUrl(QUrl(QStringLiteral("https://api.open-meteo.com")), 48.0, -0.5);
        QVERIFY(url);
        // The commas in "current" stay as they are in the fully encoded form, and the path is
        // added to a service address that has none.
        QCOMPARE(
            url->toString(QUrl::FullyEncoded),
            QStringLiteral("https://api.open-meteo.com/v1/forecast?latitude=48.0&longitude=-0.5&current="
                           "temperature_2m,relative_humidity_2m,weather_code,wind_speed_10m&timezone=auto&"
                           "wind_speed_unit=kmh"));
        // One unusable coordinate is enough for no URL at all, although the longitude of 1 is
        // fine.
        QVERIFY(
            !WeatherStore::forecastUrl(QUrl(QStringLiteral("https://api.open-meteo.com")), std::nan(""), 1));
        QCOMPARE(WeatherStore::defaultService(), QUrl(QStringLiteral("https://api.open-meteo.com")));
    }

    // start() on each status: what it asks the location source for and what it shows.
    void startByStatus_data() {
        QTest::addColumn<LocationStatus>("status");
        QTest::addColumn<int>("authorizationRequests");
        QTest::addColumn<int>("fixRequests");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<std::optional<QString>>("error");
        // The text shown when start() finds access already refused. A refusal that arrives later
        // gives the short "Location denied", as permissionSequence() checks.
        const auto denied = std::optional<QString>(
            QStringLiteral("Location denied — enable in your desktop's privacy settings"));
        QTest::newRow("authorized") << LocationStatus::authorized << 0 << 1 << QStringLiteral("Locating…")
                                    << QString() << std::optional<QString>();
        // Permission comes first: the fix is asked for only once the answer is a grant, so this
        // row expects no fix request.
        QTest::newRow("not determined")
            << LocationStatus::notDetermined << 1 << 0 << QStringLiteral("Locating…") << QString()
            << std::optional<QString>();
        QTest::newRow("denied") << LocationStatus::denied << 0 << 0 << QStringLiteral("Location off")
                                << QStringLiteral("Allow location for local weather") << denied;
        // No service is nobody's refusal: the unavailable texts, with the reason.
        QTest::newRow("no location service")
            << LocationStatus::unavailable << 0 << 0 << QStringLiteral("Weather unavailable") << QString()
            << std::optional<QString>(FakeLocationSource::kDefaultReason);
    }

    void startByStatus() {
        QFETCH(LocationStatus, status);
        QFETCH(int, authorizationRequests);
        QFETCH(int, fixRequests);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        QFETCH(std::optional<QString>, error);
        Rig rig(status);
        // The text before start(), the same for each status, so the panel has something to show
        // from the beginning.
        QCOMPARE(rig.store->summary(), QStringLiteral("Locating…"));
        rig.store->start();
        // Compared right after start() with no wait between, so the store must put its questions
        // to the location source within the call.
        QCOMPARE(rig.location.authorizationRequests(), authorizationRequests);
        QCOMPARE(rig.location.fixRequests(), fixRequests);
        QCOMPARE(rig.store->summary(), summary);
        QCOMPARE(rig.store->detail(), detail);
        QCOMPARE(rig.store->error(), error);
        // No fix has been delivered, and without a position there is nothing to ask the weather
        // service.
        QVERIFY(rig.server.requests().isEmpty());
    }

    // Asked, granted, a fix, a good reply; then the access is taken away and the old conditions go.
    void permissionSequence() {
        Rig rig(LocationStatus::notDetermined);
        QVERIFY(rig.ok);
        rig.store->start();
        QCOMPARE(rig.location.authorizationRequests(), 1);
        rig.location.answerAuthorization(LocationStatus::notDetermined); // the first delivery: nothing
        QCOMPARE(rig.location.fixRequests(), 0);
        // The grant alone leads to the fix request; start() is not called a second time.
        rig.location.answerAuthorization(LocationStatus::authorized);
        QCOMPARE(rig.location.fixRequests(), 1);

        rig.location.deliverFix(48.1372, 11.5755);
        // Set by the fix and not by the reply, which has not come yet. The refresh guard counts
        // from this moment.
        QCOMPARE(rig.store->lastFetch(), rig.clock.monotonic());
        // The spy in answered() is made after deliverFix() has returned, so it cannot mistake a
        // change announced during the fix for the reply. The reply needs the event loop, which
        // runs only in this wait.
        QVERIFY(rig.answered());
        QCOMPARE(rig.store->summary(), QStringLiteral("22°C · Partly cloudy"));
        QCOMPARE(rig.store->detail(), QStringLiteral("Humidity 40% · Wind 12 km/h"));
        QCOMPARE(rig.store->error(), std::nullopt);
        QCOMPARE(rig.store->place(), QString());
        // Set when the good reply is taken in, by the wall clock, whereas lastFetch() above goes
        // by the monotonic one. The fake clock has not been moved, so the values can be compared
        // exactly.
        QCOMPARE(rig.store->lastUpdated(), std::optional<double>(rig.clock.wall()));
        QCOMPARE(rig.server.requests().size(), 1);
        // The whole query as the server received it: the position leaves the program with two
        // decimals only.
        QCOMPARE(rig.server.requests().first().query,
                 QStringLiteral("latitude=48.14&longitude=11.58&current=temperature_2m,relative_humidity_2m,"
                                "weather_code,wind_speed_10m&timezone=auto&wind_speed_unit=kmh"));

        // The refusal takes effect although a good reading is there: the old conditions must not
        // stay beside a text saying that location is off.
        rig.location.answerAuthorization(LocationStatus::denied);
        QCOMPARE(rig.store->summary(), QStringLiteral("Location off"));
        QCOMPARE(rig.store->error(), std::optional<QString>(QStringLiteral("Location denied")));
        QCOMPARE(rig.store->detail(), QStringLiteral("Allow location for local weather"));
    }

    // A location failure after a good reply: its own texts, and no stale conditions line.
    void locationFailureClearsConditions() {
        Rig rig(LocationStatus::authorized);
        rig.store->start();
        rig.location.deliverFix(1, 2);
        QVERIFY(rig.answered());
        QVERIFY(!rig.store->detail().isEmpty());
        // Made after the reply, so it counts only what the failures below announce.
        QSignalSpy spy(rig.store.get(), &WeatherStore::changed);
        rig.location.failFix(QStringLiteral("The location service did not find a position in time."));
        // Summary, error and detail all change, but they are announced together in one signal.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(rig.store->summary(), QStringLiteral("Weather unavailable"));
        QCOMPARE(rig.store->error(), std::optional<QString>(QStringLiteral(
                                         "The location service did not find a position in time.")));
        QCOMPARE(rig.store->detail(), QString());
        // The same again changes nothing, so nothing is announced.
        rig.location.failFix(QStringLiteral("The location service did not find a position in time."));
        QCOMPARE(spy.size(), 1);
    }

    // The refresh button: nothing within 8 s of a fix, a fix after; before any fix, every press.
    void refreshGuard() {
        Rig rig(LocationStatus::authorized);
        // No fix has arrived yet, so there is no time to count from and both presses go through.
        rig.store->refresh();
        rig.store->refresh();
        QCOMPARE(rig.location.fixRequests(), 2);
        rig.location.deliverFix(1, 2);
        QVERIFY(rig.answered());
        // The clock then stands 5, 8 and 9 seconds after the fix; only the last is more than 8, so
        // only that press asks again.
        rig.clock.advance(5);
        rig.store->refresh();
        QCOMPARE(rig.location.fixRequests(), 2);
        rig.clock.advance(3); // exactly 8 s: not more than 8
        rig.store->refresh();
        QCOMPARE(rig.location.fixRequests(), 2);
        rig.clock.advance(1);
        rig.store->refresh();
        QCOMPARE(rig.location.fixRequests(), 3);
        // A suspend counts: 9 s asleep are 9 s gone.
        rig.location.deliverFix(1, 2);
        // The guard must read a clock that goes on during a suspend. This fix's reply is not
        // awaited, because the guard counts from the fix and not from the answer.
        rig.clock.suspend(9);
        rig.store->refresh();
        QCOMPARE(rig.location.fixRequests(), 4);
    }

    // Without access, refresh() asks the location source again rather than for a fix, and a grant
    // then gives the weather: access may have been granted in the desktop's settings since, or the
    // service started.
    void refreshWithoutAccess_data() {
        QTest::addColumn<LocationStatus>("status");
        QTest::newRow("not determined") << LocationStatus::notDetermined;
        QTest::newRow("denied") << LocationStatus::denied;
        QTest::newRow("no location service") << LocationStatus::unavailable;
    }

    void refreshWithoutAccess() {
        QFETCH(LocationStatus, status);
        Rig rig(status);
        QVERIFY(rig.ok);
        rig.store->start();
        // The starting count depends on the status: start() asked once when access was not
        // determined and not at all in the other rows. The check below therefore goes by the
        // difference, 1 to 3 or 0 to 2.
        const int asked = rig.location.authorizationRequests();
        rig.store->refresh();
        rig.store->refresh();
        // Both presses count although no time passes between them, so the 8-second guard does not
        // hold back a request for access.
        QCOMPARE(rig.location.authorizationRequests(), asked + 2);
        QCOMPARE(rig.location.fixRequests(), 0);
        // The grant replaces the refused or unavailable state and asks for one fix, without
        // another start() or refresh().
        rig.location.answerAuthorization(LocationStatus::authorized);
        QCOMPARE(rig.location.fixRequests(), 1);
        rig.location.deliverFix(48.1372, 11.5755);
        QVERIFY(rig.answered());
        QCOMPARE(rig.store->summary(), QStringLiteral("22°C · Partly cloudy"));
        QCOMPARE(rig.store->error(), std::nullopt);
    }

    // The location service changes its mind after a good reply: a refusal gives the denied texts,
    // a service gone gives the unavailable ones with its reason.
    void accessLostAfterAReply_data() {
        QTest::addColumn<LocationStatus>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("error");
        QTest::newRow("denied") << LocationStatus::denied << QStringLiteral("Location off")
                                << QStringLiteral("Allow location for local weather")
                                << QStringLiteral("Location denied");
        QTest::newRow("service gone") << LocationStatus::unavailable << QStringLiteral("Weather unavailable")
                                      << QString() << QStringLiteral("GeoClue stopped.");
    }

    void accessLostAfterAReply() {
        QFETCH(LocationStatus, status);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        QFETCH(QString, error);
        Rig rig(LocationStatus::authorized);
        rig.store->start();
        rig.location.deliverFix(1, 2);
        QVERIFY(rig.answered());
        // Set before the status changes, since the store shows the reason as soon as it hears of
        // the change. In the denied row it is set too but must not appear.
        rig.location.setUnavailableReason(QStringLiteral("GeoClue stopped."));
        rig.location.answerAuthorization(status);
        QCOMPARE(rig.store->summary(), summary);
        QCOMPARE(rig.store->detail(), detail);
        QCOMPARE(rig.store->error(), std::optional<QString>(error));
    }

    // Each opening of the panel: a fix only when the last one is past the refresh guard and the
    // last good reply is older than five minutes.
    void appearanceGuard() {
        Rig rig(LocationStatus::authorized);
        // The first opening asks for a fix by itself, without start() having been called.
        rig.store->appeared();
        QCOMPARE(rig.location.fixRequests(), 1);
        rig.location.deliverFix(1, 2);
        QVERIFY(rig.answered());
        // 2 seconds after the fix both guards hold. At 62 seconds, after the next step, the
        // refresh guard has run out and only the age of the good reply still holds the fix back.
        rig.clock.advance(2);
        rig.store->appeared();
        rig.clock.advance(60);
        rig.store->appeared();
        QCOMPARE(rig.location.fixRequests(), 1);
        // Now the reply is 62 seconds older than the limit, so this opening asks again.
        rig.clock.advance(WeatherStore::kFreshReplySec);
        rig.store->appeared();
        QCOMPARE(rig.location.fixRequests(), 2);

        // Without a good reply, only the refresh guard holds it back.
        Rig failing(LocationStatus::authorized);
        failing.store->appeared();
        // A failed fix leaves no fix time and no good reply, so the next opening asks again at
        // once, with the clock unmoved.
        failing.location.failFix(QStringLiteral("The location service failed."));
        failing.store->appeared();
        QCOMPARE(failing.location.fixRequests(), 2);

        // Denied: the texts are set again every time, nothing is asked.
        Rig denied(LocationStatus::denied);
        denied.store->appeared();
        denied.store->appeared();
        // Unlike refresh(), which asks for access again after a refusal, opening the panel must
        // not put the question to the user each time.
        QCOMPARE(denied.location.fixRequests() + denied.location.authorizationRequests(), 0);
        QCOMPARE(denied.store->summary(), QStringLiteral("Location off"));
    }
};

// Runs on a core application without a display; its event loop is what carries the loopback
// requests while a test waits.
QTEST_GUILESS_MAIN(TestWeatherStore)
#include "tst_weatherstore.moc"
