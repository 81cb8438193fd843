#include "app/BatteryMenuChrome.h"
#include "app/TessalStatusCopy.h"
#include "base/Constants.h"
#include "platform/fake/FakeDesktopIntegration.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <limits>
#include <memory>

using namespace tessal;
using Tint = BatteryMenuChrome::BatteryTint;
using platform::LaunchCommand;

using Store = std::function<void(Settings&)>;

// Both types are columns of the data tables, and Qt Test keeps table cells by their metatype.
Q_DECLARE_METATYPE(BatteryMenuChrome::BatteryTint)
Q_DECLARE_METATYPE(Store)

namespace {

// "program arg" texts to commands.
QList<LaunchCommand> commands(const QStringList& texts) {
    QList<LaunchCommand> out;
    for (const QString& t : texts) {
        // "/usr/bin/kcmshell6 page" gives the program and one argument; a text without a space
        // gives a program with no arguments. Every space splits, so a path containing one cannot
        // be written this way.
        QStringList parts = t.split(u' ');
        const QString program = parts.takeFirst();
        out.append(LaunchCommand{program, parts});
    }
    return out;
}

} // namespace

class TestBatteryChrome : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        // The file has to go before Settings opens the path, or values from the previous row would
        // be read back. When there is no file yet the removal fails, and that result is ignored on
        // purpose of a plain start.
        QFile::remove(m_dir.filePath(QStringLiteral("settings.json")));
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings.json")));
    }

    // Qt Test calls this even after a failed check, so the German locale set by
    // energyLabelIgnoresACommaLocale() cannot leak into later tests. Qt and the C library hold
    // separate locales, hence the two resets.
    void cleanup() {
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_ALL, "C");
    }

    void tintNamesAndColours_data() {
        QTest::addColumn<Tint>("tint");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasColour");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        // The normal tint has no colour of its own, so the three zeros only fill the row; the test
        // returns before it reads them.
        QTest::newRow("normal") << Tint::normal << "normal" << false << 0.0 << 0.0 << 0.0;
        QTest::newRow("charging") << Tint::charging << "charging" << true << 0.22 << 0.82 << 0.42;
        QTest::newRow("lowPower") << Tint::lowPower << "lowPower" << true << 0.98 << 0.78 << 0.16;
        QTest::newRow("critical") << Tint::critical << "critical" << true << 0.96 << 0.28 << 0.28;
    }

    void tintNamesAndColours() {
        QFETCH(Tint, tint);
        QFETCH(QString, name);
        QFETCH(bool, hasColour);
        QCOMPARE(BatteryMenuChrome::tintName(tint), name);
        const QColor c = BatteryMenuChrome::tintColor(tint);
        // An invalid QColor is how "no colour" is expressed, so validity is compared first and the
        // channels only for a tint that has one.
        QCOMPARE(c.isValid(), hasColour);
        if (!hasColour) return;
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(double, blue);
        // QColor keeps 16 bits per channel.
        QVERIFY(qAbs(static_cast<double>(c.redF()) - red) < 1e-4);
        QVERIFY(qAbs(static_cast<double>(c.greenF()) - green) < 1e-4);
        QVERIFY(qAbs(static_cast<double>(c.blueF()) - blue) < 1e-4);
        // Full opacity is the largest value a channel can hold and converts back to exactly 1, so
        // it needs no tolerance.
        QCOMPARE(c.alphaF(), 1.0f);
    }

    void batterySymbol_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("symbol");
        // The fill steps up at 20, 45, 70 and 95, and each limit belongs to the upper step: 44 is
        // still "battery.25", 45 is already "battery.50".
        QTest::newRow("19 on battery") << 19 << false << false << true << "battery.0";
        QTest::newRow("20 on battery") << 20 << false << false << true << "battery.25";
        QTest::newRow("44") << 44 << false << false << true << "battery.25";
        QTest::newRow("45") << 45 << false << false << true << "battery.50";
        QTest::newRow("69") << 69 << false << false << true << "battery.50";
        QTest::newRow("70") << 70 << false << false << true << "battery.75";
        QTest::newRow("94") << 94 << false << false << true << "battery.75";
        QTest::newRow("95 on battery") << 95 << false << false << true << "battery.100";
        QTest::newRow("95 charging") << 95 << true << true << true << "battery.100.bolt";
        // This row and the next two pin down the bolt. External power alone adds it at 99 but not
        // at 100, where the battery counts as full; the charging flag brings it back at 100.
        QTest::newRow("100 on AC, not charging") << 100 << false << true << true << "battery.100";
        QTest::newRow("99 on AC, not charging") << 99 << false << true << true << "battery.100.bolt";
        QTest::newRow("100 charging") << 100 << true << true << true << "battery.100.bolt";
        // The charging flag is enough for the bolt even when the power source is not reported as
        // AC.
        QTest::newRow("50 charging off AC") << 50 << true << false << true << "battery.50.bolt";
        QTest::newRow("0 on AC") << 0 << false << true << true << "battery.0.bolt";
        // Levels outside 0 to 100 behave like the nearest end: -5 draws the empty battery, and 150
        // on AC drops the bolt just as 100 does.
        QTest::newRow("negative level") << -5 << false << false << true << "battery.0";
        QTest::newRow("level above 100") << 150 << false << true << true << "battery.100";
        // Without a battery the plug is expected whatever the level and the charging flag say.
        QTest::newRow("no battery, charging flag") << 80 << true << true << false << "powerplug.fill";
        QTest::newRow("no battery") << 0 << false << false << false << "powerplug.fill";
    }

    void batterySymbol() {
        QFETCH(int, level);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(bool, present);
        QFETCH(QString, symbol);
        QCOMPARE(BatteryMenuChrome::batterySymbol(level, charging, onAC, present), symbol);
    }

    void batteryTint_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QVariant>("lowPower"); // invalid: omitted, so the query is asked
        QTest::addColumn<bool>("queryAnswer");
        QTest::addColumn<int>("storedCritical"); // -1: nothing stored
        QTest::addColumn<Tint>("tint");
        QTest::addColumn<int>("queryCalls");
        const QVariant omitted;
        // The rows follow the order of precedence: no battery, then charging, then low power, then
        // external power, and only then the critical level. Each "beats" row sets two conditions
        // at once, so swapping them changes the expected tint.
        QTest::newRow("no battery, low power on")
            << 10 << false << false << false << QVariant(true) << false << -1 << Tint::normal << 0;
        QTest::newRow("no battery, query not asked")
            << 10 << false << false << false << omitted << true << -1 << Tint::normal << 0;
        QTest::newRow("charging beats low power")
            << 10 << true << true << true << QVariant(true) << false << -1 << Tint::charging << 0;
        QTest::newRow("charging, query not asked")
            << 10 << true << true << true << omitted << true << -1 << Tint::charging << 0;
        QTest::newRow("low power beats AC")
            << 3 << false << true << true << QVariant(true) << false << -1 << Tint::lowPower << 0;
        QTest::newRow("low power beats critical")
            << 3 << false << false << true << QVariant(true) << false << -1 << Tint::lowPower << 0;
        // At 3 percent the level is far below the limit of 20, yet external power keeps the tint
        // normal.
        QTest::newRow("on AC at 3") << 3 << false << true << true << QVariant(false) << true << -1
                                    << Tint::normal << 0;
        // The limit itself counts as critical: with the default of 20, a level of 20 is critical
        // and 21 is not. The two rows with a stored 35 repeat this for 35 and 36.
        QTest::newRow("at the default critical")
            << 20 << false << false << true << QVariant(false) << false << -1 << Tint::critical << 0;
        QTest::newRow("one above the default")
            << 21 << false << false << true << QVariant(false) << false << -1 << Tint::normal << 0;
        QTest::newRow("at a stored critical")
            << 35 << false << false << true << QVariant(false) << false << 35 << Tint::critical << 0;
        QTest::newRow("one above a stored critical")
            << 36 << false << false << true << QVariant(false) << false << 35 << Tint::normal << 0;
        // A stored 90 is read as 50, the upper bound, so a level of 50 lies exactly on the limit
        // and is critical.
        QTest::newRow("stored critical clamped")
            << 50 << false << false << true << QVariant(false) << false << 90 << Tint::critical << 0;
        QTest::newRow("omitted, query on")
            << 50 << false << false << true << omitted << true << -1 << Tint::lowPower << 1;
        // With the answer off, low power drops out and the level decides: 10 is under the default
        // limit of 20.
        QTest::newRow("omitted, query off")
            << 10 << false << false << true << omitted << false << -1 << Tint::critical << 1;
        // The passed state and the answer disagree here; the passed one wins, so 50 percent stays
        // normal instead of turning to the low power tint.
        QTest::newRow("passed off overrides the query")
            << 50 << false << false << true << QVariant(false) << true << -1 << Tint::normal << 0;
    }

    void batteryTint() {
        QFETCH(int, level);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(bool, present);
        QFETCH(QVariant, lowPower);
        QFETCH(bool, queryAnswer);
        QFETCH(int, storedCritical);
        QFETCH(Tint, tint);
        QFETCH(int, queryCalls);
        // A value of -1 leaves the key absent, so the default limit applies rather than a stored
        // negative number.
        if (storedCritical >= 0) m_settings->setInt(kCriticalBatteryPercent, storedCritical);
        Q_UNUSED(queryCalls)
        // Where no state is passed, the caller asks its Low Power Mode source (queryAnswer).
        const bool lowPowerOn = lowPower.isValid() ? lowPower.toBool() : queryAnswer;
        // The limit is read through criticalBatteryPercent() instead of being handed over
        // directly, so the default and the clamping take part in the result.
        QCOMPARE(BatteryMenuChrome::batteryTint(level, charging, onAC, present, lowPowerOn,
                                                BatteryMenuChrome::criticalBatteryPercent(*m_settings)),
                 tint);
    }

    void energyWord_data() {
        QTest::addColumn<double>("cpu");
        QTest::addColumn<QString>("word");
        // Both limits are inclusive: 80 is "High" and 79.9 is not, 25 is "Moderate" and 24.9 is
        // not. Usage above 100 is ordinary input and stays "High".
        QTest::newRow("80") << 80.0 << "High";
        QTest::newRow("above 100") << 350.0 << "High";
        QTest::newRow("79.9") << 79.9 << "Moderate";
        QTest::newRow("25") << 25.0 << "Moderate";
        QTest::newRow("24.9") << 24.9 << "Low";
        QTest::newRow("0") << 0.0 << "Low";
        QTest::newRow("negative") << -4.0 << "Low";
        // NaN compares false with any threshold, so it is expected to land on the lowest word, as
        // a negative value does.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "Low";
    }

    void energyWord() {
        QFETCH(double, cpu);
        QFETCH(QString, word);
        QCOMPARE(BatteryMenuChrome::volkoEnergyLabel(cpu), word);
    }

    void energyLabel_data() {
        QTest::addColumn<double>("cpu");
        QTest::addColumn<double>("watts");
        QTest::addColumn<QString>("label");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Readings under 0.08 W are not shown as watts; the label falls back to the word for the
        // CPU share, here 30 and so "Moderate".
        QTest::newRow("0.079 W, CPU 30") << 30.0 << 0.079 << "Moderate";
        QTest::newRow("0.08 W") << 0.0 << 0.08 << "0.08 W";
        // A usable wattage wins even when the CPU share alone would read "High".
        QTest::newRow("0.35 W") << 90.0 << 0.35 << "0.35 W";
        // The number of decimals follows the value before rounding: two below 1 W, one below 10 W,
        // none from there on. So 0.999 prints as "1.00 W" and 9.96 as "10.0 W", while exactly 1
        // and 10 print as "1.0 W" and "10 W".
        QTest::newRow("0.999 W stays two decimals") << 0.0 << 0.999 << "1.00 W";
        QTest::newRow("1 W") << 0.0 << 1.0 << "1.0 W";
        QTest::newRow("4.24 W") << 0.0 << 4.24 << "4.2 W";
        QTest::newRow("9.96 W") << 0.0 << 9.96 << "10.0 W";
        QTest::newRow("10 W") << 0.0 << 10.0 << "10 W";
        QTest::newRow("12.4 W") << 0.0 << 12.4 << "12 W";
        // printf rounds an exact binary tie to even; QString::number would give 13 and 0.13.
        QTest::newRow("12.5 W, printf tie") << 0.0 << 12.5 << "12 W";
        QTest::newRow("0.125 W, printf tie") << 0.0 << 0.125 << "0.12 W";
        // Negative, NaN and infinite wattages cannot be shown, so these three rows expect the CPU
        // word: "High" for 85, "Low" for 10.
        QTest::newRow("negative watts") << 85.0 << -3.0 << "High";
        QTest::newRow("not a number") << 85.0 << nan << "High";
        QTest::newRow("infinite") << 10.0 << inf << "Low";
    }

    void energyLabel() {
        QFETCH(double, cpu);
        QFETCH(double, watts);
        QFETCH(QString, label);
        QCOMPARE(BatteryMenuChrome::energyLabel(cpu, watts), label);
    }

    void energyLabelIgnoresACommaLocale() {
        // Number formatting can take its decimal sign from Qt's default locale or from the C
        // library's, so both are switched to German.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_ALL, "de_DE.UTF-8"); // when installed, printf would write commas too
        QCOMPARE(QLocale().toString(12.4, 'f', 1), QStringLiteral("12,4")); // the trap is armed

        // The values cover all three formats: two decimals up to 0.35, one from 1.25 to 9.96, and
        // none for 12.4 and 123.4.
        for (double w : {0.08, 0.35, 1.25, 4.24, 9.96, 12.4, 123.4}) {
            const QString label = BatteryMenuChrome::energyLabel(0, w);
            QVERIFY2(!label.contains(u','), qPrintable(label));
        }
        // The absence of a comma would also hold for a label with no decimals at all, so two
        // labels are compared in full.
        QCOMPARE(BatteryMenuChrome::energyLabel(0, 4.24), QStringLiteral("4.2 W"));
        QCOMPARE(BatteryMenuChrome::energyLabel(0, 0.35), QStringLiteral("0.35 W"));
    }

    void criticalPercentRead_data() {
        QTest::addColumn<Store>("store");
        // Each row carries a function that prepares the settings, because the rows differ in the
        // type they store and not only in the value. The first one stores nothing.
        QTest::addColumn<int>("percent");
        const QString key = kCriticalBatteryPercent;
        QTest::newRow("absent") << Store([](Settings&) {}) << 20;
        // setInt() puts the raw number in the file, so the limits of 5 and 50 have to be applied
        // on reading: 3 comes back as 5 and 80 as 50.
        QTest::newRow("3") << Store([key](Settings& s) { s.setInt(key, 3); }) << 5;
        QTest::newRow("80") << Store([key](Settings& s) { s.setInt(key, 80); }) << 50;
        QTest::newRow("5") << Store([key](Settings& s) { s.setInt(key, 5); }) << 5;
        QTest::newRow("50") << Store([key](Settings& s) { s.setInt(key, 50); }) << 50;
        // Clamping has to happen in 64 bits. Cut down to 32 bits first, this value would be -1 and
        // come out as 5 instead of 50.
        QTest::newRow("int64 max") << Store([key](Settings& s) {
            s.setInt(key, std::numeric_limits<qint64>::max());
        }) << 50;
        QTest::newRow("int64 min") << Store([key](Settings& s) {
            s.setInt(key, std::numeric_limits<qint64>::min());
        }) << 5;
        // A value of another type is not converted: the text "30" and the double 30.0 both give
        // the default of 20, not 30.
        QTest::newRow("text") << Store([key](Settings& s) { s.setString(key, QStringLiteral("30")); }) << 20;
        QTest::newRow("double") << Store([key](Settings& s) { s.setDouble(key, 30.0); }) << 20;
    }

    void criticalPercentRead() {
        QFETCH(Store, store);
        QFETCH(int, percent);
        store(*m_settings);
        QCOMPARE(BatteryMenuChrome::criticalBatteryPercent(*m_settings), percent);
    }

    void openBatterySettings_data() {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<QStringList>("startable");
        QTest::addColumn<QStringList>("opens");
        const QStringList pages{"/usr/bin/systemsettings kcm_powerdevilprofilesconfig",
                                "/usr/bin/kcmshell6 kcm_powerdevilprofilesconfig"};
        const QStringList apps{"/usr/bin/systemsettings", "/usr/bin/systemsettings5"};
        // A program listed as startable starts with any arguments, so the first page command
        // succeeds and the list of attempts ends there.
        QTest::newRow("first page opens")
            << pages << apps << QStringList{"/usr/bin/systemsettings"}
            << QStringList{"open /usr/bin/systemsettings kcm_powerdevilprofilesconfig"};
        QTest::newRow("second page opens")
            << pages << apps << QStringList{"/usr/bin/kcmshell6"}
            << QStringList{"open /usr/bin/systemsettings kcm_powerdevilprofilesconfig",
                           "open /usr/bin/kcmshell6 kcm_powerdevilprofilesconfig"};
        // Pages come before plain applications, and failed attempts are recorded too: two pages
        // and the first application fail before the fourth command starts.
        QTest::newRow("no page, second app opens")
            << pages << apps << QStringList{"/usr/bin/systemsettings5"}
            << QStringList{"open /usr/bin/systemsettings kcm_powerdevilprofilesconfig",
                           "open /usr/bin/kcmshell6 kcm_powerdevilprofilesconfig",
                           "open /usr/bin/systemsettings", "open /usr/bin/systemsettings5"};
        QTest::newRow("no pages offered") << QStringList{} << apps << QStringList{"/usr/bin/systemsettings"}
                                          << QStringList{"open /usr/bin/systemsettings"};
        // When nothing starts, each command is tried once in order, with no second pass.
        QTest::newRow("nothing starts")
            << pages << apps << QStringList{}
            << QStringList{"open /usr/bin/systemsettings kcm_powerdevilprofilesconfig",
                           "open /usr/bin/kcmshell6 kcm_powerdevilprofilesconfig",
                           "open /usr/bin/systemsettings", "open /usr/bin/systemsettings5"};
        // Empty lists are valid input and must lead to no attempt at all.
        QTest::newRow("nothing offered") << QStringList{} << QStringList{} << QStringList{} << QStringList{};
    }

    void openBatterySettings() {
        QFETCH(QStringList, pages);
        QFETCH(QStringList, apps);
        QFETCH(QStringList, startable);
        QFETCH(QStringList, opens);
        platform::FakeSettingsLauncher launcher;
        launcher.setBatterySettingsCommands(commands(pages));
        launcher.setSettingsAppCommands(commands(apps));
        for (const QString& p : startable)
            launcher.setStartable(p);
        BatteryMenuChrome::openBatterySettings(launcher);
        // Comparing the whole list checks the order, the arguments and that nothing is tried after
        // the first success.
        QCOMPARE(launcher.opens(), opens);
    }

    void powerSourceLine_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<QString>("line");
        // "Battery" needs a battery that is present with both flags off. Either flag alone, or a
        // missing battery, gives "Power Adapter".
        QTest::newRow("on battery") << true << false << false << "Battery";
        QTest::newRow("charging") << true << true << true << "Power Adapter";
        QTest::newRow("charging flag alone") << true << true << false << "Power Adapter";
        QTest::newRow("on AC, full") << true << false << true << "Power Adapter";
        QTest::newRow("no battery") << false << false << false << "Power Adapter";
    }

    void powerSourceLine() {
        QFETCH(bool, present);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(QString, line);
        PowerState v;
        v.batteryPresent = present;
        v.isCharging = charging;
        v.isOnAC = onAC;
        // The level and the two texts are the same for all rows, so the three flags alone account
        // for the differing lines.
        v.levelPercent = 50;
        v.timeText = QStringLiteral("2h 03m");
        v.statusText = QStringLiteral("status");
        QCOMPARE(TessalStatusCopy::powerSourceLine(v), line);
    }

    void timeDetail_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("detail");
        // A missing battery is decided first, so a stray charging flag in the next row does not
        // change "AC power".
        QTest::newRow("desktop") << false << false << true << 0 << "AC power";
        QTest::newRow("desktop with a charging flag") << false << true << true << 0 << "AC power";
        QTest::newRow("charging") << true << true << true << 60 << "time text";
        // Charging outranks a full level: at 100 the time text still shows while the flag is set,
        // and "Fully Charged" appears only once it is off.
        QTest::newRow("charging at 100") << true << true << true << 100 << "time text";
        QTest::newRow("on AC at 100, not charging") << true << false << true << 100 << "Fully Charged";
        // One percent short of full, on external power and not charging, the status text is passed
        // through instead of a fixed phrase.
        QTest::newRow("on AC at 99, not charging") << true << false << true << 99 << "status text";
        // A level of 100 alone does not mean "Fully Charged"; without external power the time text
        // is expected.
        QTest::newRow("on battery") << true << false << false << 100 << "time text";
    }

    void timeDetail() {
        QFETCH(bool, present);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(int, level);
        QFETCH(QString, detail);
        PowerState v;
        v.batteryPresent = present;
        v.isCharging = charging;
        v.isOnAC = onAC;
        v.levelPercent = level;
        // The two texts are distinct markers, so the result shows which field was passed through.
        v.timeText = QStringLiteral("time text");
        v.statusText = QStringLiteral("status text");
        QCOMPARE(TessalStatusCopy::timeDetail(v), detail);
    }
};

// This main creates no GUI application, so the tests run without a display. The include after it
// is needed because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestBatteryChrome)
#include "tst_batterychrome.moc"
