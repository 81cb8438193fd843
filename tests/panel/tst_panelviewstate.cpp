/*
 * Checks the texts, text roles and values that PanelViewBuilder produces for the panel, with no
 * window involved. Most tests are table-driven: a slot ending in _data fills rows, and the slot of
 * the same name without the ending fetches one row, calls the builder and compares the result.
 * Some go through PanelViewBuilder::build with a filled PanelInputs, others call one step such as
 * shortTime or topApps directly. Expected texts are written out in full, so a change of wording in
 * the builder needs the same change here. The tests share no fields; the one common state is the
 * default locale, set before the first test.
 */
#include "panel/PanelViewState.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace tessal;

namespace {

// Builds one app entry for the topApps tests. Fields not named here keep the defaults of
// ProcEnergy, and leaving out the path gives an empty one, which stands for an app with no known
// file.
ProcEnergy proc(qint32 pid, const QString& name, double cpu, const QString& path = {}) {
    ProcEnergy p;
    p.id = pid;
    p.name = name;
    p.cpuPercent = cpu;
    p.path = path;
    return p;
}

// Flattens the rows to their label texts, so that a single QCOMPARE checks number, order and
// wording together. A missing or swapped row then shows up as a list difference.
QStringList labels(const QList<PanelRow>& rows) {
    QStringList out;
    for (const PanelRow& r : rows)
        out << r.label.text;
    return out;
}

QStringList values(const QList<PanelRow>& rows) {
    QStringList out;
    for (const PanelRow& r : rows)
        out << r.value.text;
    return out;
}

} // namespace

