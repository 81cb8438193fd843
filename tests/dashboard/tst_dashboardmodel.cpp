// The dashboard's view builders: which cards stand, each card's header and rows, the header bar,
// the hero card and the footer, all from plain values.

#include "DashboardFixture.h"

#include "app/BatteryMenuChrome.h"
#include "base/Constants.h"
#include "dashboard/DashboardModel.h"
#include "ui/TessalCopy.h"
#include "ui/Tokens.h"
#include "update/VersionCompare.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

using namespace tessal;
using namespace tessal::dashboard;
using dashfix::noBattery;

using Spark = std::optional<QList<double>>;
using MaybeText = std::optional<QString>;

Q_DECLARE_METATYPE(WhyDrain)
Q_DECLARE_METATYPE(DashboardLayout)
Q_DECLARE_METATYPE(DashboardInputs)
Q_DECLARE_METATYPE(CardPresence)
Q_DECLARE_METATYPE(Tone)
Q_DECLARE_METATYPE(Spark)
Q_DECLARE_METATYPE(MaybeText)

namespace {

// NaN compares false with every number, which makes it a good probe for thresholds and clamps in
// the builders.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Flag = bool DashboardLayout::*;

// A layout with exactly the named switches on.
DashboardLayout only(std::initializer_list<Flag> on) {
    // The list below must name each switch the builders look at. One left out would keep its
    // default and slip into layouts that are meant to have it off.
    DashboardLayout l;
    for (Flag f :
         {&DashboardLayout::showFauxMenubar, &DashboardLayout::showTessalPill,
          &DashboardLayout::showPackageLine, &DashboardLayout::largePercent,
          &DashboardLayout::showPowerSource, &DashboardLayout::showEnergyMode, &DashboardLayout::showAppsRow,
          &DashboardLayout::showWhyRow, &DashboardLayout::showSparkline, &DashboardLayout::showTopAppsList,
          &DashboardLayout::showWhyDetail, &DashboardLayout::showHealth, &DashboardLayout::showTimeRemaining})
        l.*f = false;
    for (Flag f : on)
        l.*f = true;
    return l;
}

// The fixture's machine on battery (7.8 W out of the battery), at 87 %.
PowerState onBattery() {
    // Only the level differs from the fixture. The other values, such as 3h 12m, 91 % health and
    // 312 cycles, show up in the expected rows, so changing the fixture changes what these tables
    // must say.
    PowerState p = dashfix::discharging();
    p.levelPercent = 87;
    return p;
}

// Lets a row state only what it changes. The edit works on a fresh copy, so no row affects
// another.
template <typename Edit> PowerState onBattery(Edit&& edit) {
    PowerState p = onBattery();
    edit(p);
    return p;
}

// Unlike the fixture's charging(), this keeps 87 % and the 3h 12m of the battery state, so
// charging rows expect that same time.
PowerState charging(double watts) {
    return onBattery([&](PowerState& p) {
        p.isCharging = true;
        p.isOnAC = true;
        p.chargeWatts = watts;
    });
}

ProcEnergy proc(qint32 id, const char* name, double cpu, double watts) {
    ProcEnergy e;
    e.id = id;
    e.name = QString::fromUtf8(name);
    e.cpuPercent = cpu;
    e.estimatedWatts = watts;
    return e;
}

// Values fall step by step so that order can be checked: p0 has 40 % and 3.0 W, p9 has 31 % and
// 1.2 W. Ids start at 1000. The temporary name buffer lives until proc() has returned, and proc()
// has made a QString of it by then.
QList<ProcEnergy> procs(int n) {
    QList<ProcEnergy> list;
    for (int i = 0; i < n; ++i)
        list.append(
            proc(1000 + i, QByteArray("p" + QByteArray::number(i)).constData(), 40.0 - i, 3.0 - 0.2 * i));
    return list;
}

// The drop, the summary and the no-history flag are set independently, so a row can pair a summary
// that sounds like missing history with a flag that says otherwise.
WhyDrain why(int drop, const QString& summary, QList<DrainCulprit> culprits = {}, bool cold = false) {
    WhyDrain w;
    w.dropPercent = drop;
    w.windowLabel = QStringLiteral("last hour");
    w.summary = summary;
    w.culprits = std::move(culprits);
    w.noHistory = cold;
    return w;
}

// The share is the same 0.3 for each culprit, so an expected value such as 62% can only have come
// from the note.
DrainCulprit culprit(const char* name, const char* note) {
    return {QString::fromUtf8(name), 0.3, QString::fromUtf8(note)};
}

// The switch has no default, which lets a compiler warn when a tone is added without a name. The
// "?" after it matches no expectation, so a value outside the enum makes the comparison fail.
const char* toneName(Tone t) {
    switch (t) {
    case Tone::primary:
        return "primary";
    case Tone::secondary:
        return "secondary";
    case Tone::tertiary:
        return "tertiary";
    case Tone::green:
        return "green";
    case Tone::orange:
        return "orange";
    }
    return "?";
}

// "Label=value|tone", the way the expectations below are written.
QString rowText(const DashRow& r) {
    // With the tone in the same string, a row with the right words but the wrong colour still
    // fails, and the failure message shows all three parts.
    return r.label + QLatin1Char('=') + r.value + QLatin1Char('|') + QLatin1String(toneName(r.tone));
}

// Keeps the order of the rows, so comparing the lists also checks how many rows there are and
// where each stands.
QStringList rowTexts(const QList<DashRow>& rows) {
    QStringList out;
    for (const DashRow& r : rows)
        out << rowText(r);
    return out;
}

// Used for texts with characters outside ASCII, such as the middle dot U+00B7 or the minus sign
// U+2212, which is not the hyphen.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

class TestDashboardModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardPresence_data() {
        QTest::addColumn<DashboardLayout>("prefs");
        QTest::addColumn<CardPresence>("cards");
        using L = DashboardLayout;
        // A default CardPresence is the expected value where no card should stand.
        const CardPresence none;
        // The flags fill CardPresence by position, so reordering its fields would shift the
        // meaning of the rows below without a compile error.
        auto with = [](bool hero, bool power, bool mode, bool apps, bool why) {
            return CardPresence{hero, power, mode, apps, why};
        };
        QTest::newRow("all off") << only({}) << none;
        // The pill, the fake menu bar and the width say nothing about which cards stand.
        QTest::newRow("pill and menubar only") << only({&L::showTessalPill, &L::showFauxMenubar}) << none;
        // From here one switch is on at a time, which shows that it is enough alone to bring up
        // its card: three for hero, three for power, one for energy mode, two for apps and two for
        // why.
        QTest::newRow("large percent") << only({&L::largePercent}) << with(true, false, false, false, false);
        QTest::newRow("package line")
            << only({&L::showPackageLine}) << with(true, false, false, false, false);
        QTest::newRow("time remaining")
            << only({&L::showTimeRemaining}) << with(true, false, false, false, false);
        QTest::newRow("power source")
            << only({&L::showPowerSource}) << with(false, true, false, false, false);
        QTest::newRow("health") << only({&L::showHealth}) << with(false, true, false, false, false);
        QTest::newRow("sparkline") << only({&L::showSparkline}) << with(false, true, false, false, false);
        QTest::newRow("energy mode") << only({&L::showEnergyMode}) << with(false, false, true, false, false);
        QTest::newRow("apps row") << only({&L::showAppsRow}) << with(false, false, false, true, false);
        QTest::newRow("top apps list")
            << only({&L::showTopAppsList}) << with(false, false, false, true, false);
        QTest::newRow("why row") << only({&L::showWhyRow}) << with(false, false, false, false, true);
        QTest::newRow("why detail") << only({&L::showWhyDetail}) << with(false, false, false, false, true);
        // An untouched layout shows all five cards.
        QTest::newRow("defaults") << DashboardLayout{} << with(true, true, true, true, true);
    }
    void cardPresence() {
        QFETCH(DashboardLayout, prefs);
        QFETCH(CardPresence, cards);
        // The qualifier is needed because this method has the same name as the free function and
        // hides it inside the class. The fields are compared one by one so that a failure names
        // the card.
        const CardPresence got = dashboard::cardPresence(prefs);
        QCOMPARE(got.hero, cards.hero);
        QCOMPARE(got.power, cards.power);
        QCOMPARE(got.energyMode, cards.energyMode);
        QCOMPARE(got.apps, cards.apps);
        QCOMPARE(got.why, cards.why);
    }

