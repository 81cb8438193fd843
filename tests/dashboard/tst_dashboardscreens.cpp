// The dashboard drawn in each of its states, saved as dashboard-<state>.png, with what a reader
// must see in each.

#include "DashboardFixture.h"

#include "dashboard/AppRow.h"
#include "dashboard/AppsContent.h"
#include "dashboard/DashboardHeader.h"
#include "dashboard/DashboardHero.h"
#include "dashboard/EnergyModeContent.h"
#include "dashboard/PaintedButton.h"
#include "dashboard/RowsBox.h"
#include "dashboard/TextBadge.h"
#include "dashboard/WhyContent.h"
#include "panel/OnboardingSheet.h"
#include "panel/PanelIconView.h"
#include "panel/PanelLabel.h"
#include "ui/MonitorSectionHeader.h"
#include "ui/Screenshot.h"
#include "ui/Sparkline.h"
#include "ui/TessalCopy.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QScrollArea>

using namespace dashfix;

namespace {

// Joins label and value into one string per row, so a single comparison checks both: a "Battery
// draw" row with value "7.8 W" becomes "Battery draw=7.8 W". Row order is kept. The tone is left
// out, so a wrong colour goes unnoticed here.
QStringList rowTexts(RowsBox* box) {
    QStringList out;
    for (const DashRow& r : box->rows())
        out << r.label + QLatin1Char('=') + r.value;
    return out;
}

// Tall enough that the whole column shows in the picture.
void showAll(DashboardRoot* root) {
    // The size hint of the scroll area's content gives the height it wants, not the part now
    // visible; the header's hint and 40 pixels to spare come on top.
    const int column =
        root->scrollArea()->widget()->sizeHint().height() + root->header()->sizeHint().height() + 40;
    // Only ever grows the height, so a test that opened the root at 1000 keeps at least that. The
    // events are then processed so that the new size is laid out before the picture is taken.
    root->resize(root->width(), std::max(root->height(), column));
    QCoreApplication::processEvents();
}

// Call this last in a test, since it may resize the root and so upset later geometry checks. A
// failing QVERIFY marks the test as failed but returns from this helper only, not from its caller.
void save(DashboardRoot* root, const QString& state) {
    showAll(root);
    QVERIFY(!ui::saveScreenshot(root, QStringLiteral("dashboard-") + state).isEmpty());
}

} // namespace

