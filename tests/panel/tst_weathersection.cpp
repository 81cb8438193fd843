// The weather section: what it shows for the store's texts, and what it asks the store for.

#include "net/HttpClient.h"
#include "panel/PanelLabel.h"
#include "panel/VolkoDetailRow.h"
#include "panel/VolkoMainRow.h"
#include "panel/VornWeatherSection.h"
#include "platform/fake/FakeLocationSource.h"
#include "weather/WeatherStore.h"

#include "FakeClock.h"

#include <QtTest>

using namespace tessal;
using platform::FakeLocationSource;
using platform::LocationStatus;

// QTest passes column values as QVariant, so addColumn() and QFETCH need this type known to the
// meta-type system. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestWeatherSection : public QObject {
    Q_OBJECT

    // A store whose location source answers only when told to; a forecast request goes to a
    // loopback port where nothing listens.
    struct Rig {
        explicit Rig(LocationStatus status) : location(status) {
            // Built in the body, when the three members whose addresses it takes already exist.
            store = std::make_unique<WeatherStore>(
                WeatherStore::Deps{&location, &http, &clock, QUrl(QStringLiteral("http://127.0.0.1:9"))});
        }
        FakeLocationSource location;
        HttpClient http{HttpClientOptions::httpsOnly().withLoopbackHttp()};
        test::FakeClock clock;
        // Declared last so that it is destroyed first: it was given pointers to the members above.
        std::unique_ptr<WeatherStore> store;
    };

