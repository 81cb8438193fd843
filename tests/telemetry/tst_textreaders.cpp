/*
 * Parses battery text as printed by pmset and ioreg, both written out in the tables and read from
 * sample files, and compares the result with an expected reading. Those readings start out with
 * the source name and get just the fields that a text should yield; the rest stay unset, which is
 * different from 0 or false. The last tests put a fake tool runner beneath the same parsers and
 * check which command is run and what becomes of its output when it cannot be used. A German
 * default locale is set once for all of them.
 */
#include "ReadingAsserts.h"
#include "telemetry/TextReaders.h"

#include <QFile>
#include <QLocale>
#include <QTest>

using namespace tessal;
using test::expected;

// Needed so that the tables can hold whole readings in a column. It must stand at global scope,
// hence the fully qualified name.
Q_DECLARE_METATYPE(tessal::BatSourceReading)

namespace {

// The tool output of a real-world sample: the file without its two header lines (source and case).
QString fixture(const QString& relativePath) {
    QFile f(QStringLiteral(TESSAL_REAL_WORLD_FIXTURES "/") + relativePath);
    // A file that cannot be opened gives an empty text. Callers check for that first, as the
    // parsers accept empty input and would just return a bare reading.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QByteArray all = f.readAll();
    qsizetype start = 0;
    // After each round start is the offset just behind a line break. It becomes -1 when none is
    // left, and the loop must stop then, because indexOf() counts a negative start from the end.
    for (int line = 0; line < 2 && start >= 0; ++line) {
        start = all.indexOf('\n', start);
        if (start >= 0) ++start;
    }
    // Fewer than two line breaks means that there is no tool output behind the header, so the
    // result is empty rather than the header itself.
    return QString::fromUtf8(start >= 0 ? all.mid(start) : QByteArray());
}

// Returns one preset result and remembers the last call. Every run overwrites path and arguments,
// so they have to be checked before the next reader is started.
class FakeTools final : public platform::ToolRunner {
public:
    platform::ToolResult result;
    QString path;
    QStringList args;
    // Starts at a value that is no timeout, so a run that did not happen cannot pass the
    // comparison.
    int timeoutMs = -1;
    platform::ToolResult run(const QString& p, const QStringList& a, int t) override {
        path = p;
        args = a;
        timeoutMs = t;
        return result;
    }
};

platform::ToolResult printed(const QByteArray& out) {
    platform::ToolResult r;
    r.started = true;
    r.exitCode = 0;
    r.output = out;
    return r;
}

} // namespace

class TestTextReaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Parsing must not depend on the user's locale (grouping dots, other digits).
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void pmset_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<BatSourceReading>("reading");
        // Arguments are present, level, charging, onAC and minutes, in this order. Empty braces
        // mean that the text says nothing about the field, which is not the same as false.
        const auto pm = [](std::optional<bool> present, std::optional<int> level,
                           std::optional<bool> charging, std::optional<bool> onAC,
                           std::optional<int> minutes) {
            return expected("pmset", [=](BatSourceReading& r) {
                r.present = present;
                r.level = level;
                r.charging = charging;
                r.onAC = onAC;
                r.minutes = minutes;
            });
        };
        // 4:19 becomes 4 * 60 + 19 = 259 minutes.
        QTest::newRow("discharging") << QStringLiteral(
                                            "Now drawing from 'Battery Power'\n -InternalBattery-0 (id=123)\t"
                                            "85%; discharging; 4:19 remaining present: true\n")
                                     << pm(true, 85, false, false, 259);
        // 0:00 next to "charged" is no remaining time, so minutes stay unset instead of becoming
        // 0.
        QTest::newRow("charged, 0:00")
            << QStringLiteral("Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t"
                              "100%; charged; 0:00 remaining present: true\n")
            << pm(true, 100, false, true, {});
        // "not charging" contains the word "charging", so a simple search for it would wrongly
        // give true.
        QTest::newRow("AC attached, not charging")
            << QStringLiteral(
                   "Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t80%; AC attached; not "
                   "charging present: true\n")
            << pm(true, 80, false, true, {});
        QTest::newRow("charging") << QStringLiteral(
                                         "Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t"
                                         "42%; charging; 1:05 remaining present: true\n")
                                  << pm(true, 42, true, true, 65);
        // This state counts as not charging, although the ten minutes beside it are kept.
        QTest::newRow("finishing charge")
            << QStringLiteral("Now drawing from 'AC Power'\n -InternalBattery-0\t99%; finishing charge; 0:10 "
                              "remaining\n")
            << pm(true, 99, false, true, 10);
        QTest::newRow("no estimate yet")
            << QStringLiteral(
                   "Now drawing from 'Battery Power'\n -InternalBattery-0\t64%; discharging; (no estimate)\n")
            << pm(true, 64, false, false, {});
        // A complete source line without a battery entry is enough to say that there is none.
        // Charging stays unset, as there is nothing to charge.
        QTest::newRow("desktop without a battery")
            << QStringLiteral("Now drawing from 'AC Power'\n") << pm(false, {}, {}, true, {});
        QTest::newRow("empty") << QString() << expected("pmset");
        // The source name is cut off, so nothing is concluded from it: present stays unset here,
        // where the desktop row above has false.
        QTest::newRow("truncated") << QStringLiteral("Now drawing from 'Battery Po")
                                   << pm({}, {}, {}, {}, {});
        // A level above 100 is dropped while the rest of the line is still used. The hours have no
        // such limit: 999 * 60 + 59 = 59999.
        QTest::newRow("150% is no level")
            << QStringLiteral("-InternalBattery-0\t150%; discharging; 999:59 remaining")
            << pm(true, {}, false, false, 59999);
        QTest::newRow("case of remaining does not matter")
            << QStringLiteral("-InternalBattery-0 10%; discharging; 0:42 Remaining")
            << pm(true, 10, false, false, 42);
        // These are Arabic-Indic digits, which Unicode also classes as digits. Level and minutes
        // must ignore them, while the words around them are still understood.
        QTest::newRow("other digits are no digits")
            << QStringLiteral("-InternalBattery-0 \u0668\u0665%; discharging; \u0661:\u0660\u0665 remaining")
            << pm(true, {}, false, false, {});
        // Bytes that are not UTF-8 turn into replacement characters here. They may stand between
        // the fields without hiding the level or the state.
        QTest::newRow("replacement characters")
            << QString::fromUtf8(
                   "Now drawing from 'Battery Power'\n\xff\xfe -InternalBattery-0 \xc3 33%; discharging")
            << pm(true, 33, false, false, {});
    }
    void pmset() {
        QFETCH(QString, text);
        QFETCH(BatSourceReading, reading);
        COMPARE_READING(parsePmset(text), reading);
    }

    void pmsetRealWorld_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<QVariant>("minutes");
        // An invalid QVariant in the last column means that no minutes are expected.
        QTest::newRow("El Capitan, AC attached, not charging")
            << "pmset/elcapitan-ac-attached-not-charging-88pct.txt" << 88 << false << true << QVariant();
        QTest::newRow("El Capitan, discharging 2:02")
            << "pmset/elcapitan-battery-discharging-85pct-2h02.txt" << 85 << false << false << QVariant(122);
        QTest::newRow("High Sierra, charged 0:00")
            << "pmset/highsierra-ac-charged-100pct-0h00.txt" << 100 << false << true << QVariant();
        QTest::newRow("MacBook, charging 1:05")
            << "pmset/macbook-ac-charging-84pct-1h05.txt" << 84 << true << true << QVariant(65);
    }
    void pmsetRealWorld() {
        QFETCH(QString, file);
        QFETCH(int, level);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(QVariant, minutes);
        const QString text = fixture(file);
        QVERIFY(!text.isEmpty());
        const BatSourceReading r = parsePmset(text);
        QCOMPARE(r.present, true);
        QCOMPARE(r.level, level);
        QCOMPARE(r.charging, charging);
        QCOMPARE(r.onAC, onAC);
        // Turns the invalid QVariant into an empty optional, so that a missing time and a time of
        // 0 do not compare as equal.
        QCOMPARE(r.minutes, minutes.isValid() ? std::optional<int>(minutes.toInt()) : std::nullopt);
    }

    void ioreg_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<BatSourceReading>("reading");
        // Sets present before the row's own fields, because any text recognised as a battery entry
        // implies it. Rows without a recognised marker use expected() directly.
        const auto io = [](const std::function<void(BatSourceReading&)>& set) {
            return expected("ioreg", [&](BatSourceReading& r) {
                r.present = true;
                set(r);
            });
        };
        // Voltage and charging state alone do not identify a battery, so not even present is set.
        QTest::newRow("no markers") << QStringLiteral("\"Voltage\" = 12000\n\"IsCharging\" = Yes\n")
                                    << expected("ioreg");
        QTest::newRow("empty") << QString() << expected("ioreg");
        // 4000 of 5000 is 80 %. The 95 is ignored as soon as both raw values are there.
        QTest::newRow("raw capacities decide the level")
            << QStringLiteral("\"AppleRawCurrentCapacity\" = 4000\n\"AppleRawMaxCapacity\" = 5000\n"
                              "\"CurrentCapacity\" = 95\n")
            << io([](BatSourceReading& r) {
                   r.rawCurrent = 4000;
                   r.rawMax = 5000;
                   r.level = 80;
               });
        // A negative current printed as unsigned 32-bit: 4294965796 - 4294967296 = -1500 mA. The
        // power has no sign: 1.5 A * 12 V = 18 W, also while discharging.
        QTest::newRow("32-bit wrapped current")
            << QStringLiteral(
                   "+-o AppleSmartBattery\n\"InstantAmperage\" = 4294965796\n\"Voltage\" = 12000\n")
            << io([](BatSourceReading& r) {
                   r.amperageMA = -1500;
                   r.voltageMV = 12000;
                   r.chargeW = 18.0;
               });
        // The same current wrapped at 64 bits. The number does not fit a signed 64-bit integer, so
        // it has to be read as unsigned first.
        QTest::newRow("64-bit wrapped current")
            << QStringLiteral("AppleSmartBattery\n\"Amperage\" = 18446744073709550116\n\"Voltage\" = 12000\n")
            << io([](BatSourceReading& r) {
                   r.amperageMA = -1500;
                   r.voltageMV = 12000;
                   r.chargeW = 18.0;
               });
        // The instant current is preferred to the average and the raw battery voltage to the plain
        // one, so the power is 1 A * 11 V.
        QTest::newRow("signed current, instant first")
            << QStringLiteral("AppleSmartBattery\n\"Amperage\" = -900\n\"InstantAmperage\" = -1000\n"
                              "\"AppleRawBatteryVoltage\" = 11000\n\"Voltage\" = 12000\n")
            << io([](BatSourceReading& r) {
                   r.amperageMA = -1000;
                   r.voltageMV = 11000;
                   r.chargeW = 11.0;
               });
        // Large but still accepted as a current. Without a voltage no power is computed.
        QTest::newRow("40 A stays as found")
            << QStringLiteral("AppleSmartBattery\n\"InstantAmperage\" = 40000\n")
            << io([](BatSourceReading& r) { r.amperageMA = 40000; });
        // The current is dropped and takes the power with it, but the voltage is still reported.
        QTest::newRow("garbage current beyond any pack")
            << QStringLiteral("AppleSmartBattery\n\"InstantAmperage\" = 1101659111424\n\"Voltage\" = 12000\n")
            << io([](BatSourceReading& r) { r.voltageMV = 12000; });
        // The current does not fit 64 bits and the cycle count does not fit an int, so both are
        // dropped. A design capacity of 0 is kept as read, but no health is derived from it, as
        // that would divide by 0.
        QTest::newRow("digits beyond 64 bits")
            << QStringLiteral(
                   "AppleSmartBattery\n\"InstantAmperage\" = 99999999999999999999999\n"
                   "\"CycleCount\" = 99999999999\n\"DesignCapacity\" = 0\n\"AppleRawMaxCapacity\" = 5000\n")
            << io([](BatSourceReading& r) {
                   r.design = 0;
                   r.rawMax = 5000;
               });
        // Depth decides, not order: the nested voltage comes first in the text and still loses to
        // the entry's own.
        QTest::newRow("the entry's own value over a nested one")
            << QStringLiteral(
                   "AppleSmartBattery\n  \"BatteryData\" = {\"Voltage\"=11000,\"CycleCount\"=5,"
                   "\"Nested\"={\"DesignCapacity\"=1}}\n  \"Voltage\" = 12000\n  \"DesignCapacity\" = 6000\n")
            << io([](BatSourceReading& r) {
                   r.voltageMV = 12000;
                   r.cycles = 5; // only nested: taken from there
                   r.design = 6000;
               });
        // Counting the brace inside the quotes would make the following line look nested, and the
        // 8 found earlier could then win over the 7.
        QTest::newRow("quoted braces do not nest")
            << QStringLiteral(
                   "AppleSmartBattery\n\"X\" = {\"CycleCount\"=8}\n\"Description\" = \"pd { charger\"\n"
                   "\"CycleCount\" = 7\n")
            << io([](BatSourceReading& r) { r.cycles = 7; });
        // A maximum of 100 is a percentage and cannot be set against 4000 mAh. Level therefore
        // comes from CurrentCapacity, and neither rawMax nor health is reported.
        QTest::newRow("percent maximum next to mAh: no capacity")
            << QStringLiteral("AppleSmartBattery\n\"AppleRawCurrentCapacity\" = 4000\n\"MaxCapacity\" = 100\n"
                              "\"CurrentCapacity\" = 80\n\"DesignCapacity\" = 5000\n")
            << io([](BatSourceReading& r) {
                   r.rawCurrent = 4000;
                   r.level = 80;
                   r.design = 5000;
               });
        // 4761 / 5889 is 80.8 % and 5889 / 6559 is 89.8 %; both are rounded to the nearest whole
        // number.
        QTest::newRow("mAh maximum")
            << QStringLiteral(
                   "\"AppleRawCurrentCapacity\" = 4761\n\"MaxCapacity\" = 5889\n\"DesignCapacity\" = 6559\n")
            << io([](BatSourceReading& r) {
                   r.rawCurrent = 4761;
                   r.rawMax = 5889;
                   r.level = 81;
                   r.design = 6559;
                   r.health = 90;
               });
        // With both values on the percent scale the division still works: 71 of 100 is 71 %.
        QTest::newRow("percent maximum alone")
            << QStringLiteral("\"MaxCapacity\" = 100\n\"CurrentCapacity\" = 71\n")
            << io([](BatSourceReading& r) {
                   r.rawMax = 100;
                   r.level = 71;
               });
        QTest::newRow("Intel era: both capacities in mAh")
            << QStringLiteral("\"MaxCapacity\" = 5889\n\"CurrentCapacity\" = 4761\n")
            << io([](BatSourceReading& r) {
                   r.rawMax = 5889;
                   r.level = 81;
               });
        // 50 would pass as a percentage, but the maximum of 5000 shows that it is mAh, so the
        // level is 1 % and not 50 %.
        QTest::newRow("Intel era, nearly empty: a small mAh figure is no percentage")
            << QStringLiteral("\"MaxCapacity\" = 5000\n\"CurrentCapacity\" = 50\n")
            << io([](BatSourceReading& r) {
                   r.rawMax = 5000;
                   r.level = 1;
               });
        // There is no maximum to divide by and 4761 cannot be a percentage, so only the battery's
        // presence is known.
        QTest::newRow("current capacity in mAh is no level")
            << QStringLiteral("\"CurrentCapacity\" = 4761\n") << io([](BatSourceReading&) {});
        // Charging implies AC, even against ExternalConnected. 65535 is not accepted as a time, so
        // the next source, 90, is used; the time to empty plays no part while charging.
        QTest::newRow("charging: AC, time to full, then time remaining")
            << QStringLiteral("AppleSmartBattery\n\"IsCharging\" = Yes\n\"ExternalConnected\" = No\n"
                              "\"AvgTimeToFull\" = 65535\n\"TimeRemaining\" = 90\n\"AvgTimeToEmpty\" = 300\n")
            << io([](BatSourceReading& r) {
                   r.charging = true;
                   r.onAC = true;
                   r.minutes = 90;
               });
        QTest::newRow("Booleans as digits")
            << QStringLiteral("AppleSmartBattery\n\"IsCharging\" = 0\n\"ExternalConnected\" = 1\n")
            << io([](BatSourceReading& r) {
                   r.charging = false;
                   r.onAC = true;
               });
        // The whole value has to match. Looking at the first digit alone would read 10 as true.
        QTest::newRow("10 is no Boolean")
            << QStringLiteral("AppleSmartBattery\n\"IsCharging\" = 10\n") << io([](BatSourceReading&) {});
        // Once the entry's own No is used, the battery is discharging, and the minutes come from
        // the time to empty.
        QTest::newRow("nested Yes loses to the entry's No")
            << QStringLiteral("AppleSmartBattery\n\"Sub\" = {\"IsCharging\"=Yes}\n\"IsCharging\" = No\n"
                              "\"ExternalConnected\" = No\n\"AvgTimeToEmpty\" = 271\n")
            << io([](BatSourceReading& r) {
                   r.charging = false;
                   r.onAC = false;
                   r.minutes = 271;
               });
        // The braces are still open when the text ends, yet the nested voltage is found. No
        // current is given, so there is no power.
        QTest::newRow("truncated") << QStringLiteral("AppleSmartBattery {{{{ \"Voltage\" = 1")
                                   << io([](BatSourceReading& r) { r.voltageMV = 1; });
        // A key without a value leaves its field unset, but the entry still counts as a battery.
        QTest::newRow("truncated after the equals")
            << QStringLiteral("AppleSmartBattery\n\"AppleRawMaxCapacity\" = ")
            << io([](BatSourceReading&) {});
        // Neither the surplus closers nor the quote left open may hide the cycle count on the next
        // line.
        QTest::newRow("unbalanced closers and a stray quote")
            << QStringLiteral("AppleSmartBattery }}}) \"oops\n\"CycleCount\" = 12\n")
            << io([](BatSourceReading& r) { r.cycles = 12; });
    }
    void ioreg() {
        QFETCH(QString, text);
        QFETCH(BatSourceReading, reading);
        COMPARE_READING(parseIoreg(text), reading);
    }

    void ioregIntelFullDump() {
        const QString text =
            fixture(QStringLiteral("ioreg/macbookpro-intel-2017-full-discharging-redacted.txt"));
        QVERIFY(!text.isEmpty());
        const BatSourceReading r = parseIoreg(text);
        COMPARE_READING(r, expected("ioreg", [](BatSourceReading& w) {
                            w.present = true;
                            w.charging = false;
                            w.onAC = false;
                            w.minutes = 271;      // average time to empty (same as TimeRemaining here)
                            w.amperageMA = -1092; // instant current, a 64-bit unsigned pattern
                            w.voltageMV = 11974;
                            // Amperes times volts, about 13.08 W, positive although the current is
                            // negative.
                            w.chargeW = 1.092 * 11.974;
                            w.cycles = 155;
                            w.design = 6559;
                            w.rawMax = 5889;
                            // 5889 of 6559 mAh, rounded from 89.8 %.
                            w.health = 90;
                            w.level = 81; // 4761 of 5889 mAh: both capacities are mAh here
                        }));
    }

    void ioregAppleSiliconGrepFiltered() {
        const QString text =
            fixture(QStringLiteral("ioreg/apple-silicon-45w-charging-grep-filtered-telemetry.txt"));
        QVERIFY(!text.isEmpty());
        const BatSourceReading r = parseIoreg(text);
        COMPARE_READING(r, expected("ioreg", [](BatSourceReading& w) {
                            w.present = true;
                            w.charging = true;
                            w.onAC = true;
                            w.amperageMA = 1926;
                            w.voltageMV = 11928; // the entry's, not BatteryData's 11863
                            w.chargeW = 1.926 * 11.928;
                            w.cycles = 291;  // only inside BatteryData
                            w.design = 8400; // only inside BatteryData
                            // BatteryData's "MaxCapacity"=100 is a percentage: no rawMax, no 1 % health.
                        }));
        // Compares in hundredths of a watt: 1.926 A * 11.928 V is 22.97 W. BatteryData's lower
        // voltage would give 22.85 W, so this also catches a mix-up of the two.
        QCOMPARE(qRound(*r.chargeW * 100), 2297);
    }

    void shellCapture_data() {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("text");
        QTest::newRow("output") << true << false << QByteArray("85%\n") << QStringLiteral("85%\n");
        // The literal is split before the C because a hex escape swallows all hex digits that
        // follow it; joined, \xb0C would be one escape too large for a char.
        QTest::newRow("UTF-8 kept") << true << false
                                    << QByteArray("35 \xc2\xb0"
                                                  "C")
                                    << QStringLiteral("35 \u00b0C");
        QTest::newRow("not started") << false << false << QByteArray() << QString();
        // What was printed before the timeout is thrown away, since half an output could be parsed
        // as a complete one.
        QTest::newRow("timed out with partial output") << true << true << QByteArray("85%") << QString();
        // A single bad byte discards the whole text here, unlike in the parsers, which put up with
        // replacement characters.
        QTest::newRow("not UTF-8") << true << false << QByteArray("85\xff%") << QString();
        // The last character is cut off in the middle, and that counts as invalid UTF-8 too.
        QTest::newRow("truncated UTF-8 sequence") << true << false << QByteArray("85% \xe2\x82") << QString();
        QTest::newRow("failing exit status is not looked at")
            << true << false << QByteArray("x") << QStringLiteral("x");
    }
    void shellCapture() {
        QFETCH(bool, started);
        QFETCH(bool, timedOut);
        QFETCH(QByteArray, output);
        QFETCH(QString, text);
        FakeTools tools;
        tools.result.started = started;
        tools.result.timedOut = timedOut;
        // Every row runs with a failing exit status, so the rows that expect text show that it is
        // not taken into account.
        tools.result.exitCode = 3;
        tools.result.output = output;
        QCOMPARE(tessal::shellCapture(tools, QStringLiteral("/usr/bin/tool"), {QStringLiteral("-a")}), text);
        QCOMPARE(tools.timeoutMs, kToolTimeoutMs);
        // Pins the value itself, as the comparison above would accept any constant.
        QCOMPARE(kToolTimeoutMs, 5000);
    }

    void readersRunTheirTools() {
        FakeTools tools;
        tools.result = printed(
            "Now drawing from 'Battery Power'\n -InternalBattery-0\t85%; discharging; 4:19 remaining\n");
        // The output comes back through the parser, so the minutes check below also proves that
        // the reader passes on what the tool printed.
        const BatSourceReading pm = readBatteryPmset(tools);
        QCOMPARE(tools.path, QStringLiteral("/usr/bin/pmset"));
        QCOMPARE(tools.args, QStringList({"-g", "batt"}));
        QCOMPARE(pm.minutes, 259);

        tools.result = printed("+-o AppleSmartBattery\n  {\n    \"CycleCount\" = 155\n  }\n");
        const BatSourceReading io = readBatteryIoreg(tools);
        QCOMPARE(tools.path, QStringLiteral("/usr/sbin/ioreg"));
        // The exact arguments matter, because they select the battery entry whose name the parser
        // looks for.
        QCOMPARE(tools.args, QStringList({"-rn", "AppleSmartBattery", "-c", "AppleSmartBattery"}));
        QCOMPARE(io.cycles, 155);

        // A default result stands for a tool that did not start. The reader then returns a reading
        // with nothing but its source name, the same as for empty text.
        tools.result = platform::ToolResult{}; // not installed
        COMPARE_READING(readBatteryPmset(tools), expected("pmset"));
        COMPARE_READING(readBatteryIoreg(tools), expected("ioreg"));
    }
};

QTEST_GUILESS_MAIN(TestTextReaders)
#include "tst_textreaders.moc"