// Each test builds its own Harness, so no preference or reading carries over to the next. Readings
// and stored flags are set before open(), the texts are checked next, and the picture comes last.
class TestDashboardScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::installTheme(*qApp); }

    void onBatteryDraining() {
        Harness h;
        h.prefs->edit([](DashboardLayout& l) {
            l.showSparkline = true;
            l.showTimeRemaining = true;
        });
        DashboardRoot* root = h.open();
        QCOMPARE(root->header()->chip()->text(), QStringLiteral("Draining fast"));
        QCOMPARE(root->header()->summaryLabel()->text(), QStringLiteral("62% \u00B7 3h 12m"));
        QCOMPARE(root->header()->pill()->text(), QStringLiteral("6.2 W"));
        QCOMPARE(root->hero()->largeLabel()->text(), QStringLiteral("62%"));
        QVERIFY(rowTexts(root->powerRows()).contains(QStringLiteral("Battery draw=7.8 W")));
        QVERIFY(root->powerCard()->sparkline() && root->powerCard()->sparkline()->isVisible());
        QCOMPARE(root->whyCard()->header()->summary(), QStringLiteral("\u22126%"));
        save(root, QStringLiteral("draining"));
    }

    void charging() {
        Harness h;
        // The qualifier is needed: inside this slot plain charging() would name the slot itself,
        // which returns nothing. The same holds for noBattery() below.
        h.power = dashfix::charging();
        // A default drain result replaces the fixture's, which reports a drop that would not suit
        // a charging battery.
        h.why = {};
        DashboardRoot* root = h.open();
        QCOMPARE(root->header()->chip()->text(), QStringLiteral("Charging"));
        QVERIFY(rowTexts(root->powerRows()).contains(QStringLiteral("Charging at=24.5 W")));
        QCOMPARE(root->header()->symbol()->symbol(), QStringLiteral("battery.50.bolt"));
        save(root, QStringLiteral("charging"));
    }

    void noBattery() {
        Harness h;
        h.power = dashfix::noBattery();
        // With no processes the apps card still stands, and its summary falls back to a dash,
        // checked below.
        h.top = {};
        DashboardRoot* root = h.open();
        QCOMPARE(root->header()->chip()->text(), QStringLiteral("Desktop"));
        QCOMPARE(root->header()->summaryLabel()->text(), QStringLiteral("AC"));
        QCOMPARE(root->header()->symbol()->symbol(), QStringLiteral("powerplug.fill"));
        QCOMPARE(root->hero()->largeLabel()->text(), QStringLiteral("AC"));
        QCOMPARE(root->appsCard()->header()->summary(), QStringLiteral("\u2014"));
        save(root, QStringLiteral("no-battery"));
    }

    void lowPowerMode() {
        Harness h;
        h.lowPower = true;
        // The stored flag opens the card, so its rows are in the picture; cardsCollapsed writes
        // false under the same prefix.
        h.settings->setBool(QStringLiteral("tessalvorn.dash.section.energyMode"), true);
        DashboardRoot* root = h.open();
        QCOMPARE(root->energyModeCard()->header()->summary(), QStringLiteral("Low Power On"));
        QCOMPARE(root->energyModeCard()->header()->iconName(), QStringLiteral("leaf.fill"));
        QCOMPARE(root->energyModeContent()->rows()->rows().first().value, QStringLiteral("On"));
        save(root, QStringLiteral("low-power"));
    }

    void layoutPanel_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("440") << 440;
        QTest::newRow("520") << 520;
    }
    void layoutPanel() {
        QFETCH(int, width);
        Harness h;
        // Only 520 selects wide; any other width falls to regular, so a new data row needs its own
        // case here.
        h.prefs->edit(
            [width](DashboardLayout& l) { l.width = width == 520 ? CardWidth::wide : CardWidth::regular; });
        // 281 is the 280 pixel panel plus one pixel beside it: 440 gives a root of 721, 520 gives
        // 801.
        DashboardRoot* root = h.open(width + 281, 1000);
        root->setShowCustomize(true);
        QCoreApplication::processEvents();
        QVERIFY(root->customizePanel() && root->customizePanel()->isVisible());
        QCOMPARE(root->customizePanel()->width(), 280);
        QCOMPARE(root->column()->width(), width);
        // The width goes into the name so that the second data row does not overwrite the first
        // one's picture.
        save(root, QStringLiteral("layout-%1").arg(width));
    }

    // "Wide" chosen with the layout panel open, in a window as the application shows it: the window
    // grows, so the panel covers nothing of the column.
    void layoutPanelWideChosen() {
        Harness h;
        DashboardRoot* root = h.openInWindow(440, 1000);
        QWidget& window = *h.window;
        root->setShowCustomize(true);
        QCoreApplication::processEvents();
        // The buttons are found by position, so the text is checked before the click.
        QAbstractButton* wide = root->customizePanel()->widthButtons().at(2);
        QCOMPARE(wide->text(), QStringLiteral("Wide"));
        wide->click();
        // Handling one event can post another, so a single pass might leave the window's growth
        // unfinished.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(root->column()->width(), 520);
        QVERIFY(window.width() >= 520 + 1 + 280);
        const QWidget* pill = root->header()->layoutButton();
        // Both edges are mapped to window coordinates to be comparable. The left side is the point
        // just past the button's last pixel, so equality means touching without overlap.
        QVERIFY(pill->mapTo(&window, QPoint(pill->width(), 0)).x() <=
                root->customizePanel()->mapTo(&window, QPoint(0, 0)).x());
        // Taken from the window itself, without save(), so the picture keeps the size the window
        // grew to.
        QVERIFY(!ui::saveScreenshot(&window, QStringLiteral("dashboard-layout-wide")).isEmpty());
    }

    void cardsCollapsed() {
        Harness h;
        for (const char* key : {"power", "energyMode", "apps", "why"})
            h.settings->setBool(QStringLiteral("tessalvorn.dash.section.") + QLatin1String(key), false);
        DashboardRoot* root = h.open();
        for (ui::MonitorSection* card :
             {root->powerCard(), root->energyModeCard(), root->appsCard(), root->whyCard()})
            QVERIFY(!card->isExpanded());
        save(root, QStringLiteral("collapsed"));
    }

    void whyDetail() {
        Harness h;
        h.prefs->edit([](DashboardLayout& l) { l.showWhyDetail = true; });
        DashboardRoot* root = h.open();
        // The whole list is compared, so order and count matter too; the three shares add up to
        // 100%.
        QCOMPARE(rowTexts(root->whyContent()->detailRows()),
                 QStringList({QStringLiteral("Drop=~6% \u00B7 last hour"),
                              QStringLiteral("firefox-esr=62% of attributed energy samples"),
                              QStringLiteral("code=24% of attributed energy samples"),
                              QStringLiteral("pipewire=14% of attributed energy samples")}));
        QVERIFY(root->whyContent()->refreshButton()->isVisible());
        save(root, QStringLiteral("why-detail"));
    }

    void notEnoughHistory() {
        Harness h;
        h.why = dashfix::noHistory();
        DashboardRoot* root = h.open();
        QCOMPARE(root->whyContent()->message()->text(), ui::TessalCopy::whyCold());
        QCOMPARE(root->whyCard()->header()->summary(), QStringLiteral("steady"));
        save(root, QStringLiteral("not-enough-history"));
    }

    void fullAppList() {
        Harness h;
        // Ten processes go in and eight rows are expected, which shows the list's cap at work.
        h.top = processes(10);
        h.prefs->edit([](DashboardLayout& l) { l.showTopAppsList = true; });
        h.settings->setBool(QStringLiteral("tessalvorn.dash.section.apps"), true);
        DashboardRoot* root = h.open();
        QCOMPARE(root->appsContent()->appRows().size(), 8);
        QCOMPARE(root->appsContent()->appRows().first()->view().name, QStringLiteral("firefox-esr"));
        save(root, QStringLiteral("full-app-list"));
    }

    void onboardingOverDashboard() {
        // With both flags false, open() alone raises the sheet; nothing in the test asks for it.
        Harness h(/*seen=*/false, /*seeded=*/false);
        DashboardRoot* root = h.open();
        QVERIFY(root->showOnboarding());
        QVERIFY(root->onboardingSheet() && root->onboardingSheet()->isVisible());
        save(root, QStringLiteral("onboarding"));
    }
};

QTEST_MAIN(TestDashboardScreens)
#include "tst_dashboardscreens.moc"