private Q_SLOTS:
    void build_data() {
        // The first three columns are the input of build(), the last three what is expected of it.
        // Each row has to stream its values in this order and with these types.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("conditions");
        QTest::addColumn<bool>("errorLine");
        using E = std::optional<QString>;
        QTest::newRow("before any result")
            << QString() << QString() << E() << QStringLiteral("Local") << false << false;
        // The flags are independent of the place: without one the label falls back to "Local", yet
        // the detail and the error still get their rows.
        QTest::newRow("denied") << QString() << QStringLiteral("Allow location for local weather")
                                << E(QStringLiteral("Location denied")) << QStringLiteral("Local") << true
                                << true;
        QTest::newRow("a place") << QStringLiteral("Munich, Bavaria") << QStringLiteral("Humidity 40%") << E()
                                 << QStringLiteral("Munich, Bavaria") << true << false;
        // The optional holds a value here, but an empty one. It has to count as no error, so
        // testing has_value() alone in build() would fail this row.
        QTest::newRow("empty error text")
            << QString() << QString() << E(QString()) << QStringLiteral("Local") << false << false;
    }

    void build() {
        QFETCH(QString, place);
        QFETCH(QString, detail);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, label);
        QFETCH(bool, conditions);
        QFETCH(bool, errorLine);
        const auto s = WeatherSectionState::build(place, QStringLiteral("Locating…"), detail, error);
        QCOMPARE(s.title.text, QStringLiteral("Weather"));
        QCOMPARE(s.title.style, TextStyle::callout);
        QCOMPARE(s.title.role, TextRole::secondary);
        QCOMPARE(s.main.kind, PanelRow::Kind::main);
        QCOMPARE(s.main.label.text, label);
        QCOMPARE(s.main.value.text, QStringLiteral("Locating…"));
        QVERIFY(s.main.value.semibold);
        QCOMPARE(s.conditions.has_value(), conditions);
        // A failed QCOMPARE returns from the test, so once this point is reached with conditions
        // set, the optional is known to hold a row and may be dereferenced.
        if (conditions) {
            QCOMPARE(s.conditions->label.text, QStringLiteral("Conditions"));
            QCOMPARE(s.conditions->value.text, detail);
        }
        QCOMPARE(s.errorLine.has_value(), errorLine);
        if (errorLine) {
            // The one row that expects an error line also supplies an error, so there is a value
            // to read here.
            QCOMPARE(s.errorLine->text, *error);
            QCOMPARE(s.errorLine->style, TextStyle::caption2);
        }
        QCOMPARE(s.refreshTitle.text, QStringLiteral("Refresh weather"));
        QCOMPARE(s.refreshTitle.style, TextStyle::caption);
    }

    // The widget follows the store; outside text stays plain text.
    void followsTheStore() {
        // The rig comes before the section, which refers to its store, so the section is destroyed
        // first.
        Rig rig(LocationStatus::authorized);
        VornWeatherSection section(*rig.store);
        QCOMPARE(section.mainRow()->label(), QStringLiteral("Local"));
        QCOMPARE(section.mainRow()->value(), QStringLiteral("Locating…"));
        // isHidden() rather than isVisible(): the section is not shown in this test, and a child
        // of an unshown parent is never visible, whatever its own flag says.
        QVERIFY(section.conditionsRow()->isHidden());
        QVERIFY(section.errorLine()->isHidden());

        const QString markup = QStringLiteral("<b>bold</b> <a href=\"x\">link</a>");
        // No event loop runs between this call and the checks, so the change has to reach the
        // labels synchronously.
        rig.location.failFix(markup);
        QCOMPARE(section.mainRow()->value(), QStringLiteral("Weather unavailable"));
        QVERIFY(!section.errorLine()->isHidden());
        QCOMPARE(section.errorLine()->text(), markup);
        // text() returns the string as it was set in any format, so the check above can't tell
        // whether the tags would be rendered; this one can.
        QCOMPARE(section.errorLine()->textFormat(), Qt::PlainText);

        rig.location.answerAuthorization(LocationStatus::denied);
        QCOMPARE(section.mainRow()->value(), QStringLiteral("Location off"));
        QVERIFY(!section.conditionsRow()->isHidden());
        QCOMPARE(section.conditionsRow()->value(), QStringLiteral("Allow location for local weather"));
        QCOMPARE(section.errorLine()->text(), QStringLiteral("Location denied"));
    }

    // Showing asks the store (guarded), the button refreshes (guarded by 8 s).
    void appearanceAndButton() {
        Rig rig(LocationStatus::authorized);
        VornWeatherSection section(*rig.store);
        // Creating the section must not ask for a location; the first show does.
        QCOMPARE(rig.location.fixRequests(), 0);
        section.show();
        QCOMPARE(rig.location.fixRequests(), 1);
        rig.location.deliverFix(1, 2);
        section.hide();
        rig.clock.advance(2);
        section.show();
        QCOMPARE(rig.location.fixRequests(), 1);
        // The clock stands at 2 since the first request, inside the 8 s, so neither the second
        // show nor this click may ask again.
        section.refreshButton()->click();
        QCOMPARE(rig.location.fixRequests(), 1);
        rig.clock.advance(7);
        // Now 2 + 7 = 9, past the limit. The refused click at 2 must not have restarted the wait,
        // or only 7 would have gone by and this click would be refused too.
        section.refreshButton()->click();
        QCOMPARE(rig.location.fixRequests(), 2);
        QCOMPARE(section.refreshButton()->text(), QStringLiteral("Refresh weather"));

        Rig denied(LocationStatus::denied);
        VornWeatherSection deniedSection(*denied.store);
        deniedSection.show();
        QCOMPARE(deniedSection.mainRow()->value(), QStringLiteral("Location off"));
        // The longer text belongs to a section shown when access is already denied. In
        // followsTheStore(), where the denial arrives as an answer, the short "Location denied" is
        // expected.
        QCOMPARE(deniedSection.errorLine()->text(),
                 QStringLiteral("Location denied — enable in your desktop's privacy settings"));
        // The button asks for access again: it may have been granted in the desktop's settings.
        deniedSection.refreshButton()->click();
        // The count covers the show as well as the click: one request in all.
        QCOMPARE(denied.location.authorizationRequests(), 1);

        // No location service: nobody refused, so no denied texts and no hint to allow it.
        Rig absent(LocationStatus::unavailable);
        VornWeatherSection absentSection(*absent.store);
        absentSection.show();
        QCOMPARE(absentSection.mainRow()->value(), QStringLiteral("Weather unavailable"));
        QVERIFY(absentSection.conditionsRow()->isHidden());
        // The source's own reason is expected in the error line unchanged.
        QCOMPARE(absentSection.errorLine()->text(), FakeLocationSource::kDefaultReason);
    }
};

QTEST_MAIN(TestWeatherSection)
#include "tst_weathersection.moc"