    void powerRows_data() {
        QTest::addColumn<DashboardLayout>("prefs");
        QTest::addColumn<PowerState>("power");
        QTest::addColumn<QStringList>("rows");
        using L = DashboardLayout;
        const DashboardLayout plain = only({&L::showSparkline});
        const QString feeds = QStringLiteral("Battery feeds=UPower|secondary");
        const QString draw = QStringLiteral("Processor power draw=6.2 W|primary");
        const QString sensor = QStringLiteral("Power sensor=sensor|tertiary");
        const QString time = QStringLiteral("Time left=3h 12m|secondary");

        QTest::newRow("on battery with source")
            << only({&L::showPowerSource}) << onBattery()
            << QStringList{QStringLiteral("Source=Battery|primary"),    feeds, draw, sensor,
                           QStringLiteral("Battery draw=7.8 W|orange"), time};
        QTest::newRow("charging at 0 W")
            << only({&L::showPowerSource}) << charging(0)
            << QStringList{QStringLiteral("Source=Power Adapter|primary"), feeds, draw, sensor,
                           QStringLiteral("Charging at=0.0 W|green"),      time};
        QTest::newRow("battery draw at the floor")
            << plain << onBattery([](PowerState& p) { p.chargeWatts = 0.05; })
            << QStringList{feeds, draw, sensor, time};
        QTest::newRow("battery draw just above the floor")
            << plain << onBattery([](PowerState& p) { p.chargeWatts = 0.06; })
            << QStringList{feeds, draw, sensor, QStringLiteral("Battery draw=0.1 W|orange"), time};
        QTest::newRow("on AC not charging") << plain << onBattery([](PowerState& p) {
            p.isOnAC = true;
            p.chargeWatts = 3;
        }) << QStringList{feeds, draw, sensor, time};
        QTest::newRow("draw not a number") << plain << onBattery([](PowerState& p) { p.chargeWatts = kNaN; })
                                           << QStringList{feeds, draw, sensor, time};
        QTest::newRow("live estimate") << plain << onBattery([](PowerState& p) {
            p.chargeWatts = 0;
            p.minutesIsLiveEstimate = true;
        }) << QStringList{feeds, draw, sensor, u("Time left=3h 12m \u00B7 draw|secondary")};
        QTest::newRow("live estimate, no time yet")
            << plain << onBattery([](PowerState& p) {
                   p.chargeWatts = 0;
                   p.remainingMinutes.reset();
                   p.minutesIsLiveEstimate = true;
               })
            << QStringList{feeds, draw, sensor,
                           u("Time left=Estimating time left\u2026 \u00B7 draw|secondary")};
        QTest::newRow("health without source")
            << only({&L::showHealth}) << onBattery([](PowerState& p) { p.chargeWatts = 0; })
            << QStringList{feeds,
                           draw,
                           sensor,
                           time,
                           QStringLiteral("Health=91%|primary"),
                           QStringLiteral("Cycles=312|primary")};
        QTest::newRow("health unknown") << only({&L::showHealth}) << onBattery([](PowerState& p) {
            p.chargeWatts = 0;
            p.healthPercent.reset();
        }) << QStringList{feeds, draw, sensor, time, QStringLiteral("Cycles=312|primary")};
        QTest::newRow("cycles unknown") << only({&L::showHealth}) << onBattery([](PowerState& p) {
            p.chargeWatts = 0;
            p.cycleCount.reset();
        }) << QStringList{feeds, draw, sensor, time, QStringLiteral("Health=91%|primary")};
    }
    void powerRows() {
        QFETCH(DashboardLayout, prefs);
        QFETCH(PowerState, power);
        QFETCH(QStringList, rows);
        DashboardInputs in;
        in.power = power;
        in.prefs = prefs;
        QCOMPARE(rowTexts(dashboard::powerRows(in)), rows);
    }

