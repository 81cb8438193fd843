#include "app/DisplayPrefs.h"
#include "base/Constants.h"
#include "base/Settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace tessal;

class TestDisplayPrefs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void criticalPercentWriteClampsAndAlwaysAnnounces_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << 0 << 5;
        QTest::newRow("int min") << std::numeric_limits<int>::min() << 5;
        QTest::newRow("60") << 60 << 50;
        QTest::newRow("int max") << std::numeric_limits<int>::max() << 50;
        QTest::newRow("33") << 33 << 33;
    }

    void criticalPercentWriteClampsAndAlwaysAnnounces() {
        QFETCH(int, value);
        QFETCH(int, stored);
        Settings settings(m_dir.filePath(QStringLiteral("critical-%1.json").arg(QTest::currentDataTag())));
        DisplayPrefs prefs(settings);
        QSignalSpy spy(&prefs, &DisplayPrefs::criticalPercentChanged);
        // The second write changes nothing and must still be announced.
        for (int round = 1; round <= 2; ++round) {
            prefs.setCriticalPercent(value);
            QCOMPARE(settings.type(kCriticalBatteryPercent), Settings::Type::Int);
            QCOMPARE(settings.intValue(kCriticalBatteryPercent), stored);
            QCOMPARE(prefs.criticalPercent(), stored);
            QCOMPARE(spy.count(), round);
            QCOMPARE(spy.last().at(0).toInt(), stored);
        }
    }

    void displayModeSetStoresAndAnnouncesEveryTime() {
        Settings settings(m_dir.filePath(QStringLiteral("mode.json")));
        DisplayPrefs prefs(settings);
        QList<MenuBarDisplayMode::Value> heard;
        connect(&prefs, &DisplayPrefs::displayModeChanged, this,
                [&heard](MenuBarDisplayMode::Value mode) { heard << mode; });
        prefs.setDisplayMode(MenuBarDisplayMode::watts);
        QCOMPARE(settings.stringValue(kMenuBarDisplayMode), QStringLiteral("watts"));
        QCOMPARE(prefs.displayMode(), MenuBarDisplayMode::watts);
        prefs.setDisplayMode(MenuBarDisplayMode::percent);
        prefs.setDisplayMode(MenuBarDisplayMode::percent); // unchanged, announced all the same
        QCOMPARE(settings.stringValue(kMenuBarDisplayMode), QStringLiteral("percent"));
        QCOMPARE(heard,
                 (QList<MenuBarDisplayMode::Value>{MenuBarDisplayMode::watts, MenuBarDisplayMode::percent,
                                                   MenuBarDisplayMode::percent}));
    }
};

QTEST_GUILESS_MAIN(TestDisplayPrefs)
#include "tst_displayprefs.moc"
