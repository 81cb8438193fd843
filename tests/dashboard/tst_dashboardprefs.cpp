/*
 * Tests how the dashboard preferences are read, edited, saved, reset by preset and seeded, against
 * a real settings file in a temporary directory. Test functions write raw keys through Settings,
 * build a DashboardPrefs on top, and compare its whole layout with one spelled out by layoutOf.
 * Saves are counted by spying on AppBus, since a save posts a notification there. Where
 * persistence matters, a second Settings on the same path stands in for a restart. The settings
 * object and the bus are replaced before each function and data row, so a DashboardPrefs must not
 * outlive the function that made it.
 */
#include "base/AppBus.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "dashboard/DashboardPrefs.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace tessal;
using namespace tessal::dashboard;

namespace {

using Writer = std::function<void(Settings&)>;
using Check = std::function<bool(const DashboardLayout&)>;

// Tests name keys by their suffix; the versioned prefix is spelled out literally in
// saveWritesEveryKeyAndPostsEachTime, so a changed prefix fails there.
QString k(const char* suffix) {
    return dashboardPrefsKey(QString::fromLatin1(suffix));
}

// The layout with every Bool of the table, in field order, and the three other fields.
DashboardLayout layoutOf(const char* bools, Density d, CardWidth w, double radius) {
    // The position in this array gives each letter of the string its meaning, and 'T' is on while
    // another character is off. "TTTTTTTTFFFFF" therefore switches on the first eight, up to
    // showWhyRow, and leaves the last five off. A new switch needs an entry here, a higher loop
    // bound and one more letter in each string, as a shorter string would be read past its end.
    bool DashboardLayout::*members[] = {&DashboardLayout::showFauxMenubar,  &DashboardLayout::showTessalPill,
                                        &DashboardLayout::showPackageLine,  &DashboardLayout::largePercent,
                                        &DashboardLayout::showPowerSource,  &DashboardLayout::showEnergyMode,
                                        &DashboardLayout::showAppsRow,      &DashboardLayout::showWhyRow,
                                        &DashboardLayout::showSparkline,    &DashboardLayout::showTopAppsList,
                                        &DashboardLayout::showWhyDetail,    &DashboardLayout::showHealth,
                                        &DashboardLayout::showTimeRemaining};
    DashboardLayout l;
    for (int i = 0; i < 13; ++i)
        l.*members[i] = bools[i] == 'T';
    l.density = d;
    l.width = w;
    l.cornerRadius = radius;
    return l;
}

} // namespace

// QFETCH and addColumn carry these types through Qt's meta-type system. The macro has to be used
// at global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Check)
Q_DECLARE_METATYPE(DashboardLayout)

class TestDashboardPrefs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AppBus> m_bus;

    // The result keeps using *m_settings and *m_bus when it saves later, so both must stay alive
    // as long as it does.
    std::unique_ptr<DashboardPrefs> make() { return std::make_unique<DashboardPrefs>(*m_settings, *m_bus); }