    // The header each card hands to the card primitive.
    void sectionStates_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<DashboardInputs>("in");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<Spark>("sparkline");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QString>("icon");

        const QList<double> series{5.1, 6.0, 7.4};
        // Builds the usual inputs and then lets the row change them. The watt history is filled
        // but its switch is off, so a sparkline can only appear where a row turns it on.
        auto inputs = [&](auto&& edit) {
            DashboardInputs in;
            in.power = onBattery();
            in.power.wattHistorySpark = series;
            in.prefs = only({&DashboardLayout::showPowerSource});
            edit(in);
            return in;
        };
        auto same = [](DashboardInputs&) {};
        // The keys are written out in full instead of being taken from the code under test, so a
        // renamed key fails here.
        const QString powerKey = QStringLiteral("tessalvorn.dash.section.power");
        const QString modeKey = QStringLiteral("tessalvorn.dash.section.energyMode");
        const QString appsKey = QStringLiteral("tessalvorn.dash.section.apps");
        const QString whyKey = QStringLiteral("tessalvorn.dash.section.why");
        const QString apps = u("What\u2019s using power");
        const QString whyTitle = QStringLiteral("Why did battery drop?");
        // The colours come from the palette itself, so the rows check which accent a card picks
        // and not its exact shade.
        const QColor green = ui::Palette::nGreen();
        const QColor blue = ui::Palette::nBlueish();
        const QColor orange = ui::Palette::nOrange();
        const QColor purple = ui::Palette::nPurple();

