/*
 * Checks how stored settings turn into usable values, where the data folder lands and how keys are
 * spelled. Most tests are tables whose rows carry a Writer that puts one value into a Settings
 * file, and for the numeric ones also a Reader that fetches it back through the accessor under
 * test. A row thus covers absent, wrongly typed and out-of-range input with the same test body.
 * The folder tests depend on initTestCase having set XDG_DATA_HOME first.
 */
#include "base/Constants.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>
#include <vector>

using namespace tessal;

namespace {

using Writer = std::function<void(Settings&)>;
using Reader = std::function<double(const Settings&)>;

// The lambda runs later, in the test body, so it captures by value. QLatin1String is only a view,
// so the characters behind the key must outlive the data row; the key constants do.
Writer storeInt(QLatin1String key, qint64 v) {
    return [key, v](Settings& s) { s.setInt(key, v); };
}
Writer storeDouble(QLatin1String key, double v) {
    return [key, v](Settings& s) { s.setDouble(key, v); };
}
// Captures the bare pointer and converts it only when the writer runs, so v must be a string
// literal or otherwise live as long as the row.
Writer storeString(QLatin1String key, const char* v) {
    return [key, v](Settings& s) { s.setString(key, QString::fromUtf8(v)); };
}
Writer storeBool(QLatin1String key, bool v) {
    return [key, v](Settings& s) { s.setBool(key, v); };
}
// Stands in the "absent" rows: the key stays unset and the reader has to supply its default.
const Writer kNothing = [](Settings&) {};

} // namespace

// QTest::addColumn and QFETCH pass values through QMetaType, which must know these std::function
// types. The macro specialises a Qt template, so it has to stay outside the anonymous namespace.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Reader)