private Q_SLOTS:
    void init() {
        // Qt Test runs init() before each function and each data row; a failure here skips that
        // run.
        QVERIFY(m_dir.isValid());
        // The directory is shared by the whole class, so the file of the previous run has to go
        // before the new Settings is made. A missing file is fine, as the result of remove() is
        // ignored.
        QFile::remove(m_dir.filePath(QStringLiteral("s.json")));
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("s.json")));
        m_bus = std::make_unique<AppBus>();
    }

    void enumerations() {
        QCOMPARE(allDensities().size(), 3);
        QCOMPARE(rawValue(Density::compact), QStringLiteral("compact"));
        QCOMPARE(label(Density::roomy), QStringLiteral("Roomy"));
        QCOMPARE(rowPad(Density::comfortable), 13);
        QCOMPARE(hPad(Density::compact), 20);
        QCOMPARE(heroSize(Density::roomy), 64);
        QCOMPARE(points(CardWidth::narrow), 360);
        QCOMPARE(points(CardWidth::wide), 520);
        QCOMPARE(label(CardWidth::regular), QStringLiteral("Regular"));
        // Each raw value must lead back to the same choice, since the raw text is what gets
        // stored.
        for (Density d : allDensities())
            QCOMPARE(densityFromRaw(rawValue(d)), d);
        for (CardWidth w : allCardWidths())
            QCOMPARE(cardWidthFromRaw(rawValue(w)), w);
        // Matching is exact: a capital, a leading space or a null string gives no value, and
        // nothing is trimmed or folded to lower case.
        QVERIFY(!densityFromRaw(QStringLiteral("Compact")));
        QVERIFY(!densityFromRaw(QStringLiteral(" roomy")));
        QVERIFY(!cardWidthFromRaw(QString()));
    }

    void emptySettingsGiveInitialValuesAndWriteNothing() {
        auto prefs = make();
        QCOMPARE(prefs->layout(), layoutOf("TTTTTTTTFFFFF", Density::comfortable, CardWidth::regular, 18));
        // Initial values live in the layout alone. Building the preferences must neither store
        // them nor create the file.
        QVERIFY(m_settings->keys().isEmpty());
        QVERIFY(!QFile::exists(m_settings->filePath()));
    }

    void load_data() {
        QTest::addColumn<Writer>("write");
        QTest::addColumn<Check>("check");
        // The lambdas are wrapped in Writer and Check because the type of a streamed value must
        // equal the type of its column; a bare lambda has a type of its own.
        QTest::newRow("bool false over initial true")
            << Writer([](Settings& s) { s.setBool(k("pill"), false); })
            << Check([](const DashboardLayout& l) { return !l.showTessalPill && l.showFauxMenubar; });
        QTest::newRow("bool true over initial false")
            << Writer([](Settings& s) { s.setBool(k("health"), true); })
            << Check([](const DashboardLayout& l) { return l.showHealth; });
        // Both stored values go against the initial ones, so any conversion would show: the text
        // "false" would hide the menubar and the number 1 would show the sparkline.
        QTest::newRow("bool of another type keeps initial") << Writer([](Settings& s) {
            s.setString(k("fauxMenubar"), QStringLiteral("false"));
            s.setInt(k("sparkline"), 1);
        }) << Check([](const DashboardLayout& l) { return l.showFauxMenubar && !l.showSparkline; });
        QTest::newRow("density raw value")
            << Writer([](Settings& s) { s.setString(k("density"), QStringLiteral("roomy")); })
            << Check([](const DashboardLayout& l) { return l.density == Density::roomy; });
        // The fallback is comfortable, so a case-insensitive match would be caught as compact.
        QTest::newRow("density capitalised ignored")
            << Writer([](Settings& s) { s.setString(k("density"), QStringLiteral("Compact")); })
            << Check([](const DashboardLayout& l) { return l.density == Density::comfortable; });
        QTest::newRow("density of another type ignored")
            << Writer([](Settings& s) { s.setInt(k("density"), 0); })
            << Check([](const DashboardLayout& l) { return l.density == Density::comfortable; });
        QTest::newRow("width raw value")
            << Writer([](Settings& s) { s.setString(k("width"), QStringLiteral("wide")); })
            << Check([](const DashboardLayout& l) { return l.width == CardWidth::wide; });
        QTest::newRow("width unknown ignored")
            << Writer([](Settings& s) { s.setString(k("width"), QStringLiteral("huge")); })
            << Check([](const DashboardLayout& l) { return l.width == CardWidth::regular; });
        QTest::newRow("radius 8 kept")
            << Writer([](Settings& s) { s.setDouble(k("corner"), 8.0); })
            << Check([](const DashboardLayout& l) { return l.cornerRadius == 8.0; });
        // A radius under 8 is replaced by the initial 18, not raised to the bound: 8.0 stays 8.0
        // while 7.9 becomes 18.0.
        QTest::newRow("radius 7.9 gives 18")
            << Writer([](Settings& s) { s.setDouble(k("corner"), 7.9); })
            << Check([](const DashboardLayout& l) { return l.cornerRadius == 18.0; });
        QTest::newRow("radius negative gives 18")
            << Writer([](Settings& s) { s.setDouble(k("corner"), -30.0); })
            << Check([](const DashboardLayout& l) { return l.cornerRadius == 18.0; });
        // Numbers are more lenient than switches: a stored integer 30 is accepted as 30.0, while
        // the integer 1 for a switch is ignored.
        QTest::newRow("radius integer read as number")
            << Writer([](Settings& s) { s.setInt(k("corner"), 30); })
            << Check([](const DashboardLayout& l) { return l.cornerRadius == 30.0; });
        QTest::newRow("radius as text gives 18")
            << Writer([](Settings& s) { s.setString(k("corner"), QStringLiteral("30")); })
            << Check([](const DashboardLayout& l) { return l.cornerRadius == 18.0; });
        // One key lacks the prefix and the other has v2 in place of v1. Reading either would
        // switch the pill off.
        QTest::newRow("keys without the prefix are not read") << Writer([](Settings& s) {
            s.setBool(QStringLiteral("pill"), false);
            s.setBool(QStringLiteral("tessalvorn.dashboard.prefs.v2.pill"), false);
        }) << Check([](const DashboardLayout& l) { return l.showTessalPill; });
    }
    void load() {
        QFETCH(Writer, write);
        QFETCH(Check, check);
        // Writing comes before make(), so the new object has to take its layout from the stored
        // values, after a reload.
        write(*m_settings);
        m_settings->reload();
        QVERIFY(check(make()->layout()));
    }

    void saveWritesEveryKeyAndPostsEachTime() {
        auto prefs = make();
        QSignalSpy posts(m_bus.get(), &AppBus::notified);
        prefs->edit([](DashboardLayout& l) {
            l.showHealth = true;
            l.density = Density::compact;
            l.cornerRadius = 24.5;
        });
        QVERIFY(m_settings->keys().isEmpty()); // editing alone stores nothing
        prefs->save();
        prefs->save(); // nothing changed: still a post
        // The spy was attached before edit(), so a count of two also shows that editing posts
        // nothing.
        QCOMPARE(posts.count(), 2);
        for (const auto& args : posts)
            QCOMPARE(args.at(0).value<AppNotification>(), AppNotification::tessalDashboardPrefsChanged);

        QStringList expected = DashboardPrefs::keys();
        // Thirteen switches plus density, width and corner make 16. A save writes them all,
        // including those still at their initial value.
        QCOMPARE(expected.size(), 16);
        // First and last are checked before sorting, because they pin the order of keys(); the
        // order in which Settings lists its keys is not relied on.
        QCOMPARE(expected.first(), QStringLiteral("tessalvorn.dashboard.prefs.v1.fauxMenubar"));
        QCOMPARE(expected.last(), QStringLiteral("tessalvorn.dashboard.prefs.v1.corner"));
        QStringList stored = m_settings->keys();
        stored.sort();
        expected.sort();
        QCOMPARE(stored, expected);
        QCOMPARE(m_settings->type(k("pill")), Settings::Type::Bool);
        QCOMPARE(m_settings->stringValue(k("density")), QStringLiteral("compact"));
        QCOMPARE(m_settings->stringValue(k("width")), QStringLiteral("regular"));
        QCOMPARE(m_settings->doubleValue(k("corner")), 24.5);

        // What was saved is what a restart loads.
        Settings again(m_settings->filePath());
        AppBus bus;
        // A separate Settings on the same path has to find the values in the file, so this fails
        // if save() changed memory alone.
        QCOMPARE(DashboardPrefs(again, bus).layout(), prefs->layout());
    }

    void editsNotifyEveryAssignment() {
        auto prefs = make();
        QSignalSpy changed(prefs.get(), &DashboardPrefs::changed);
        // Assigning an equal layout and running an empty edit both emit changed(), so a listener
        // can't take the signal as proof that a value differs.
        prefs->setLayout(prefs->layout());
        prefs->edit([](DashboardLayout&) {});
        QCOMPARE(changed.count(), 2);
    }

    void presets_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<DashboardLayout>("expected");
        // Started from a stored radius of 30 and a few non-default choices.
        QTest::newRow("minimal") << QStringLiteral("minimal")
                                 << layoutOf("FFTTFFFTFFFFT", Density::compact, CardWidth::narrow, 30);
        // The two named presets leave the radius alone, so the stored 30 survives them.
        QTest::newRow("full") << QStringLiteral("full")
                              << layoutOf("TTTTTTTTTTTTT", Density::roomy, CardWidth::wide, 30);
        // An unknown name goes back to the initial layout in full: the radius returns from 30 to
        // 18, health goes off and the package line comes back.
        QTest::newRow("other name resets")
            << QStringLiteral("mock")
            << layoutOf("TTTTTTTTFFFFF", Density::comfortable, CardWidth::regular, 18);
        QTest::newRow("Minimal is not minimal")
            << QStringLiteral("Minimal")
            << layoutOf("TTTTTTTTFFFFF", Density::comfortable, CardWidth::regular, 18);
        QTest::newRow("empty name resets")
            << QString() << layoutOf("TTTTTTTTFFFFF", Density::comfortable, CardWidth::regular, 18);
    }
    void presets() {
        QFETCH(QString, name);
        QFETCH(DashboardLayout, expected);
        m_settings->setDouble(k("corner"), 30.0);
        m_settings->setBool(k("health"), true);
        m_settings->setBool(k("packageLine"), false);
        m_settings->setString(k("width"), QStringLiteral("wide"));
        auto prefs = make();
        // Attached after the setup, so the count covers applyPreset() alone.
        QSignalSpy posts(m_bus.get(), &AppBus::notified);
        prefs->applyPreset(name);
        QCOMPARE(prefs->layout(), expected);
        QCOMPARE(posts.count(), 1);
        Settings again(m_settings->filePath());
        AppBus bus;
        // There is no call to save() in this test; the preset has to store its own result.
        QCOMPARE(DashboardPrefs(again, bus).layout(), expected);
    }

    void detailedButtonSequence() {
        m_settings->setDouble(k("corner"), 30.0);
        auto prefs = make();
        prefs->applyPreset(QStringLiteral("mock"));
        // An unknown preset name first resets the radius from 30 to 18, then this edit changes six
        // switches. The result equals the layout that seeding gives on empty settings.
        prefs->edit([](DashboardLayout& l) {
            l.showSparkline = l.showTopAppsList = l.showWhyDetail = l.showTimeRemaining = true;
            l.showFauxMenubar = l.showTessalPill = false;
        });
        prefs->save();
        QCOMPARE(prefs->layout(), layoutOf("FFTTTTTTTTTFT", Density::comfortable, CardWidth::regular, 18));
    }

    void seeding_data() {
        QTest::addColumn<Writer>("before");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<DashboardLayout>("expected");
        QTest::newRow("first appearance")
            << Writer([](Settings&) {}) << true
            << layoutOf("FFTTTTTTTTTFT", Density::comfortable, CardWidth::regular, 18);
        // Seeding sets six switches, four on and two off. Health, the apps row and the density are
        // not among them, so the stored values stay.
        QTest::newRow("keeps other stored choices") << Writer([](Settings& s) {
            s.setBool(k("health"), true);
            s.setBool(k("appsRow"), false);
            s.setString(k("density"), QStringLiteral("roomy"));
        }) << true << layoutOf("FFTTTTFTTTTTT", Density::roomy, CardWidth::regular, 18);
        // The stored values equal the initial ones but are the opposite of what seeding would set,
        // so a seeding that ran anyway would show in the layout.
        QTest::newRow("already seeded") << Writer([](Settings& s) {
            s.setBool(QString(kDashboardKolvaneStyleSeeded), true);
            s.setBool(k("sparkline"), false);
            s.setBool(k("pill"), true);
        }) << false << layoutOf("TTTTTTTTFFFFF", Density::comfortable, CardWidth::regular, 18);
        // Text under the flag's key is not read as true. Seeding runs and leaves a real Bool
        // there, which seeding() checks through boolValue().
        QTest::newRow("flag of another type counts as not seeded") << Writer([](Settings& s) {
            s.setString(QString(kDashboardKolvaneStyleSeeded), QStringLiteral("yes"));
        }) << true << layoutOf("FFTTTTTTTTTFT", Density::comfortable, CardWidth::regular, 18);
    }
    void seeding() {
        QFETCH(Writer, before);
        QFETCH(bool, runs);
        QFETCH(DashboardLayout, expected);
        before(*m_settings);
        auto prefs = make();
        QSignalSpy posts(m_bus.get(), &AppBus::notified);
        QCOMPARE(prefs->seedFirstAppearance(), runs);
        QCOMPARE(prefs->layout(), expected);
        QCOMPARE(posts.count(), runs ? 1 : 0);
        QCOMPARE(m_settings->boolValue(QString(kDashboardKolvaneStyleSeeded)), true);

        // Later choices stand: the seeding does not come back.
        prefs->applyPreset(QStringLiteral("full"));
        // The full preset has just switched the pill on and a second seeding would switch it off,
        // so the check below catches a repeat.
        QVERIFY(!prefs->seedFirstAppearance());
        QVERIFY(prefs->layout().showTessalPill);
    }
};

// No widgets are used, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestDashboardPrefs)
#include "tst_dashboardprefs.moc"