        // Spark{} means that no series is handed over at all. That differs from
        // Spark{QList<double>{}} further down, which is a series with no points, and the test
        // tells the two apart.
        QTest::newRow("power, no sparkline")
            << QStringLiteral("power") << inputs(same) << QStringLiteral("Power") << green
            << u("87% \u00B7 3h 12m") << Spark{} << powerKey << true << QStringLiteral("bolt.fill");
        QTest::newRow("power, sparkline")
            << QStringLiteral("power") << inputs([](DashboardInputs& in) { in.prefs.showSparkline = true; })
            << QStringLiteral("Power") << green << u("87% \u00B7 3h 12m") << Spark{series} << powerKey << true
            << QStringLiteral("bolt.fill");
        // An empty series is handed on as it is; the card draws nothing for it.
        QTest::newRow("power, sparkline of nothing")
            << QStringLiteral("power") << inputs([](DashboardInputs& in) {
                   in.prefs.showSparkline = true;
                   in.power.wattHistorySpark.clear();
               })
            << QStringLiteral("Power") << green << u("87% \u00B7 3h 12m") << Spark{QList<double>{}}
            << powerKey << true << QStringLiteral("bolt.fill");
        // Without a battery the summary is just AC, with no level or time. The replacement state
        // also drops the edited series.
        QTest::newRow("power, no battery")
            << QStringLiteral("power") << inputs([](DashboardInputs& in) { in.power = noBattery(); })
            << QStringLiteral("Power") << green << QStringLiteral("AC") << Spark{} << powerKey << true
            << QStringLiteral("bolt.fill");
        // Energy mode and apps start collapsed, power and why start expanded. Switching low power
        // changes the summary and the icon but not the accent.
        QTest::newRow("low power off")
            << QStringLiteral("energyMode") << inputs(same) << QStringLiteral("Energy Mode") << blue
            << QStringLiteral("Low Power Off") << Spark{} << modeKey << false << QStringLiteral("leaf");
        QTest::newRow("low power on")
            << QStringLiteral("energyMode") << inputs([](DashboardInputs& in) { in.lowPower = true; })
            << QStringLiteral("Energy Mode") << blue << QStringLiteral("Low Power On") << Spark{} << modeKey
            << false << QStringLiteral("leaf.fill");
        // With no processes the summary is a lone dash and not an empty string.
        QTest::newRow("no apps") << QStringLiteral("apps") << inputs(same) << apps << orange << u("\u2014")
                                 << Spark{} << appsKey << false << QStringLiteral("cpu");
        // Only the first process reaches the summary; the second is there to show that it is left
        // out.
        QTest::newRow("apps, watts") << QStringLiteral("apps") << inputs([](DashboardInputs& in) {
            in.top = {proc(7, "firefox-esr", 48, 4.2), proc(8, "code", 9, 1)};
        }) << apps << orange << u("firefox-esr \u00B7 4.2 W")
                                     << Spark{} << appsKey << false << QStringLiteral("cpu");
        // At 0.01 W the summary uses a word instead of watts, here High for a CPU share of 90 %.
        QTest::newRow("apps, energy word")
            << QStringLiteral("apps")
            << inputs([](DashboardInputs& in) { in.top = {proc(7, "code", 90, 0.01)}; }) << apps << orange
            << u("code \u00B7 High") << Spark{} << appsKey << false << QStringLiteral("cpu");
        // A drop of 0 reads as steady. From one point on, the summary is the number with a minus
        // sign before it, so 6 becomes −6%.
        QTest::newRow("why, steady") << QStringLiteral("why") << inputs([](DashboardInputs& in) {
            in.why = why(0, QStringLiteral("x"));
        }) << whyTitle << purple << QStringLiteral("steady")
                                     << Spark{} << whyKey << true << QStringLiteral("questionmark.circle");
        QTest::newRow("why, one point")
            << QStringLiteral("why")
            << inputs([](DashboardInputs& in) { in.why = why(1, QStringLiteral("x")); }) << whyTitle << purple
            << u("\u22121%") << Spark{} << whyKey << true << QStringLiteral("questionmark.circle");
        QTest::newRow("why, six points")
            << QStringLiteral("why")
            << inputs([](DashboardInputs& in) { in.why = why(6, QStringLiteral("x")); }) << whyTitle << purple
            << u("\u22126%") << Spark{} << whyKey << true << QStringLiteral("questionmark.circle");
    }
    void sectionStates() {
        QFETCH(QString, card);
        QFETCH(DashboardInputs, in);
        // The card column picks the builder. The last branch takes any other name, so a misspelt
        // card would run the why builder and then fail on the title.
        ui::MonitorSectionState s;
        if (card == QLatin1String("power"))
            s = powerSectionState(in);
        else if (card == QLatin1String("energyMode"))
            s = energyModeSectionState(in);
        else if (card == QLatin1String("apps"))
            s = appsSectionState(in);
        else
            s = whySectionState(in);
        QTEST(s.title, "title");
        QTEST(s.accent, "accent");
        QTEST(s.summary, "summary");
        // Element by element: Qt 6.4 compares an empty list without storage by handing memcmp a null pointer.
        QFETCH(Spark, sparkline);
        QCOMPARE(s.sparkline.has_value(), sparkline.has_value());
        // Both sides are known to agree on having a value by now, since a failed QCOMPARE leaves
        // the function. The sizes must be compared before std::equal, which reads as many elements
        // from the second list as the first one has.
        if (sparkline) {
            QCOMPARE(s.sparkline->size(), sparkline->size());
            QVERIFY(std::equal(s.sparkline->cbegin(), s.sparkline->cend(), sparkline->cbegin()));
        }
        QTEST(s.storageKey, "key");
        QTEST(s.defaultExpanded, "expanded");
        QTEST(s.icon, "icon");
    }

    void energyModeRow_data() {
        QTest::addColumn<bool>("lowPower");
        QTest::addColumn<QString>("row");
        // Low power on is the highlighted state, in green; off is plain secondary text.
        QTest::newRow("off") << false << QStringLiteral("Low Power=Off|secondary");
        QTest::newRow("on") << true << QStringLiteral("Low Power=On|green");
    }
    void energyModeRow() {
        QFETCH(bool, lowPower);
        QTEST(rowText(dashboard::energyModeRow(lowPower)), "row");
    }

    void appRows_data() {
        QTest::addColumn<QList<ProcEnergy>>("top");
        QTest::addColumn<bool>("fullList");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("firstCpu");
        QTest::addColumn<QString>("firstEnergy");
        // Holds the eight names p0 to p7 and not ten: the full list stops at eight rows even when
        // ten processes come in.
        const QStringList ten{QStringLiteral("p0"), QStringLiteral("p1"), QStringLiteral("p2"),
                              QStringLiteral("p3"), QStringLiteral("p4"), QStringLiteral("p5"),
                              QStringLiteral("p6"), QStringLiteral("p7")};
        // With the list switch off, one row remains, the first process.
        QTest::newRow("short list of many")
            << procs(10) << false << ten.mid(0, 1) << QStringLiteral("40%") << QStringLiteral("3.0 W");
        QTest::newRow("full list of many")
            << procs(10) << true << ten << QStringLiteral("40%") << QStringLiteral("3.0 W");
        // Fewer processes than the limit give just as many rows, with no padding.
        QTest::newRow("full list of three")
            << procs(3) << true << ten.mid(0, 3) << QStringLiteral("40%") << QStringLiteral("3.0 W");
        // The last two cells are fillers, because the test returns before it reads them when there
        // are no rows.
        QTest::newRow("nothing running")
            << QList<ProcEnergy>{} << true << QStringList{} << QString() << QString();
        // The shown share stops at 999 %; the energy word is chosen from the real share.
        QTest::newRow("runaway share") << QList<ProcEnergy>{proc(9, "stress", 1234, 0.01)} << false
                                       << QStringList{QStringLiteral("stress")} << QStringLiteral("999%")
                                       << BatteryMenuChrome::energyLabel(1234, 0.01);
        // A share that is not a number shows as 0%, and the energy text still comes from the valid
        // 2.5 W.
        QTest::newRow("share not a number")
            << QList<ProcEnergy>{proc(9, "odd", kNaN, 2.5)} << false << QStringList{QStringLiteral("odd")}
            << QStringLiteral("0%") << QStringLiteral("2.5 W");
    }
    void appRows() {
        QFETCH(QList<ProcEnergy>, top);
        QFETCH(bool, fullList);
        QFETCH(QStringList, names);
        DashboardInputs in;
        in.top = top;
        // The apps row stays on in each case, so only the list switch decides between the short
        // and the full list.
        in.prefs = only({&DashboardLayout::showAppsRow});
        in.prefs.showTopAppsList = fullList;
        const QList<AppRowView> rows = dashboard::appRows(in);
        QStringList got;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            got << rows.at(i).name;
            // Matching ids by position shows that the rows are the leading entries of the input in
            // their original order.
            QCOMPARE(rows.at(i).id, top.at(i).id);
        }
        QCOMPARE(got, names);
        // An empty list has no first row to read. The name check above has already confirmed that
        // empty was expected.
        if (rows.isEmpty()) return;
        QTEST(rows.first().cpu, "firstCpu");
        QTEST(rows.first().energy, "firstEnergy");
    }

    void whyCard_data() {
        QTest::addColumn<WhyDrain>("why");
        QTest::addColumn<bool>("detail");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("drop"); // empty: no Drop row
        QTest::addColumn<QStringList>("culprits");
        const QString ff = QStringLiteral("firefox-esr was responsible for the largest share of energy use.");
        const QString cold = ui::TessalCopy::whyCold();
        // The name a occurs twice with different notes, to show that entries are neither merged
        // nor dropped by name.
        const QList<DrainCulprit> seven{culprit("a", "40%"), culprit("b", "20%"), culprit("a", "10%"),
                                        culprit("c", "9%"),  culprit("d", "8%"),  culprit("e", "7%"),
                                        culprit("f", "6%")};

        // Without history the message is the fixed cold text, and neither a Drop row nor culprits
        // appear even though detail is on.
        QTest::newRow("no history") << noHistoryWhyDrain() << true << cold << QString() << QStringList{};
        // The analysis says whether it had history; the summary is its own text and may name a process.
        QTest::newRow("process named not enough")
            << why(0, QStringLiteral("not enough ram was responsible for the largest share."),
                   {culprit("not enough ram", "80%")})
            << false << QStringLiteral("not enough ram was responsible for the largest share.") << QString()
            << QStringList{};
        // A drop of 3 gives no Drop row here, because detail is off.
        QTest::newRow("Not Enough in any case, with history")
            << why(3, QStringLiteral("NOT ENOUGH ram dropped it")) << false
            << QStringLiteral("NOT ENOUGH ram dropped it") << QString() << QStringList{};
        // A drop of 6 and a culprit are both present, yet with detail off only the message
        // remains.
        QTest::newRow("message only")
            << why(6, ff, {culprit("firefox-esr", "62%")}) << false << ff << QString() << QStringList{};
        // A drop of 0 leaves out the Drop row but not the culprits, so the two parts are decided
        // separately.
        QTest::newRow("steady, detail")
            << why(0, ff, {culprit("firefox-esr", "62%")}) << true << ff << QString()
            << QStringList{QStringLiteral("firefox-esr=62%|primary")};
        // One point is the smallest drop that gets a row. Its value joins the rounded-looking ~1%
        // with the window label.
        QTest::newRow("one point, detail")
            << why(1, ff) << true << ff << u("Drop=~1% \u00B7 last hour|primary") << QStringList{};
        // Seven culprits are cut to the first five in their given order, so e and f are missing
        // while both entries named a stay.
        QTest::newRow("seven culprits")
            << why(6, ff, seven) << true << ff << u("Drop=~6% \u00B7 last hour|primary")
            << QStringList{QStringLiteral("a=40%|primary"), QStringLiteral("b=20%|primary"),
                           QStringLiteral("a=10%|primary"), QStringLiteral("c=9%|primary"),
                           QStringLiteral("d=8%|primary")};
    }
    void whyCard() {
        QFETCH(WhyDrain, why);
        QFETCH(bool, detail);
        QFETCH(QString, drop);
        DashboardInputs in;
        in.why = why;
        in.prefs = only({&DashboardLayout::showWhyRow});
        in.prefs.showWhyDetail = detail;
        const WhyCardView v = dashboard::whyCard(in);
        QTEST(v.message, "message");
        // The detail flag is handed on as the layout has it, even when there is nothing to list,
        // as in the no-history case.
        QCOMPARE(v.detail, detail);
        // A missing row becomes an empty string. A real row cannot look like that, since its text
        // contains at least the = and the |.
        QCOMPARE(v.drop ? rowText(*v.drop) : QString(), drop);
        QTEST(rowTexts(v.culprits), "culprits");
    }

    void batterySummary_data() {
        QTest::addColumn<PowerState>("power");
        QTest::addColumn<QString>("summary");
        // Only the number of minutes changes. The time text stays at 3h 12m, so a summary such as
        // 1h 05m must have been worked out from the minutes.
        auto minutes = [](std::optional<int> m) {
            return onBattery([&](PowerState& p) { p.remainingMinutes = m; });
        };
        QTest::newRow("no battery") << noBattery() << QStringLiteral("AC");
        QTest::newRow("no time") << minutes(std::nullopt) << QStringLiteral("87%");
        // Times count only from 1 to 65534 minutes. Zero, negative values and 65535 are treated
        // like no time at all, leaving just the level.
        QTest::newRow("0 min") << minutes(0) << QStringLiteral("87%");
        QTest::newRow("negative") << minutes(-5) << QStringLiteral("87%");
        QTest::newRow("65535 min") << minutes(65535) << QStringLiteral("87%");
        QTest::newRow("1 min") << minutes(1) << u("87% \u00B7 1m");
        QTest::newRow("59 min") << minutes(59) << u("87% \u00B7 59m");
        // From one hour on, the minutes are padded to two digits: 60 gives 1h 00m and 65 gives 1h
        // 05m, while 59 stays 59m.
        QTest::newRow("60 min") << minutes(60) << u("87% \u00B7 1h 00m");
        QTest::newRow("65 min") << minutes(65) << u("87% \u00B7 1h 05m");
        // The largest accepted value: 1092 hours are 65520 minutes, which leaves 14.
        QTest::newRow("65534 min") << minutes(65534) << u("87% \u00B7 1092h 14m");
        QTest::newRow("charging") << charging(20) << u("87% \u00B7 3h 12m");
    }
    void batterySummary() {
        QFETCH(PowerState, power);
        QTEST(dashboard::batterySummary(power), "summary");
    }

    void statusChip_data() {
        QTest::addColumn<PowerState>("power");
        QTest::addColumn<int>("drop");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Tone>("tone");
        // Plugged in but not charging. The draw of 7.8 W from the battery state is still set.
        auto onAC = [](int level) {
            return onBattery([&](PowerState& p) {
                p.isOnAC = true;
                p.levelPercent = level;
            });
        };
        // The drop of 9 would be enough for Draining fast. A machine without a battery and one
        // that is charging must get their own chip first.
        QTest::newRow("desktop") << noBattery() << 9 << QStringLiteral("Desktop") << Tone::secondary;
        QTest::newRow("charging") << charging(20) << 9 << QStringLiteral("Charging") << Tone::green;
        // Five points is the lowest drop that counts as fast; the next row has 4 and gets the calm
        // chip.
        QTest::newRow("draining fast") << onBattery() << 5 << QStringLiteral("Draining fast") << Tone::orange;
        QTest::newRow("on battery at 4 points")
            << onBattery() << 4 << QStringLiteral("On battery") << Tone::secondary;
        // Full needs exactly the whole 100 %; at 99 the chip is Plugged in and loses the green. On
        // AC the drop of 9 has no effect.
        QTest::newRow("full") << onAC(100) << 9 << QStringLiteral("Full") << Tone::green;
        QTest::newRow("plugged in") << onAC(99) << 9 << QStringLiteral("Plugged in") << Tone::secondary;
    }
    void statusChip() {
        QFETCH(PowerState, power);
        QFETCH(int, drop);
        const StatusChip chip = dashboard::statusChip(power, why(drop, QString()));
        QTEST(chip.text, "text");
        QTEST(chip.tone, "tone");
    }

    void headerView_data() {
        QTest::addColumn<PowerState>("power");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("pill");
        auto watts = [](double w) { return onBattery([&](PowerState& p) { p.packageWatts = w; }); };
        QTest::newRow("no battery") << noBattery() << QStringLiteral("powerplug.fill")
                                    << QStringLiteral("Desktop") << QStringLiteral("AC")
                                    << QStringLiteral("14.0 W");
        QTest::newRow("charging") << charging(20) << QStringLiteral("battery.75.bolt")
                                  << QStringLiteral("Charging") << u("87% \u00B7 3h 12m")
                                  << QStringLiteral("6.2 W");
        QTest::newRow("0 W") << watts(0) << QStringLiteral("battery.75") << QStringLiteral("On battery")
                             << u("87% \u00B7 3h 12m") << QStringLiteral("0.0 W");
        QTest::newRow("12.345 W") << watts(12.345) << QStringLiteral("battery.75")
                                  << QStringLiteral("On battery") << u("87% \u00B7 3h 12m")
                                  << QStringLiteral("12.3 W");
        QTest::newRow("not a number")
            << watts(kNaN) << QStringLiteral("battery.75") << QStringLiteral("On battery")
            << u("87% \u00B7 3h 12m") << QStringLiteral("0.0 W");
    }
    void headerView() {
        QFETCH(PowerState, power);
        DashboardInputs in;
        in.power = power;
        const HeaderView h = dashboard::headerView(in);
        QTEST(h.symbol, "symbol");
        QCOMPARE(h.title, u("Tessal \u2014 Battery"));
        QTEST(h.chip.text, "chip");
        QTEST(h.summary, "summary");
        QTEST(h.pill, "pill");
        QCOMPARE(h.pillToolTip, QStringLiteral("Processor power draw"));
    }

    void heroView_data() {
        QTest::addColumn<DashboardLayout>("prefs");
        QTest::addColumn<PowerState>("power");
        QTest::addColumn<MaybeText>("large");
        QTest::addColumn<QString>("source");
        QTest::addColumn<MaybeText>("package");
        QTest::addColumn<MaybeText>("time");
        QTest::addColumn<bool>("pill");
        using L = DashboardLayout;
        // The four switches that the hero card itself answers to. The rows after the first two
        // turn on just one of them.
        const DashboardLayout all =
            only({&L::largePercent, &L::showPackageLine, &L::showTimeRemaining, &L::showTessalPill});
        QTest::newRow("on battery") << all << onBattery() << MaybeText(QStringLiteral("87%"))
                                    << QStringLiteral("Battery")
                                    << MaybeText(u("Package 6.2 W \u00B7 sensor"))
                                    << MaybeText(QStringLiteral("3h 12m")) << true;
        // Without a battery the large text and the time line are still there, but with replacement
        // texts; the package line keeps its usual form.
        QTest::newRow("no battery") << all << noBattery() << MaybeText(QStringLiteral("AC"))
                                    << QStringLiteral("Power Adapter")
                                    << MaybeText(u("Package 14.0 W \u00B7 sensor"))
                                    << MaybeText(QStringLiteral("Running on power adapter")) << true;
        // MaybeText() means the line is absent, not empty. The source text is filled in even
        // though the power source switch is off here.
        QTest::newRow("pill only") << only({&L::showTessalPill}) << onBattery() << MaybeText()
                                   << QStringLiteral("Battery") << MaybeText() << MaybeText() << true;
        // While charging, the source is Power Adapter and the time line still shows the state's
        // own time text.
        QTest::newRow("time only") << only({&L::showTimeRemaining}) << charging(20) << MaybeText()
                                   << QStringLiteral("Power Adapter") << MaybeText()
                                   << MaybeText(QStringLiteral("3h 12m")) << false;
    }
    void heroView() {
        QFETCH(DashboardLayout, prefs);
        QFETCH(PowerState, power);
        DashboardInputs in;
        in.power = power;
        in.prefs = prefs;
        const HeroView h = dashboard::heroView(in);
        QTEST(h.large, "large");
        QTEST(h.source, "source");
        QTEST(h.packageLine, "package");
        QTEST(h.timeLine, "time");
        QTEST(h.pill, "pill");
    }

    void footerView_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("title");
        // Only the button title depends on whether the other program is installed; the remaining
        // footer texts are the same in both rows.
        QTest::newRow("installed") << true << QStringLiteral("Open Kolvane");
        QTest::newRow("missing") << false << QStringLiteral("Get Kolvane");
    }
    void footerView() {
        QFETCH(bool, installed);
        const FooterView f = dashboard::footerView(installed);
        QTEST(f.kolvaneTitle, "title");
        QCOMPARE(f.localOnly, u("Local only \u00B7 no telemetry"));
        // The running build's version, shown the way the table below checks.
        QCOMPARE(f.version, update::displayLabel(QString(TESSAL_VERSION)));
    }

    void copy_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The texts are pinned letter by letter, including the em dash here and the single
        // ellipsis character below, which three full stops would not match.
        QTest::newRow("title") << DashCopy::title() << u("Tessal \u2014 Battery");
        // The shortcut named in this text is the Control and comma pair that the key test expects
        // to be recognised.
        QTest::newRow("layout tooltip") << DashCopy::layoutToolTip() << QStringLiteral("Layout (Ctrl+,)");
        QTest::newRow("layout name") << DashCopy::layoutName() << QStringLiteral("Layout options");
        QTest::newRow("battery settings link")
            << DashCopy::openBatterySettings() << u("Open Battery Settings\u2026");
        QTest::newRow("refresh") << DashCopy::refreshAnalysis() << QStringLiteral("Refresh analysis");
        QTest::newRow("battery settings")
            << DashCopy::batterySettings() << QStringLiteral("Battery Settings");
        QTest::newRow("updates") << DashCopy::updates() << QStringLiteral("Updates");
        QTest::newRow("hero pill") << DashCopy::heroPill() << QStringLiteral("TESSAL");
    }
    void copy() {
        QFETCH(QString, text);
        QTEST(text, "expected");
    }
};

// Only plain values are built, so a core application without a display is enough. The fixture's
// Harness creates widgets and so cannot be opened from this test.
QTEST_GUILESS_MAIN(TestDashboardModel)
#include "tst_dashboardmodel.moc"