class TestConstants : public QObject {
    Q_OBJECT
private:
    // Shared by all tests of the class, so tests that keep files here use different names. Tests
    // that need an empty start per row make their own QTemporaryDir.
    QTemporaryDir m_dir;
    QString m_dataHome;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Point the data folder somewhere that does not exist yet.
        m_dataHome = m_dir.filePath(QStringLiteral("home/.local/share"));
        // QtTest runs initTestCase once before the first test, so the variable is in place before
        // userDataRoot is asked for.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
    }

    // Four levels are missing at the start: home, .local, share and Tessal. The first check guards
    // the precondition: a test placed earlier that creates "home" would make this one prove
    // nothing.
    void supportDirIsCreatedWithItsParents() {
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("home"))));
        QCOMPARE(userDataRoot(), m_dataHome);
        const QString expected = m_dataHome + QStringLiteral("/Tessal");
        QCOMPARE(supportDir(userDataRoot()), expected);
        QVERIFY(QFileInfo(expected).isDir());
    }

    // A plain file stands where the parent folder should be, so creating the folder fails even for
    // root, which a permission-based setup would not ensure. The path still has to come back
    // unchanged, which means callers can't take a returned path as proof that the folder exists.
    void supportDirThatCannotBeCreatedIsStillReturned() {
        QFile blocker(m_dir.filePath(QStringLiteral("plainfile")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString dir = supportDir(blocker.fileName());
        QCOMPARE(dir, blocker.fileName() + QStringLiteral("/Tessal"));
        QVERIFY(!QFileInfo::exists(dir));
    }

    void displayModeReadsOnlyExactWatts_data() {
        QTest::addColumn<Writer>("write");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << kNothing << int(MenuBarDisplayMode::percent);
        QTest::newRow("percent") << storeString(kMenuBarDisplayMode, "percent")
                                 << int(MenuBarDisplayMode::percent);
        QTest::newRow("watts") << storeString(kMenuBarDisplayMode, "watts") << int(MenuBarDisplayMode::watts);
        QTest::newRow("other case") << storeString(kMenuBarDisplayMode, "Watts")
                                    << int(MenuBarDisplayMode::percent);
        QTest::newRow("padded") << storeString(kMenuBarDisplayMode, "watts ")
                                << int(MenuBarDisplayMode::percent);
        QTest::newRow("empty") << storeString(kMenuBarDisplayMode, "") << int(MenuBarDisplayMode::percent);
        // Values of another type fall back to percent like unknown text does; neither 1 nor true
        // is taken as "the second mode".
        QTest::newRow("number") << storeInt(kMenuBarDisplayMode, 1) << int(MenuBarDisplayMode::percent);
        QTest::newRow("bool") << storeBool(kMenuBarDisplayMode, true) << int(MenuBarDisplayMode::percent);
    }

    void displayModeReadsOnlyExactWatts() {
        QFETCH(Writer, write);
        QFETCH(int, expected);
        Settings s(m_dir.filePath(QStringLiteral("mode.json")));
        // The rows share mode.json in m_dir, so the value of the row before would still be stored.
        // Without the removal the "absent" row would only pass thanks to being first.
        s.remove(kMenuBarDisplayMode);
        write(s);
        QCOMPARE(int(MenuBarDisplayMode::current(s)), expected);
    }

    void displayModeSetStoresEveryTime() {
        Settings s(m_dir.filePath(QStringLiteral("set.json")));
        MenuBarDisplayMode::set(MenuBarDisplayMode::watts, s);
        QCOMPARE(s.stringValue(kMenuBarDisplayMode), QStringLiteral("watts"));
        // Percent is also what an absent key reads as, so current() couldn't tell a stored percent
        // from a missing one. The stored text is compared instead.
        MenuBarDisplayMode::set(MenuBarDisplayMode::percent, s);
        MenuBarDisplayMode::set(MenuBarDisplayMode::percent, s);
        QCOMPARE(s.stringValue(kMenuBarDisplayMode), QStringLiteral("percent"));

        // A value of another type is replaced by the text.
        s.setInt(kMenuBarDisplayMode, 1);
        MenuBarDisplayMode::set(MenuBarDisplayMode::watts, s);
        // The type is checked as well as the value, because the key held an int just before and
        // readers accept only text.
        QCOMPARE(s.rawType(kMenuBarDisplayMode), QStringLiteral("string"));
        QCOMPARE(MenuBarDisplayMode::current(s), MenuBarDisplayMode::watts);
    }

    void chromeStyleReadsOnlyExactOriginal_data() {
        QTest::addColumn<Writer>("write");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << kNothing << int(MenuChromeStyle::newer);
        QTest::newRow("original") << storeString(kMenuChromeStyle, "original")
                                  << int(MenuChromeStyle::original);
        QTest::newRow("newer") << storeString(kMenuChromeStyle, "newer") << int(MenuChromeStyle::newer);
        QTest::newRow("other case") << storeString(kMenuChromeStyle, "Original")
                                    << int(MenuChromeStyle::newer);
        QTest::newRow("number") << storeDouble(kMenuChromeStyle, 1.0) << int(MenuChromeStyle::newer);
    }

    void chromeStyleReadsOnlyExactOriginal() {
        QFETCH(Writer, write);
        QFETCH(int, expected);
        Settings s(m_dir.filePath(QStringLiteral("chrome.json")));
        // As with the display mode, the rows share one file and each must start without the key.
        s.remove(kMenuChromeStyle);
        write(s);
        QCOMPARE(int(MenuChromeStyle::current(s)), expected);
    }

    void rawValuesRoundTrip() {
        for (auto m : {MenuBarDisplayMode::percent, MenuBarDisplayMode::watts})
            QCOMPARE(MenuBarDisplayMode::fromRawValue(MenuBarDisplayMode::rawValue(m)), m);
        for (auto c : {MenuChromeStyle::newer, MenuChromeStyle::original})
            QCOMPARE(MenuChromeStyle::fromRawValue(MenuChromeStyle::rawValue(c)), c);
        // Each string goes to both parsers, so none may match either enum. They cover a missing
        // value, wrong case, a shortened name and a trailing newline, which a parser that trims
        // would let through.
        for (const char* bad : {"", "Percent", "watt", "NEWER", "original\n"}) {
            QVERIFY(!MenuBarDisplayMode::fromRawValue(QString::fromUtf8(bad)));
            QVERIFY(!MenuChromeStyle::fromRawValue(QString::fromUtf8(bad)));
        }
    }

    // Two rules meet in this table. A value of the right type outside the range moves to the
    // nearest bound, as 80 becomes 50 for the critical percentage; a missing value or one of
    // another type gives the default, as the text "30" gives 20 and not 30. Retention departs from
    // the first rule at its lower end.
    void numericSettingsClampAndFallBack_data() {
        QTest::addColumn<Writer>("write");
        QTest::addColumn<Reader>("read");
        QTest::addColumn<double>("expected");
        const qint64 maxI = std::numeric_limits<qint64>::max();
        const qint64 minI = std::numeric_limits<qint64>::min();

        const Reader critical = [](const Settings& s) { return double(criticalBatteryPercentSetting(s)); };
        QTest::newRow("critical absent") << kNothing << critical << 20.0;
        QTest::newRow("critical 3") << storeInt(kCriticalBatteryPercent, 3) << critical << 5.0;
        QTest::newRow("critical 5") << storeInt(kCriticalBatteryPercent, 5) << critical << 5.0;
        QTest::newRow("critical 33") << storeInt(kCriticalBatteryPercent, 33) << critical << 33.0;
        QTest::newRow("critical 80") << storeInt(kCriticalBatteryPercent, 80) << critical << 50.0;
        QTest::newRow("critical max") << storeInt(kCriticalBatteryPercent, maxI) << critical << 50.0;
        QTest::newRow("critical min") << storeInt(kCriticalBatteryPercent, minI) << critical << 5.0;
        // Cut to 32 bits this number would be 10, which lies within 5 to 50 and would be returned
        // as it is. Expecting 50 shows that clamping happens on the full 64-bit value.
        QTest::newRow("critical 2^32+10")
            << storeInt(kCriticalBatteryPercent, (qint64(1) << 32) + 10) << critical << 50.0;
        QTest::newRow("critical text") << storeString(kCriticalBatteryPercent, "30") << critical << 20.0;
        QTest::newRow("critical double") << storeDouble(kCriticalBatteryPercent, 30.0) << critical << 20.0;

        const Reader drop = [](const Settings& s) { return double(drainAlertsDropPercentSetting(s)); };
        QTest::newRow("drop absent") << kNothing << drop << 5.0;
        QTest::newRow("drop 1") << storeInt(kDrainAlertsDropPercent, 1) << drop << 2.0;
        QTest::newRow("drop 50") << storeInt(kDrainAlertsDropPercent, 50) << drop << 30.0;
        QTest::newRow("drop bool") << storeBool(kDrainAlertsDropPercent, true) << drop << 5.0;

        const Reader window = [](const Settings& s) { return double(drainAlertsWindowMinutesSetting(s)); };
        QTest::newRow("window absent") << kNothing << window << 15.0;
        QTest::newRow("window 3") << storeInt(kDrainAlertsWindowMinutes, 3) << window << 5.0;
        QTest::newRow("window 90") << storeInt(kDrainAlertsWindowMinutes, 90) << window << 60.0;
        QTest::newRow("window 20") << storeInt(kDrainAlertsWindowMinutes, 20) << window << 20.0;

        const Reader retention = [](const Settings& s) { return double(retentionDaysSetting(s)); };
        QTest::newRow("retention absent") << kNothing << retention << 14.0;
        // Zero and negative values give the default of 14 days, not the lower bound of 1. Clamping
        // them to 1 would shorten the retention to a single day; only the upper end is clamped, to
        // 365.
        QTest::newRow("retention 0") << storeInt(kRetentionDays, 0) << retention << 14.0;
        QTest::newRow("retention -3") << storeInt(kRetentionDays, -3) << retention << 14.0;
        QTest::newRow("retention min") << storeInt(kRetentionDays, minI) << retention << 14.0;
        QTest::newRow("retention 1") << storeInt(kRetentionDays, 1) << retention << 1.0;
        QTest::newRow("retention 365") << storeInt(kRetentionDays, 365) << retention << 365.0;
        QTest::newRow("retention 366") << storeInt(kRetentionDays, 366) << retention << 365.0;
        QTest::newRow("retention max") << storeInt(kRetentionDays, maxI) << retention << 365.0;
        QTest::newRow("retention text") << storeString(kRetentionDays, "30") << retention << 14.0;

        const Reader position = [](const Settings& s) { return menuBarPositionSetting(s); };
        QTest::newRow("position absent") << kNothing << position << 0.15;
        QTest::newRow("position 0.4") << storeDouble(kMenuBarPosition, 0.4) << position << 0.4;
        QTest::newRow("position -0.5") << storeDouble(kMenuBarPosition, -0.5) << position << 0.0;
        QTest::newRow("position 1.5") << storeDouble(kMenuBarPosition, 1.5) << position << 1.0;
        QTest::newRow("position huge") << storeDouble(kMenuBarPosition, 1e308) << position << 1.0;
        // Would be a valid position if converted, but an integer is not accepted where a double is
        // expected, so the default 0.15 applies.
        QTest::newRow("position int") << storeInt(kMenuBarPosition, 1) << position << 0.15;

        // Booleans are mapped to 1.0 and 0.0 so that they fit the table's double column.
        const Reader replace = [](const Settings& s) { return replaceSystemBatterySetting(s) ? 1.0 : 0.0; };
        QTest::newRow("replace absent") << kNothing << replace << 1.0;
        QTest::newRow("replace false") << storeBool(kReplaceSystemBattery, false) << replace << 0.0;
        // The default here is true, so text that merely spells "false" must not switch the setting
        // off.
        QTest::newRow("replace text") << storeString(kReplaceSystemBattery, "false") << replace << 1.0;

        const Reader alerts = [](const Settings& s) { return drainAlertsEnabledSetting(s) ? 1.0 : 0.0; };
        QTest::newRow("alerts absent") << kNothing << alerts << 0.0;
        QTest::newRow("alerts on") << storeBool(kDrainAlertsEnabled, true) << alerts << 1.0;
    }

    void numericSettingsClampAndFallBack() {
        QFETCH(Writer, write);
        QFETCH(Reader, read);
        QFETCH(double, expected);
        // A new folder for each row, so nothing has to be removed before the writer runs.
        QTemporaryDir dir;
        Settings s(dir.filePath(QStringLiteral("settings.json")));
        write(s);
        // QCOMPARE allows doubles a tiny relative difference, but none when 0.0 is expected, so
        // the lower bound and "off" rows are exact.
        QCOMPARE(read(s), expected);
    }

    // Here the clamp must happen on the way in: the raw stored number is checked, not what the
    // clamping reader makes of it. 51 is stored as 50, and the smallest qint64 as 5.
    void criticalPercentIsClampedWhenStored_data() {
        QTest::addColumn<qint64>("input");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("0") << qint64(0) << qint64(5);
        QTest::newRow("20") << qint64(20) << qint64(20);
        QTest::newRow("51") << qint64(51) << qint64(50);
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << qint64(5);
    }

    void criticalPercentIsClampedWhenStored() {
        QFETCH(qint64, input);
        QFETCH(qint64, stored);
        QTemporaryDir dir;
        Settings s(dir.filePath(QStringLiteral("settings.json")));
        storeCriticalBatteryPercent(input, s);
        // The reader ignores a double, as the "critical double" row shows, so a value stored under
        // another type would be lost to the default.
        QCOMPARE(s.rawType(kCriticalBatteryPercent), QStringLiteral("int"));
        QCOMPARE(s.intValue(kCriticalBatteryPercent), stored);
    }

    // The full strings are spelled out because they name entries in users' files: a changed prefix
    // or altered case would leave values already stored under the old key unread.
    void keyBuilders() {
        QCOMPARE(dashboardPrefsKey(u"density"), QStringLiteral("tessalvorn.dashboard.prefs.v1.density"));
        QCOMPARE(dashSectionKey(u"energyMode"), QStringLiteral("tessalvorn.dash.section.energyMode"));
        QCOMPARE(aiKeyKey(u"OpenRouter"), QStringLiteral("tessalvorn.ai.key.OpenRouter"));
    }
};

QTEST_GUILESS_MAIN(TestConstants)
#include "tst_constants.moc"