// Qt Test finds the private slots by name and runs them one after another on one object. A slot
// with a matching _data slot runs once per table row; one without, such as onboardingTexts, runs
// once. QFETCH looks columns up by name, so its variable must have the same name and type as the
// addColumn call.
class TestPanelViewState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot by its name, once, before the first test, so the German default
    // holds for the whole run. With German rules 12.34 W would come out as 12,3 W and the power
    // draw rows would fail.
    void initTestCase() {
        // A locale with a decimal comma: numbers must still come out with a dot.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // The rows pin down which condition wins when several hold. For the app mode the order is: no
    // battery, low power, charging, full on AC, merely on AC, discharging. Reordering these checks
    // in the builder breaks at least one row here.
    void batteryGroup_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("lowPower");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("battery");
        QTest::addColumn<QString>("timeLabel"); // empty: no time row
        QTest::addColumn<QString>("timeValue");
        QTest::addColumn<QString>("appMode");

        const QString dash = QStringLiteral("—");
        QTest::newRow("no battery") << false << 0 << false << true << false << QStringLiteral("AC power")
                                    << dash << QString() << QString() << QStringLiteral("Desktop · AC only");
        // Level 55, charging and low power are all set, yet without a battery none of them may
        // show: the value stays a dash, the time row is absent and the mode is the desktop one.
        QTest::newRow("no battery ignores low power and charging")
            << false << 55 << true << true << true << dash << dash << QString() << QString()
            << QStringLiteral("Desktop · AC only");
        QTest::newRow("AC 100 %") << true << 100 << false << true << false << QStringLiteral("Fully Charged")
                                  << QStringLiteral("100%") << QStringLiteral("Status")
                                  << QStringLiteral("Fully Charged") << QStringLiteral("Fully Charged");
        // A dash as detail means there is no text to show, so the status falls back to a fixed
        // wording instead of printing the dash.
        QTest::newRow("AC 80 % no detail")
            << true << 80 << false << true << false << dash << QStringLiteral("80%")
            << QStringLiteral("Status") << QStringLiteral("On Power Adapter")
            << QStringLiteral("Connected to Power");
        // On AC without charging the detail is a status, not a duration, so it must not go through
        // shortTime: the ending " left" would be cut off and leave "Not Charging 3h".
        QTest::newRow("AC 80 % detail passes unchanged")
            << true << 80 << false << true << false << QStringLiteral("Not Charging 3h left")
            << QStringLiteral("80%") << QStringLiteral("Status") << QStringLiteral("Not Charging 3h left")
            << QStringLiteral("Connected to Power");
        QTest::newRow("charging calculating")
            << true << 42 << true << true << false << QStringLiteral("Calculating…") << QStringLiteral("42%")
            << QStringLiteral("Time to Full") << QStringLiteral("Calculating…") << QStringLiteral("Charging");
        QTest::newRow("charging drops its ending")
            << true << 42 << true << true << false << QStringLiteral("1h 10m to full")
            << QStringLiteral("42%") << QStringLiteral("Time to Full") << QStringLiteral("1h 10m")
            << QStringLiteral("Charging");
        // Charging is tested before the level. If 100 % were looked at first, this row would
        // report Fully Charged while current still flows in.
        QTest::newRow("charging at 100 is still charging")
            << true << 100 << true << true << false << dash << QStringLiteral("100%")
            << QStringLiteral("Time to Full") << QStringLiteral("Calculating…") << QStringLiteral("Charging");
        // Low power replaces only the app mode. The time row still follows the charging state and
        // keeps its Time to Full label.
        QTest::newRow("low power while charging")
            << true << 42 << true << true << true << QStringLiteral("2h 0m") << QStringLiteral("42%")
            << QStringLiteral("Time to Full") << QStringLiteral("2h 0m") << QStringLiteral("Low Power Mode");
        QTest::newRow("low power at 100 on AC")
            << true << 100 << false << true << true << QStringLiteral("Fully Charged")
            << QStringLiteral("100%") << QStringLiteral("Status") << QStringLiteral("Fully Charged")
            << QStringLiteral("Low Power Mode");
        QTest::newRow("on battery left")
            << true << 57 << false << false << false << QStringLiteral("2h 5m left") << QStringLiteral("57%")
            << QStringLiteral("Time Remaining") << QStringLiteral("2h 5m") << QStringLiteral("Discharging");
        QTest::newRow("on battery dash") << true << 57 << false << false << false << dash
                                         << QStringLiteral("57%") << QStringLiteral("Time Remaining")
                                         << QStringLiteral("Calculating…") << QStringLiteral("Discharging");
        // An empty detail is treated like the dash in the row above: on battery both mean that no
        // estimate exists yet.
        QTest::newRow("on battery empty") << true << 57 << false << false << false << QString()
                                          << QStringLiteral("57%") << QStringLiteral("Time Remaining")
                                          << QStringLiteral("Calculating…") << QStringLiteral("Discharging");
        QTest::newRow("on battery low power")
            << true << 9 << false << false << true << QStringLiteral("20m remaining") << QStringLiteral("9%")
            << QStringLiteral("Time Remaining") << QStringLiteral("20m") << QStringLiteral("Low Power Mode");
    }

    void batteryGroup() {
        QFETCH(bool, present);
        QFETCH(int, level);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(bool, lowPower);
        QFETCH(QString, detail);
        QFETCH(QString, battery);
        QFETCH(QString, timeLabel);
        QFETCH(QString, timeValue);
        QFETCH(QString, appMode);

        // Inputs not set here keep their defaults, so the outcome depends only on the six model
        // values from the table.
        PanelInputs in;
        in.model.batteryPresent = present;
        in.model.levelPercent = level;
        in.model.isCharging = charging;
        in.model.isOnAC = onAC;
        in.model.lowPower = lowPower;
        in.model.timeDetail = detail;
        const PanelViewState state = PanelViewBuilder::build(in);

        QCOMPARE(state.batteryRow.kind, PanelRow::Kind::main);
        QCOMPARE(state.batteryRow.label.text, QStringLiteral("Battery"));
        QCOMPARE(state.batteryRow.value.text, battery);
        QVERIFY(state.batteryRow.value.semibold);
        QCOMPARE(state.batteryRow.value.role, TextRole::primary);

        // An empty label in the table stands for an absent time row. In the other branch QVERIFY
        // leaves the test when the row is missing, so the -> below it is reached only with a value
        // present.
        if (timeLabel.isEmpty()) {
            QVERIFY(!state.timeRow);
        } else {
            QVERIFY(state.timeRow);
            QCOMPARE(state.timeRow->label.text, timeLabel);
            QCOMPARE(state.timeRow->value.text, timeValue);
        }
        QCOMPARE(state.appModeRow.label.text, QStringLiteral("App Mode"));
        QCOMPARE(state.appModeRow.value.text, appMode);
    }

    // The endings are cut together with the space before them, ignoring case, and blanks at both
    // ends are trimmed.
    void shortTime_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("left") << QStringLiteral("2h 5m left") << QStringLiteral("2h 5m");
        QTest::newRow("remaining any case") << QStringLiteral("3h REMAINING") << QStringLiteral("3h");
        // The form with the full stop has to be matched as a whole. Cutting plain " remaining"
        // first would leave "1h." here.
        QTest::newRow("remaining with stop") << QStringLiteral("1h remaining.") << QStringLiteral("1h");
        QTest::newRow("to full") << QStringLiteral("1h 5m to full") << QStringLiteral("1h 5m");
        QTest::newRow("until full") << QStringLiteral("40m until full") << QStringLiteral("40m");
        // One occurrence of an ending is removed, not each of them: "5m left left" loses the first
        // " left" and keeps the second.
        QTest::newRow("only the first left") << QStringLiteral("5m left left") << QStringLiteral("5m left");
        QTest::newRow("spaces and tabs trimmed") << QStringLiteral(" \t5m left\t ") << QStringLiteral("5m");
        // Only spaces and tabs are trimmed. QString::trimmed() would also strip the line break and
        // fail this row.
        QTest::newRow("line breaks kept") << QStringLiteral("5m\n") << QStringLiteral("5m\n");
        QTest::newRow("word needs its space") << QStringLiteral("leftover") << QStringLiteral("leftover");
        // Different endings in one text are each removed once, wherever they stand, so the match
        // is not tied to the end of the string.
        QTest::newRow("all endings") << QStringLiteral(
                                            "a remaining b remaining. c until full d to full e left")
                                     << QStringLiteral("a b c d e");
        QTest::newRow("empty") << QString() << QString();
    }

    void shortTime() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(PanelViewBuilder::shortTime(in), out);
    }

    // Unknown values make their row disappear rather than show a placeholder, while the remaining
    // rows keep their order.
    void detailRows_data() {
        QTest::addColumn<std::optional<int>>("cycles");
        QTest::addColumn<std::optional<int>>("health");
        QTest::addColumn<bool>("lowPower");
        QTest::addColumn<double>("watts");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("values");

        const QString src = QStringLiteral("Battery");
        QTest::newRow("all known") << std::optional<int>(312) << std::optional<int>(91) << true << 6.25
                                   << QStringList{"Power Source", "Cycle Count", "Battery Capacity",
                                                  "Low Power Mode", "Power Draw"}
                                   << QStringList{src, "312", "91%", "On", "6.2 W"};
        QTest::newRow("unknown cycle count")
            << std::optional<int>() << std::optional<int>(88) << false << 12.0
            << QStringList{"Power Source", "Battery Capacity", "Low Power Mode", "Power Draw"}
            << QStringList{src, "88%", "Off", "12.0 W"};
        // Zero cycles is a known value and must be shown as "0". A check for a non-zero count
        // instead of a set optional would wrongly drop the row.
        QTest::newRow("unknown health")
            << std::optional<int>(0) << std::optional<int>() << false << 0.06
            << QStringList{"Power Source", "Cycle Count", "Low Power Mode", "Power Draw"}
            << QStringList{src, "0", "Off", "0.1 W"};
        // The draw of 0.05 W is right at the limit that powerDraw_data pins down, so the Power
        // Draw row goes as well and two rows remain.
        QTest::newRow("both unknown, 0.05 W")
            << std::optional<int>() << std::optional<int>() << false << 0.05
            << QStringList{"Power Source", "Low Power Mode"} << QStringList{src, "Off"};
    }

    void detailRows() {
        QFETCH(std::optional<int>, cycles);
        QFETCH(std::optional<int>, health);
        QFETCH(bool, lowPower);
        QFETCH(double, watts);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, values);

        PanelModelValues m;
        m.powerSource = QStringLiteral("Battery");
        m.cycleCount = cycles;
        m.healthPercent = health;
        m.lowPower = lowPower;
        m.packageWatts = watts;
        const QList<PanelRow> rows = PanelViewBuilder::detailRows(m);
        // The leading :: picks the helper functions at the top of the file. Without it the names
        // would mean the QStringList variables made by QFETCH, which cannot be called.
        QCOMPARE(::labels(rows), labels);
        QCOMPARE(::values(rows), values);
        for (const PanelRow& r : rows) {
            QCOMPARE(r.kind, PanelRow::Kind::detail);
            QCOMPARE(r.label.role, TextRole::secondary);
            QCOMPARE(r.value.role, TextRole::secondary);
        }
    }

    void powerDraw_data() {
        QTest::addColumn<double>("watts");
        QTest::addColumn<QString>("text"); // empty: no row
        // The limit is exclusive: a value must be greater than 0.05 to get a row. Formatted, 0.05
        // would read "0.1 W" just like 0.06, so only the comparison separates the two.
        QTest::newRow("exactly 0.05") << 0.05 << QString();
        QTest::newRow("0.06 rounds up") << 0.06 << QStringLiteral("0.1 W");
        QTest::newRow("zero") << 0.0 << QString();
        QTest::newRow("negative") << -3.0 << QString();
        QTest::newRow("decimal dot in any locale") << 12.34 << QStringLiteral("12.3 W");
        QTest::newRow("large") << 1.0e6 << QStringLiteral("1000000.0 W");
        // 6.25 is exact in binary and lies midway between 6.2 and 6.3. printf-style formatting
        // takes the even digit and gives 6.2; rounding halves up first would give 6.3.
        QTest::newRow("tie goes as printf") << 6.25 << QStringLiteral("6.2 W");
        // Comparisons with NaN are false, so a guard written as "return if watts <= 0.05" would
        // let it through, whereas "continue only if watts > 0.05" stops it.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QString();
        // Infinity does pass a greater-than test, so the limit alone is not enough to keep it out
        // of the panel.
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QString();
    }

    void powerDraw() {
        QFETCH(double, watts);
        QFETCH(QString, text);
        // Absence and text are checked apart: an empty column demands no value at all, not an
        // empty string. In the other case value_or turns a missing value into an empty text, which
        // then fails the comparison instead of being dereferenced.
        const std::optional<QString> got = PanelViewBuilder::powerDrawText(watts);
        if (text.isEmpty())
            QVERIFY(!got);
        else
            QCOMPARE(got.value_or(QString()), text);
    }

    void powerDrawLargestDouble() {
        // Every digit is written out; nothing is cut or switched to exponent notation.
        const QString text =
            PanelViewBuilder::powerDrawText(std::numeric_limits<double>::max()).value_or(QString());
        // The largest double has 309 digits before the point, then ".0" and " W" add two
        // characters each, 313 in total. A fixed buffer that is too short would show up here.
        QCOMPARE(text.size(), 309 + 2 + 2);
        QVERIFY(text.startsWith(QLatin1String("17976931348623157")));
        QVERIFY(text.endsWith(QLatin1String(".0 W")));
    }

    // An empty app list has two meanings, and whyLoaded tells them apart: still waiting for the
    // analysis, or analysed with nothing found.
    void topAppsPlaceholder_data() {
        QTest::addColumn<bool>("whyLoaded");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("before the analysis") << false << QStringLiteral("Loading…");
        QTest::newRow("after the analysis") << true << QStringLiteral("None");
    }

    void topAppsPlaceholder() {
        QFETCH(bool, whyLoaded);
        QFETCH(QString, placeholder);
        const TopAppsSection s = PanelViewBuilder::topApps({}, whyLoaded);
        QCOMPARE(s.title.text, QStringLiteral("High Energy Usage"));
        QCOMPARE(s.title.role, TextRole::secondary);
        QVERIFY(s.rows.isEmpty());
        QVERIFY(s.placeholder);
        QCOMPARE(s.placeholder->text, placeholder);
        QCOMPARE(s.placeholder->role, TextRole::secondary);
    }

    // Covers the cut to five rows, the kept input order, the energy words and the icon flag in one
    // pass.
    void topAppsFirstFiveOfSeven() {
        QList<ProcEnergy> apps;
        // The values sit on both sides of the word limits: 80 is still High and 79.9 Moderate, 25
        // is still Moderate and 24.9 Low. Both limits are therefore inclusive.
        const double cpus[] = {120, 80, 79.9, 25, 24.9, 3, 1};
        for (int i = 0; i < 7; ++i)
            apps << proc(100 + i, QStringLiteral("p%1").arg(i), cpus[i], QStringLiteral("/opt/p%1").arg(i));
        QStringList asked;
        // Stands in for the file lookup, so no real files are needed. It records each path it is
        // asked about and denies only /opt/p1, which makes row 1 the one without its own icon.
        const auto exists = [&asked](const QString& path) {
            asked << path;
            return path != QLatin1String("/opt/p1");
        };

        const TopAppsSection s = PanelViewBuilder::topApps(apps, true, exists);
        QVERIFY(!s.placeholder);
        QCOMPARE(s.rows.size(), 5);
        QStringList words;
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(s.rows[i].pid, 100 + i);
            QCOMPARE(s.rows[i].name.text, QStringLiteral("p%1").arg(i));
            QCOMPARE(s.rows[i].path, QStringLiteral("/opt/p%1").arg(i));
            words << s.rows[i].energyWord.text;
        }
        QCOMPARE(words, (QStringList{"High", "High", "Moderate", "Moderate", "Low"}));
        QCOMPARE(s.rows[0].hasOwnIcon, true);
        QCOMPARE(s.rows[1].hasOwnIcon, false);
        // Five calls for five rows also means one lookup per row; asking twice for the same path
        // would fail too.
        QCOMPARE(asked.size(), 5); // the two beyond the first five are never looked at
    }

    // Leaves out the lookup argument, so the default one is tried against real files: one that
    // exists, an empty path and a path in an existing folder with no file. The temporary folder
    // must outlive the topApps call, since its destructor deletes the contents.
    void topAppsIconNeedsAnExistingFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString real = dir.filePath(QStringLiteral("app"));
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        const QList<ProcEnergy> apps{
            proc(1, QStringLiteral("real"), 1, real), proc(2, QStringLiteral("empty"), 1),
            proc(3, QStringLiteral("gone"), 1, dir.filePath(QStringLiteral("missing")))};
        const TopAppsSection s = PanelViewBuilder::topApps(apps, false);
        QCOMPARE(s.rows.size(), 3);
        QCOMPARE(s.rows[0].hasOwnIcon, true);
        QCOMPARE(s.rows[1].hasOwnIcon, false);
        QCOMPARE(s.rows[2].hasOwnIcon, false);
    }

    // Opening the settings changes one action only: its title turns to Hide Settings and its
    // chevron goes. The other three stay as they are.
    void actions_data() {
        QTest::addColumn<bool>("showMore");
        QTest::addColumn<QString>("settingsTitle");
        QTest::addColumn<bool>("settingsChevron");
        QTest::newRow("collapsed") << false << QStringLiteral("Settings…") << true;
        QTest::newRow("expanded") << true << QStringLiteral("Hide Settings") << false;
    }

    void actions() {
        QFETCH(bool, showMore);
        QFETCH(QString, settingsTitle);
        QFETCH(bool, settingsChevron);

        PanelInputs in;
        in.showMore = showMore;
        const PanelViewState state = PanelViewBuilder::build(in);
        // The size is checked first because the loop below indexes the list; QCOMPARE leaves the
        // test on a mismatch, before an index can run past the end.
        QCOMPARE(state.actions.size(), 4);
        const QList<PanelAction> order{PanelAction::fullWindow, PanelAction::batterySettings,
                                       PanelAction::toggleSettings, PanelAction::quit};
        const QStringList titles{"Full Window", "Open Battery Settings…", settingsTitle, "Quit Tessal Vorn"};
        const QList<bool> chevrons{true, true, settingsChevron, false};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(state.actions[i].action, order[i]);
            QCOMPARE(state.actions[i].title.text, titles[i]);
            QCOMPARE(state.actions[i].showChevron, chevrons[i]);
            QVERIFY(!state.actions[i].trailing);
        }
        // The settings block exists exactly when showMore is set, so code that reads it has to
        // check for a value first.
        QCOMPARE(state.settingsBlock.has_value(), showMore);
    }

    void settingsBlockControls_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("iconOn");
        QTest::addColumn<int>("selectedIndex");
        QTest::addColumn<bool>("shownOn");
        QTest::addColumn<QString>("caption");

        const QString linuxCaption = QStringLiteral("Off: the desktop keeps its own battery icon.");
        const QString hideCaption =
            QStringLiteral("Hides the desktop’s battery icon. Leave on for Tessal Vorn Vorn–only.");
        // The stored setting says on, but without support the switch must show off and be
        // disabled, with a caption that fits.
        QTest::newRow("percent, unsupported item stays off")
            << int(MenuBarDisplayMode::percent) << false << true << 0 << false << linuxCaption;
        QTest::newRow("watts, supported item on")
            << int(MenuBarDisplayMode::watts) << true << true << 1 << true << hideCaption;
        QTest::newRow("supported item off")
            << int(MenuBarDisplayMode::percent) << true << false << 0 << false << hideCaption;
    }

    void settingsBlockControls() {
        QFETCH(int, mode);
        QFETCH(bool, supported);
        QFETCH(bool, iconOn);
        QFETCH(int, selectedIndex);
        QFETCH(bool, shownOn);
        QFETCH(QString, caption);

        PanelSettingsValues s;
        // The table carries the display mode as an int; here it becomes the enum value again.
        s.displayMode = MenuBarDisplayMode::Value(mode);
        s.batteryIconSupported = supported;
        s.batteryIconOn = iconOn;
        s.launchAtLoginOn = true;
        s.drainAlertsOn = false;
        const SettingsBlockState b = PanelViewBuilder::settingsBlock(s, 20);

        QCOMPARE(b.caption.text, QStringLiteral("Menu bar shows"));
        QCOMPARE(b.caption.role, TextRole::secondary);
        QCOMPARE(b.options.size(), 2);
        QCOMPARE(b.options[0].title, QStringLiteral("% + Time"));
        QCOMPARE(b.options[0].mode, MenuBarDisplayMode::percent);
        QCOMPARE(b.options[1].title, QStringLiteral("% + W"));
        QCOMPARE(b.options[1].mode, MenuBarDisplayMode::watts);
        QCOMPARE(b.selectedIndex, selectedIndex);
        // The index and the selected mode describe the same choice twice and must agree. The index
        // is already known to be 0 or 1 at this point, so the access stays within the two options.
        QCOMPARE(b.options[b.selectedIndex].mode, b.selected);

        QCOMPARE(b.batteryIcon.title.text, QStringLiteral("Use Tessal as the battery icon"));
        QCOMPARE(b.batteryIcon.on, shownOn);
        QCOMPARE(b.batteryIcon.enabled, supported);
        QVERIFY(b.batteryIcon.caption);
        QCOMPARE(b.batteryIcon.caption->text, caption);
        QCOMPARE(b.batteryIcon.caption->role, TextRole::secondary);

        QCOMPARE(b.launchAtLogin.title.text, QStringLiteral("Launch at Login"));
        QCOMPARE(b.launchAtLogin.on, true);
        QCOMPARE(b.drainAlerts.title.text, QStringLiteral("Warn on fast drain"));
        QCOMPARE(b.drainAlerts.on, false);
        QCOMPARE(b.criticalMin, 5);
        QCOMPARE(b.criticalMax, 50);
        QCOMPARE(b.criticalStep, 1);
        QCOMPARE(b.updatesTitle, QStringLiteral("Updates"));
        QCOMPARE(b.websiteTitle, QStringLiteral("Website"));
        // No version is passed to settingsBlock here, so this is the text shown by default.
        // Changing the default version means changing this literal.
        QCOMPARE(b.versionLine.text, QStringLiteral("v0.1.0-Vorn Beta"));
        QCOMPARE(b.versionLine.role, TextRole::secondary);
    }

    // The percentage is limited to 5 to 50 and shown as a whole number, with the text built from
    // the limited value: 51.0 gives 50 and "Critical battery at 50%".
    void criticalSlider_data() {
        QTest::addColumn<double>("pct");
        QTest::addColumn<int>("value");
        QTest::newRow("default") << 20.0 << 20;
        QTest::newRow("top") << 50.0 << 50;
        // 27.5 becomes 28, where a plain conversion to int would cut it to 27.
        QTest::newRow("half rounds away from zero") << 27.5 << 28;
        QTest::newRow("below the range") << 0.0 << 5;
        QTest::newRow("above the range") << 51.0 << 50;
        // 1e300 does not fit an int, and converting it is undefined in C++. The limits must
        // therefore be applied while the value is still a double.
        QTest::newRow("huge") << 1e300 << 50;
        QTest::newRow("huge negative") << -1e300 << 5;
        // NaN needs its own handling, since it is neither below 5 nor above 50 and would slip
        // through a simple clamp. It ends at the lower bound.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 5;
    }

    void criticalSlider() {
        QFETCH(double, pct);
        QFETCH(int, value);
        const SettingsBlockState b = PanelViewBuilder::settingsBlock({}, pct);
        QCOMPARE(b.criticalValue, value);
        QCOMPARE(b.criticalText.text, QStringLiteral("Critical battery at %1%").arg(value));
    }

    // Only a hyphen directly before Beta, Experimental or Final turns into a space. The one before
    // Vorn stays, so "v0.1.0-Vorn-Beta" becomes "v0.1.0-Vorn Beta".
    void versionLine_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("line");
        QTest::newRow("build version")
            << QStringLiteral("v0.1.0-Vorn-Beta") << QStringLiteral("v0.1.0-Vorn Beta");
        QTest::newRow("no suffix unchanged")
            << QStringLiteral("v1.2.3-Vorn") << QStringLiteral("v1.2.3-Vorn");
        QTest::newRow("experimental")
            << QStringLiteral("v2-Experimental") << QStringLiteral("v2 Experimental");
        QTest::newRow("final") << QStringLiteral("v2-Final") << QStringLiteral("v2 Final");
        QTest::newRow("every occurrence")
            << QStringLiteral("v2-Beta-Beta-Final") << QStringLiteral("v2 Beta Beta Final");
        QTest::newRow("case matters") << QStringLiteral("v2-beta") << QStringLiteral("v2-beta");
        QTest::newRow("empty") << QString() << QString();
    }

    void versionLine() {
        QFETCH(QString, version);
        QFETCH(QString, line);
        QCOMPARE(PanelViewBuilder::versionLine(version), line);
        PanelInputs in;
        // Without this build() returns no settings block, and the -> two lines further down would
        // read an empty optional. The second comparison shows that the version from the inputs
        // reaches the block, including an empty one, which is not replaced by a default.
        in.showMore = true;
        in.version = version;
        QCOMPARE(PanelViewBuilder::build(in).settingsBlock->versionLine.text, line);
    }

    // The onboarding takes no inputs, so a single run covers it. The number of tips is compared
    // before they are indexed.
    void onboardingTexts() {
        const OnboardingViewState o = PanelViewBuilder::onboarding();
        QCOMPARE(o.title.text, QStringLiteral("Welcome to Tessal"));
        QCOMPARE(o.title.role, TextRole::primary);
        QCOMPARE(o.tips.size(), 3);
        QCOMPARE(o.tips[0].number, QStringLiteral("1"));
        QCOMPARE(o.tips[0].title.text, QStringLiteral("Click the battery icon"));
        QCOMPARE(o.tips[0].detail.text,
                 QStringLiteral("Opens a quick battery menu \u2014 like the system one, with extra detail."));
        QCOMPARE(o.tips[1].number, QStringLiteral("2"));
        QCOMPARE(o.tips[1].title.text, QStringLiteral("Double-click for the full window"));
        QCOMPARE(o.tips[1].detail.text,
                 QStringLiteral("A larger Kolvane-style view with charts and why-drain analysis."));
        QCOMPARE(o.tips[2].number, QStringLiteral("3"));
        QCOMPARE(o.tips[2].title.text, QStringLiteral("\u201CWhy did battery drop?\u201D"));
        QCOMPARE(o.tips[2].detail.text,
                 QStringLiteral("Tessal learns on-device. Leave it running a bit for better answers."));
        for (const OnboardingTip& t : o.tips) {
            QCOMPARE(t.title.role, TextRole::primary);
            QCOMPARE(t.detail.role, TextRole::secondary);
        }
        QCOMPARE(o.footnote.text, QStringLiteral("Local only · no telemetry"));
        QCOMPARE(o.footnote.role, TextRole::tertiary);
        QCOMPARE(o.buttonTitle, QStringLiteral("Got it"));
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included below because the Q_OBJECT class is defined in this source file, and its generated code
// needs to see the full class.
QTEST_GUILESS_MAIN(TestPanelViewState)
#include "tst_panelviewstate.moc"
