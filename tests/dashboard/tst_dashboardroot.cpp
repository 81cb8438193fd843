// The dashboard window's root: which cards stand, its keys and toggles, the first appearance, the
// layout panel's saves, and the drain analysis off the main thread.

#include "DashboardFixture.h"
#include "FakeClock.h"

#include "dashboard/AppsContent.h"
#include "dashboard/DashboardFooter.h"
#include "dashboard/DashboardHeader.h"
#include "dashboard/DashboardHero.h"
#include "dashboard/EnergyModeContent.h"
#include "dashboard/PaintedButton.h"
#include "dashboard/RowsBox.h"
#include "dashboard/WhyContent.h"
#include "history/DrainLog.h"
#include "panel/OnboardingSheet.h"
#include "panel/PanelLabel.h"
#include "ui/MonitorSectionHeader.h"
#include "ui/Theme.h"
#include "ui/Tokens.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <condition_variable>
#include <mutex>

using namespace dashfix;

namespace {

// The spy records each notification on the bus, whatever its name, so its plain size would also
// count unrelated posts.
int posts(const QSignalSpy& spy, AppNotification name) {
    int n = 0;
    for (const QList<QVariant>& args : spy)
        n += args.at(0).value<AppNotification>() == name ? 1 : 0;
    return n;
}

// The hero and footer are asked for their visibility, while the other four getters give null when
// their card is absent. isVisibleTo(root) leaves aside whether the root itself is on screen. The
// order of the result is that of these checks and not read from the column.
QStringList presentCards(DashboardRoot* root) {
    QStringList out;
    if (root->hero()->isVisibleTo(root)) out << QStringLiteral("hero");
    if (root->powerCard()) out << QStringLiteral("power");
    if (root->energyModeCard()) out << QStringLiteral("energy");
    if (root->appsCard()) out << QStringLiteral("apps");
    if (root->whyCard()) out << QStringLiteral("why");
    if (root->footer()->isVisibleTo(root)) out << QStringLiteral("footer");
    return out;
}

// Density, width and corner radius keep their initial values. A new switch has to be added to the
// list by hand, or it stays at its default here.
DashboardLayout allOff() {
    DashboardLayout l;
    for (bool DashboardLayout::*f :
         {&DashboardLayout::showFauxMenubar, &DashboardLayout::showTessalPill,
          &DashboardLayout::showPackageLine, &DashboardLayout::largePercent,
          &DashboardLayout::showPowerSource, &DashboardLayout::showEnergyMode, &DashboardLayout::showAppsRow,
          &DashboardLayout::showWhyRow, &DashboardLayout::showSparkline, &DashboardLayout::showTopAppsList,
          &DashboardLayout::showWhyDetail, &DashboardLayout::showHealth, &DashboardLayout::showTimeRemaining})
        l.*f = false;
    return l;
}

// Several rounds, because handling one event may post another, and a rebuild can depend on the
// later one.
void settleEvents() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

Q_DECLARE_METATYPE(tessal::dashboard::CardWidth)

class TestDashboardRoot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Registered before any spy is made, so that QSignalSpy can record the argument of
        // notified().
        qRegisterMetaType<AppNotification>();
        ui::installTheme(*qApp);
    }

    // The column follows the preferences as they change, without reopening.
    void cardsFollowThePreferences_data() {
        QTest::addColumn<QStringList>("switchedOn");
        QTest::addColumn<QStringList>("cards");
        // The footer depends on none of the switches, so it stands even when all are off.
        QTest::newRow("nothing") << QStringList() << QStringList{QStringLiteral("footer")};
        // The pill is not a reason to show the hero, whereas the time remaining in the next row
        // is.
        QTest::newRow("pill alone keeps the hero out")
            << QStringList{QStringLiteral("showTessalPill")} << QStringList{QStringLiteral("footer")};
        QTest::newRow("time remaining brings the hero")
            << QStringList{QStringLiteral("showTimeRemaining")}
            << QStringList{QStringLiteral("hero"), QStringLiteral("footer")};
        QTest::newRow("health alone brings the power card")
            << QStringList{QStringLiteral("showHealth")}
            << QStringList{QStringLiteral("power"), QStringLiteral("footer")};
        QTest::newRow("full list brings apps, details bring why")
            << QStringList{QStringLiteral("showTopAppsList"), QStringLiteral("showWhyDetail")}
            << QStringList{QStringLiteral("apps"), QStringLiteral("why"), QStringLiteral("footer")};
        QTest::newRow("energy mode") << QStringList{QStringLiteral("showEnergyMode")}
                                     << QStringList{QStringLiteral("energy"), QStringLiteral("footer")};
    }
    void cardsFollowThePreferences() {
        QFETCH(QStringList, switchedOn);
        QFETCH(QStringList, cards);
        Harness h;
        DashboardRoot* root = h.open();
        // All six stand at first, so a card absent below has gone because of the new layout.
        QCOMPARE(presentCards(root),
                 (QStringList{QStringLiteral("hero"), QStringLiteral("power"), QStringLiteral("energy"),
                              QStringLiteral("apps"), QStringLiteral("why"), QStringLiteral("footer")}));
        DashboardLayout l = allOff();
        // Names are matched by hand, and one without a line here switches nothing on. A data row
        // that uses another switch needs its line as well.
        for (const QString& name : switchedOn) {
            if (name == QLatin1String("showTessalPill")) l.showTessalPill = true;
            if (name == QLatin1String("showTimeRemaining")) l.showTimeRemaining = true;
            if (name == QLatin1String("showHealth")) l.showHealth = true;
            if (name == QLatin1String("showTopAppsList")) l.showTopAppsList = true;
            if (name == QLatin1String("showWhyDetail")) l.showWhyDetail = true;
            if (name == QLatin1String("showEnergyMode")) l.showEnergyMode = true;
        }
        h.prefs->setLayout(l);
        settleEvents();
        QCOMPARE(presentCards(root), cards);
        // And back: every card returns in its place.
        h.prefs->setLayout(DashboardLayout{});
        settleEvents();
        QCOMPARE(presentCards(root).size(), 6);
    }

    void healthWithoutSource() {
        Harness h;
        // Set before opening, so the power card has to be built for health alone, with no Source
        // row.
        h.prefs->edit([](DashboardLayout& l) {
            l.showPowerSource = false;
            l.showHealth = true;
        });
        DashboardRoot* root = h.open();
        QStringList labels;
        for (const DashRow& r : root->powerRows()->rows())
            labels << r.label;
        QVERIFY(!labels.contains(QStringLiteral("Source")));
        QVERIFY(labels.contains(QStringLiteral("Health")) && labels.contains(QStringLiteral("Cycles")));
    }

    void escapeClosesThePanelFirst() {
        Harness h;
        DashboardRoot* root = h.open();
        QSignalSpy bus(&h.bus, &AppBus::notified);
        root->setShowCustomize(true);
        QTest::keyClick(root, Qt::Key_Escape);
        QVERIFY(!root->showCustomize());
        // The panel must be gone as soon as the key is handled, not merely hidden, since no extra
        // event round comes in between.
        QVERIFY(!root->customizePanel());
        QCOMPARE(posts(bus, AppNotification::tessalCloseDashboard), 0);
        // With the panel gone, the same key asks for the dashboard to close. Shift is held to show
        // that a modifier doesn't stop it.
        QTest::keyClick(root, Qt::Key_Escape, Qt::ShiftModifier);
        QCOMPARE(posts(bus, AppNotification::tessalCloseDashboard), 1);
    }

    // In a window of its own, as the application shows it: keys go to whatever has the focus, or to
    // the window itself when nothing has it.
    void keysReachTheCatcherWhereverTheFocusIs() {
        Harness h;
        DashboardRoot* root = h.openInWindow(440, 640);
        QWidget& window = *h.window;
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy bus(&h.bus, &AppBus::notified);
        const auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
            QTest::keyClick(to, Qt::Key(key), mods);
            settleEvents();
        };

        // Ctrl+, then a click inside the panel, then Escape twice: the panel, then the window.
        press(Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(root->customizePanel());
        QWidget* inside = root->customizePanel()->findChild<QAbstractScrollArea*>()->viewport();
        QTest::mouseClick(inside, Qt::LeftButton, {}, QPoint(20, 20));
        settleEvents();
        press(Qt::Key_Escape);
        QVERIFY(!root->showCustomize());
        press(Qt::Key_Escape);
        QCOMPARE(posts(bus, AppNotification::tessalCloseDashboard), 1);

        // Ctrl+, and Escape, then a reopened panel still closes with Escape.
        press(Qt::Key_Comma, Qt::ControlModifier);
        press(Qt::Key_Escape);
        QVERIFY(!root->showCustomize());
        press(Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(root->showCustomize());
        press(Qt::Key_Escape);
        QVERIFY(!root->showCustomize());

        // The focus gone altogether: the window passes the key on.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        press(Qt::Key_Escape);
        QCOMPARE(posts(bus, AppNotification::tessalCloseDashboard), 2);
    }

    // The window is never narrower than the column, and the panel beside it: a wider card width
    // chosen with the panel open widens the window, and the minimum follows.
    void windowFitsTheColumnAndThePanel_data() {
        QTest::addColumn<CardWidth>("width");
        QTest::newRow("narrow") << CardWidth::narrow;
        QTest::newRow("regular") << CardWidth::regular;
        QTest::newRow("wide") << CardWidth::wide;
    }
    void windowFitsTheColumnAndThePanel() {
        QFETCH(CardWidth, width);
        Harness h;
        DashboardRoot* root = h.openInWindow(360, 640);
        QWidget& window = *h.window;
        root->setShowCustomize(true);
        settleEvents();
        h.prefs->edit([width](DashboardLayout& l) { l.width = width; });
        settleEvents();
        root->refresh();
        settleEvents();
        const int column = points(width);
        const int need = column + 1 + 280;
        QVERIFY2(window.width() >= need, qPrintable(QStringLiteral("%1 < %2").arg(window.width()).arg(need)));
        QVERIFY(window.minimumWidth() >= need);
        // Every part of the column is inside the window: the layout button is not under the panel.
        QWidget* button = root->header()->layoutButton();
        const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
        QVERIFY(inWindow.right() < root->customizePanel()->mapTo(&window, QPoint(0, 0)).x());
        // The panel closed: the window may shrink back to the column, never below it.
        root->setShowCustomize(false);
        settleEvents();
        QCOMPARE(window.minimumWidth(), column);
        window.resize(200, 640);
        QVERIFY(window.width() >= column);
    }

    // The store keeps eight apps while the window shows the full list, and five again once it no
    // longer does (the list switched off, the window hidden).
    void fullAppListLengthFollowsTheWindow() {
        Harness h;
        h.prefs->edit([](DashboardLayout& l) { l.showTopAppsList = false; });
        DashboardRoot* root = h.open();
        QVERIFY(h.fullAppListTold.isEmpty());
        h.prefs->edit([](DashboardLayout& l) { l.showTopAppsList = true; });
        settleEvents();
        QCOMPARE(h.fullAppListTold, QList<bool>{true});
        root->hide();
        QCOMPARE(h.fullAppListTold, (QList<bool>{true, false}));
        root->show();
        settleEvents();
        QCOMPARE(h.fullAppListTold, (QList<bool>{true, false, true}));
        h.root.reset();
        QCOMPARE(h.fullAppListTold, (QList<bool>{true, false, true, false}));
    }

    // Two lines in the hero card stay together as one group, centred beside the large figure,
    // however tall the card is.
    void heroLinesStayTogether() {
        Harness h;
        h.prefs->edit([](DashboardLayout& l) { l.showTimeRemaining = false; });
        DashboardRoot* root = h.open();
        QList<PanelLabel*> shown;
        for (PanelLabel* l : root->hero()->lines())
            if (l->isVisibleTo(root)) shown << l;
        QCOMPARE(shown.size(), 2);
        // Each line keeps the height of its text (none is stretched to spread them apart)…
        for (PanelLabel* l : shown)
            QVERIFY2(l->height() <= l->heightForWidth(l->width()) + 1,
                     qPrintable(QStringLiteral("%1 px for %2 px of text")
                                    .arg(l->height())
                                    .arg(l->heightForWidth(l->width()))));
        // …with the layout's spacing between them, and the pair centred in the card.
        const int gap = shown[1]->y() - (shown[0]->y() + shown[0]->height());
        QVERIFY2(gap >= 0 && gap <= 6, qPrintable(QStringLiteral("%1 px between the lines").arg(gap)));
        const int top = shown[0]->y();
        const int bottom = root->hero()->height() - (shown[1]->y() + shown[1]->height());
        QVERIFY2(std::abs(top - bottom) <= 2,
                 qPrintable(QStringLiteral("%1 above, %2 below").arg(top).arg(bottom)));
    }

    // The layout panel's switches and the menu panel's are one look: the accent when on.
    void layoutSwitchesWearTheAccent() {
        Harness h;
        DashboardRoot* root = h.open();
        root->setShowCustomize(true);
        QCoreApplication::processEvents();
        QAbstractButton* on = nullptr;
        for (QAbstractButton* b : root->customizePanel()->switches())
            if (b->isChecked()) on = b;
        QVERIFY(on);
        const QImage image = on->grab().toImage();
        // Inside the track, left of the knob (which sits at the trailing end when on).
        const QColor track = image.pixelColor(image.width() - 30, image.height() / 2);
        const QColor accent = ui::SystemColor::accent();
        QVERIFY2(std::abs(track.red() - accent.red()) <= 8 && std::abs(track.green() - accent.green()) <= 8 &&
                     std::abs(track.blue() - accent.blue()) <= 8,
                 qPrintable(track.name() + QStringLiteral(" is not the accent ") + accent.name()));
    }

    void threeWaysToggleThePanel() {
        Harness h;
        DashboardRoot* root = h.open();
        // Runs one way of toggling from closed to open and back, so each route begins with the
        // panel closed. A QVERIFY that fails in here returns from the lambda alone, and the test
        // goes on with the next route.
        const auto twice = [&](const std::function<void()>& press) {
            press();
            QVERIFY(root->showCustomize());
            QVERIFY(root->customizePanel()->isVisible());
            press();
            QVERIFY(!root->showCustomize());
        };
        twice([&] { QTest::keyClick(root, Qt::Key_Comma, Qt::ControlModifier); });
        twice([&] { root->header()->layoutButton()->click(); });
        // The toggle must have taken effect by the time post() returns, as no events are processed
        // before the check.
        twice([&] { h.bus.post(AppNotification::tessalToggleCustomize); });
        // Both Done buttons hide it.
        for (int i = 0; i < 2; ++i) {
            root->setShowCustomize(true);
            // The panel is fetched anew in each pass, because closing it drops the old one.
            root->customizePanel()->doneButtons().at(i)->click();
            QVERIFY(!root->showCustomize());
        }
    }

    void firstAppearanceSeedsOnceAndWelcomes() {
        Harness h(/*seen=*/false, /*seeded=*/false);
        // Attached before open(), since the seeding takes place while the window opens.
        QSignalSpy bus(&h.bus, &AppBus::notified);
        DashboardRoot* root = h.open();
        QCOMPARE(posts(bus, AppNotification::tessalDashboardPrefsChanged), 1);
        QVERIFY(h.prefs->layout().showWhyDetail && !h.prefs->layout().showTessalPill);
        QVERIFY(root->onboardingSheet()->isVisible());
        root->onboardingSheet()->gotItButton()->click();
        QVERIFY(!root->showOnboarding());
        // Dismissing the sheet stores the flag, which keeps the welcome away at the next opening.
        QVERIFY(h.settings->boolValue(kOnboardingSeen));

        // Closing and opening the window again: neither seeds nor welcomes.
        root->hide();
        h.open();
        // The spy was not cleared, so this is the total over both openings.
        QCOMPARE(posts(bus, AppNotification::tessalDashboardPrefsChanged), 1);
        QVERIFY(!h.root->showOnboarding());
        QVERIFY(!h.root->onboardingSheet());
    }

    // One save per field that an action changed, counted across the whole action.
    void layoutPanelSaves() {
        Harness h;
        // Ten processes, more than the full list shows, so the eight rows checked later prove a
        // limit and not a lack of data.
        h.top = processes(10);
        DashboardRoot* root = h.open();
        root->setShowCustomize(true);
        DashboardCustomizePanel* panel = root->customizePanel();
        QSignalSpy bus(&h.bus, &AppBus::notified);
        // Pending events run first, so that saves made by later handlers are counted. Clearing the
        // spy then makes each call report just what came since the previous one.
        const auto saves = [&] {
            settleEvents();
            const int n = posts(bus, AppNotification::tessalDashboardPrefsChanged);
            bus.clear();
            return n;
        };

        // Opening the panel saves nothing.
        QCOMPARE(saves(), 0);
        const DashboardLayout before = h.prefs->layout();
        panel->presetButtons().at(2)->click(); // Pro
        // The preset saves once itself and each changed field adds one more: with seven fields
        // changed, that is eight posts.
        QCOMPARE(saves(), 1 + changedFieldCount(before, h.prefs->layout()));
        // Five switches, the density and the width.
        QCOMPARE(changedFieldCount(before, h.prefs->layout()), 7);
        // The same preset again changes no field, so just its own save is left.
        panel->presetButtons().at(2)->click();
        QCOMPARE(saves(), 1);

        // The switches show the preset's values.
        const QStringList labels = DashboardCustomizePanel::switchLabels();
        // The index comes from the label, which relies on switchLabels() and switches() having the
        // same order.
        QAbstractButton* fullList = panel->switches().at(labels.indexOf(QStringLiteral("Full app list")));
        QVERIFY(fullList->isChecked());
        fullList->click();
        QCOMPARE(saves(), 1);
        QVERIFY(!h.prefs->layout().showTopAppsList);
        settleEvents();
        // With the full list off, the apps card is still there but shows a single process.
        QCOMPARE(root->appsContent()->appRows().size(), 1);
        fullList->click();
        QCOMPARE(saves(), 1);
        settleEvents();
        QCOMPARE(root->appsContent()->appRows().size(), 8);

        // Width: each choice saved once, the column follows at once; the same choice again saves nothing.
        panel->widthButtons().at(0)->click();
        QCOMPARE(saves(), 1);
        settleEvents();
        QCOMPARE(root->column()->minimumWidth(), 360);
        // The width was narrow, so the first click changes it and the second finds it already
        // chosen: one save for two clicks.
        panel->widthButtons().at(2)->click();
        panel->widthButtons().at(2)->click();
        QCOMPARE(saves(), 1);
        settleEvents();
        QCOMPARE(root->column()->minimumWidth(), 520);
        // Density: saved once.
        panel->densityButtons().at(0)->click();
        QCOMPARE(saves(), 1);
        QCOMPARE(h.prefs->layout().density, Density::compact);

        // Detailed: two saves inside, then one per field that differs at its end.
        h.prefs->edit([](DashboardLayout& l) { l.cornerRadius = 24; });
        QCOMPARE(saves(), 1);
        // Copied before the click, since the fields are compared with the state before the whole
        // action and not with the reset in its middle.
        const DashboardLayout beforeDetailed = h.prefs->layout();
        panel->presetButtons().at(1)->click();
        QCOMPARE(h.prefs->layout().cornerRadius, 18.0);
        QCOMPARE(h.prefs->layout().width, CardWidth::regular);
        // The radius goes from 24 to 18 and the width from wide to regular, so at least two fields
        // differ and at least four posts are expected.
        QCOMPARE(saves(), 2 + changedFieldCount(beforeDetailed, h.prefs->layout()));
    }

    void lowPowerFollowsTheSystem() {
        Harness h;
        DashboardRoot* root = h.open();
        QCOMPARE(root->energyModeCard()->header()->summary(), QStringLiteral("Low Power Off"));
        h.lowPower = true;
        // The value is changed first and the root told afterwards, because the rebuild takes the
        // state as it stands then.
        root->lowPowerChanged();
        settleEvents();
        QCOMPARE(root->energyModeCard()->header()->summary(), QStringLiteral("Low Power On"));
        QCOMPARE(root->energyModeCard()->header()->iconName(), QStringLiteral("leaf.fill"));
        QCOMPARE(root->energyModeContent()->rows()->rows().first(),
                 (DashRow{QStringLiteral("Low Power"), QStringLiteral("On"), Tone::green}));
    }

    void footerActionsAndKolvaneTitle() {
        Harness h;
        DashboardRoot* root = h.open();
        const QList<QAbstractButton*> buttons = root->footer()->buttons();
        QCOMPARE(root->footer()->view().kolvaneTitle, QStringLiteral("Get Kolvane"));
        // Each button is clicked once and each counter must reach exactly one, so no two buttons
        // may share one of these actions.
        for (QAbstractButton* b : buttons)
            b->click();
        QCOMPARE(h.batterySettingsOpened, 1);
        QCOMPARE(h.kolvaneOpened, 1);
        QCOMPARE(h.updateChecks, 1);
        // Installed in the meantime: the next rebuild says so.
        h.kolvane = true;
        // The power change serves here as the trigger for a rebuild, during which the title is
        // worked out again.
        root->powerChanged();
        settleEvents();
        QCOMPARE(root->footer()->view().kolvaneTitle, QStringLiteral("Open Kolvane"));
        root->energyModeContent()->settingsButton()->click();
        // The energy card's button leads to the same action as the one in the footer, so that
        // counter goes from one to two.
        QCOMPARE(h.batterySettingsOpened, 2);
    }

    void refreshAnalysisRunsAgain() {
        Harness h;
        h.prefs->edit([](DashboardLayout& l) { l.showWhyDetail = true; });
        DashboardRoot* root = h.open();
        // Opening may already have run the analysis, so the test compares with this count and not
        // with a fixed number.
        const int before = h.analyses;
        h.why.dropPercent = 9;
        static_cast<QAbstractButton*>(root->whyContent()->refreshButton())->click();
        // The result arrives later from another thread, so the check is repeated until it holds or
        // times out.
        QTRY_COMPARE(root->why().dropPercent, 9);
        QVERIFY(h.analyses > before);
        settleEvents();
        // The summary uses the real minus sign, U+2212, and not a hyphen.
        QCOMPARE(root->whyCard()->header()->summary(), QStringLiteral("\u22129%"));
    }

    // The analysis runs on its own thread; a result that comes in after a newer run started is dropped.
    void analysisOffTheMainThreadNewestWins() {
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        std::atomic<int> calls = 0;
        std::atomic<bool> onMain = false;
        QThread* mainThread = QThread::currentThread();
        // The function captures the locals above by reference and runs on another thread.
        // Declaring the analysis after them means it is destroyed before them.
        WhyAnalysis analysis([&] {
            const int call = ++calls;
            onMain = onMain || QThread::currentThread() == mainThread;
            // Just the first run waits. The predicate guards against spurious wake-ups and against
            // a release that comes before the wait.
            if (call == 1) {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return release; });
            }
            WhyDrain w;
            // The result carries the number of its run, so the value tells which run was accepted.
            w.dropPercent = call;
            return w;
        });
        QSignalSpy updated(&analysis, &WhyAnalysis::updated);
        analysis.refresh(); // blocks on the latch
        // Waits until the first run is really under way; otherwise the second request might come
        // before it has begun.
        QTRY_COMPARE(calls.load(), 1);
        analysis.refresh(); // queued behind it, the newest
        // While the first run is held there is no result, and current() gives a placeholder text
        // instead.
        QVERIFY(!analysis.hasResult());
        QVERIFY(analysis.current().summary.contains(QStringLiteral("Calculating")));
        {
            // The flag is set under the lock the waiting run uses, so the change can't slip
            // between its check and its sleep.
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        QTRY_COMPARE(analysis.current().dropPercent, 2);
        settleEvents();
        // Two runs finished but one update came: the first result was dropped because a newer run
        // had been requested.
        QCOMPARE(updated.size(), 1);
        QVERIFY(!onMain);
    }

    // The periodic refresh reads the log again only when something was written to it since.
    void periodicAnalysisReadsOnlyAChangedLog() {
        QTemporaryDir dir;
        test::FakeClock clock;
        DrainLog log(dir.filePath(QStringLiteral("drain.jsonl")), clock, 14);
        log.setPruneDraw([] { return 1; });
        log.recordPower(80, 6.0, 9.0, false);
        WhyAnalysis analysis([&log] { return log.whyLastHour(); });
        analysis.setLogStamp([&log] { return log.stamp(); });
        QSignalSpy updated(&analysis, &WhyAnalysis::updated);

        analysis.refreshIfLogChanged(); // nothing shown yet: it reads
        QTRY_COMPARE(updated.size(), 1);
        QCOMPARE(analysis.analyses(), quint64(1));

        analysis.refreshIfLogChanged(); // the same log: the shown result stands
        QVERIFY(analysis.waitForRuns(20000));
        settleEvents();
        QCOMPARE(analysis.analyses(), quint64(1));
        QCOMPARE(updated.size(), 1);

        clock.advance(30);
        log.recordPower(79, 6.0, 9.0, false);
        analysis.refreshIfLogChanged();
        QTRY_COMPARE(updated.size(), 2);
        QCOMPARE(analysis.analyses(), quint64(2));

        analysis.refresh(); // asked for: always reads
        QTRY_COMPARE(updated.size(), 3);
        QCOMPARE(analysis.analyses(), quint64(3));
    }
};

// Widgets need a full QApplication, which must also exist before initTestCase() uses qApp.
QTEST_MAIN(TestDashboardRoot)
#include "tst_dashboardroot.moc"
