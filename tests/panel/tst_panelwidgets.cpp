// The menu panel's widgets: rows, the root view applying the view state, the settings block and
// the welcome overlay, over fixed model values, a private settings file, a private bus and fakes.

#include "FakeClock.h"
#include "RecordingUpdates.h"
#include "TestExecutors.h"
#include "app/DisplayPrefs.h"
#include "app/SystemBatteryMenuHider.h"
#include "base/AppBus.h"
#include "base/Constants.h"
#include "base/Queue.h"
#include "base/Settings.h"
#include "history/DrainAlertMonitor.h"
#include "panel/MainRoot.h"
#include "panel/MenuPanelModel.h"
#include "panel/OnboardingSheet.h"
#include "panel/PanelIconView.h"
#include "panel/PanelLabel.h"
#include "panel/PanelSettings.h"
#include "panel/PanelStyle.h"
#include "panel/SegmentButton.h"
#include "panel/SettingsBlock.h"
#include "panel/SplitRow.h"
#include "panel/ToggleRow.h"
#include "panel/ToggleSwitch.h"
#include "panel/TopAppRowView.h"
#include "panel/VolkoDetailRow.h"
#include "panel/VolkoMainRow.h"
#include "panel/VolkoMenuAction.h"
#include "panel/VolkoSeparator.h"
#include "platform/fake/FakeDesktopIntegration.h"
#include "platform/fake/FakeNotifier.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Resources.h"
#include "ui/Theme.h"

#include <QAbstractAnimation>
#include <QButtonGroup>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <memory>

using namespace tessal;

using test::HeldExecutor;
using test::InlineExecutor;

namespace {

// A rich-text label would render this as a bold x and an image. Tests that pass it as outside text
// expect all of its characters back unchanged.
const QString kMarkup = QStringLiteral("<b>x</b><img src=y>");

// The CPU share comes before the watts: proc(10, "alpha", 10, 3.0) is a process at 10 percent CPU
// and 3 W. Fields not named here keep their defaults, and without a path argument the path stays
// empty.
ProcEnergy proc(qint32 pid, const QString& name, double cpu, double watts = 1.0, const QString& path = {}) {
    ProcEnergy p;
    p.id = pid;
    p.name = name;
    p.cpuPercent = cpu;
    p.estimatedWatts = watts;
    p.path = path;
    return p;
}

// The state does not touch isOnAC, so tests for a plugged machine start from here and set that
// field themselves. The time text carries the word "left", which the time row drops: "2h 5m left"
// is shown as "2h 5m".
PowerState onBattery(int level, const QString& time = QStringLiteral("2h 5m left"), double watts = 7.5) {
    PowerState s;
    s.batteryPresent = true;
    s.levelPercent = level;
    s.timeText = time;
    s.statusText = QStringLiteral("On battery");
    s.packageWatts = watts;
    return s;
}

// Flattening each row to "label=value" lets one comparison cover the labels, the values and their
// order.
QStringList texts(const QList<VolkoDetailRow*>& rows) {
    QStringList out;
    for (VolkoDetailRow* r : rows)
        out << r->label() + QStringLiteral("=") + r->value();
    return out;
}

// One root view over its own settings file, bus, fakes, clock and model.
struct Fixture {
    // Members are built in this order and destroyed in reverse. The folder comes first so that it
    // outlives the settings file inside it, and the settings come before the objects that take a
    // reference to them.
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    AppBus bus;
    DisplayPrefs display{settings};
    // Both counters are fed by connections made at the end of the constructor, so nothing
    // announced before that is counted.
    int modeAnnouncements = 0;
    int criticalAnnouncements = 0;
    test::FakeClock clock;
    platform::FakeSystemBatteryItem batteryItem;
    // Built from three members declared above it; moving it above any of them would bind it to an
    // object that does not exist yet.
    SystemBatteryMenuHider batteryHider{batteryItem, settings, clock};
    platform::FakeLoginItemService login;
    platform::FakeSettingsLauncher launcher;
    // Jobs stay queued here until a test calls runAll(), which lets it look at the panel while the
    // analysis is still pending. The pointer is shared because the services hold the same
    // executor.
    std::shared_ptr<HeldExecutor> analysis = std::make_shared<HeldExecutor>();
    int analysisRuns = 0;
    // Each turn on of drain alerts asks the notifier for permission once.
    platform::FakeNotifier notifier;
    DrainAlertMonitor alerts{clock, settings, notifier, nullptr};
    RecordingUpdates updates;
    int quits = 0;
    QStringList iconRequests;

    // The model reads this value and the two below through functions at each refresh. Changing
    // them has no effect on the panel until the model is refreshed.
    PowerState power = onBattery(57);
    QList<ProcEnergy> top;
    bool lowPower = false;

    // These are declared in the order they depend on each other. The root holds plain pointers to
    // the model and the panel settings, so it must be destroyed before them, which reverse member
    // order ensures.
    std::unique_ptr<PanelSettings> panelSettings;
    std::unique_ptr<MenuPanelModel> model;
    std::unique_ptr<MainRoot> root;
    std::unique_ptr<QSignalSpy> posts;

    // The flag is stored before the services and the root are built, so a Fixture made with false
    // brings up the welcome overlay when its root is shown.
    explicit Fixture(bool onboardingSeen = true) {
        settings.setBool(kOnboardingSeen, onboardingSeen);
        // With an unsupported battery item the settings block disables that switch and gives the
        // reason in a caption, which the switches test relies on.
        batteryItem.setSupported(false);
        // The command must be both listed and startable. Together they lead to the entry "open
        // /usr/bin/gnome-control-center power" that the action row test expects.
        launcher.setBatterySettingsCommands(
            {{QStringLiteral("/usr/bin/gnome-control-center"), {QStringLiteral("power")}}});
        launcher.setStartable(QStringLiteral("/usr/bin/gnome-control-center"));

        PanelServices services;
        services.settings = &settings;
        services.bus = &bus;
        services.display = &display;
        services.clock = &clock;
        services.batteryItem = &batteryItem;
        services.batteryHider = &batteryHider;
        services.loginService = &login;
        services.settingsLauncher = &launcher;
        services.alerts = &alerts;
        services.updates = &updates;
        // This lambda and the ones below capture the fixture itself, so the fixture must stay at
        // its address for as long as the panel settings can call them.
        services.whyLastHour = [this] { ++analysisRuns; };
        services.analysisQueue = analysis;
        // Work meant for the main queue runs at once in the caller. The result of a held analysis
        // job is therefore already on the panel when runAll() returns, with no event loop turn in
        // between.
        services.mainQueue = std::make_shared<InlineExecutor>();
        services.quitApplication = [this] { ++quits; };
        panelSettings = std::make_unique<PanelSettings>(services);

        MenuPanelModel::Sources sources;
        sources.power = [this] { return power; };
        sources.topProcesses = [this] { return top; };
        sources.lowPowerMode = [this] { return lowPower; };
        model = std::make_unique<MenuPanelModel>(sources);
        // The first refresh gives the model its values before any root exists, so a root from
        // make() starts with the 57 percent battery state unless a test changes it.
        model->refreshNow();
        // The spy records from here on, including what building and showing the root post. Tests
        // that care about one click clear it just before that click.
        posts = std::make_unique<QSignalSpy>(&bus, &AppBus::notified);
        // The connections have no context object. They end when the display object is destroyed,
        // and that object belongs to the same fixture as the counters.
        QObject::connect(&display, &DisplayPrefs::displayModeChanged, [this] { ++modeAnnouncements; });
        QObject::connect(&display, &DisplayPrefs::criticalPercentChanged,
                         [this] { ++criticalAnnouncements; });
    }

    // Returns a root that the fixture owns and leaves it hidden. Showing is left to the tests
    // because the first appearance has effects of its own, such as storing the chrome style and
    // queueing the analysis.
    MainRoot* make(int width = 300, int height = 480) {
        MainRootOptions options;
        options.model = model.get();
        options.settings = panelSettings.get();
        options.bus = &bus;
        // With no critical percentage in the settings file, this is the value the slider starts
        // from.
        options.criticalPct = 20;
        // Each request is written down as "path|name" and answered with a real icon, so a test can
        // tell which apps asked for their own icon and how often.
        options.appIcons = [this](const QString& path, const QString& name) {
            iconRequests << path + QStringLiteral("|") + name;
            return ui::iconSet(QStringLiteral("cpu"), Qt::white);
        };
        // Existence is decided by the prefix alone, so the outcome does not depend on the
        // machine's disk: "/exists/app0" is there, "/missing/app1" is not.
        options.fileExists = [](const QString& path) { return path.startsWith(QStringLiteral("/exists/")); };
        root = std::make_unique<MainRoot>(width, height, options);
        return root.get();
    }

    // Pushes the model's new values through the event loop turn the root waits for.
    void update() {
        // Refreshing alone is not enough, because the root applies new values on the next turn of
        // the event loop. A test that wants to see the state in between calls refreshNow() itself.
        model->refreshNow();
        QCoreApplication::processEvents();
    }

    // Each spy entry is the argument list of one emission, with the notification as its first
    // argument. The comparison adds 1 for a match and 0 otherwise.
    int count(AppNotification name) const {
        int n = 0;
        for (const QList<QVariant>& args : *posts)
            n += args.at(0).value<AppNotification>() == name;
        return n;
    }

    // The lookup goes by the title shown at this moment. The row found as "Settings…" is called
    // "Hide Settings" after a click, so a second lookup under the old name gives null; keep the
    // pointer instead.
    VolkoMenuAction* action(const QString& title) const {
        for (VolkoMenuAction* a : root->actionRows())
            if (a->title() == title) return a;
        return nullptr;
    }
};

// Opens the settings block and lets it settle at its full height.
SettingsBlock* openSettings(MainRoot* root) {
    // Opening by call rather than by click keeps these tests independent of the row. Finishing the
    // animation avoids waiting it out, and the event turn lets the layout place the controls
    // before a test clicks at their positions.
    root->setShowMore(true);
    root->settingsBlock()->finishAnimation();
    QCoreApplication::processEvents();
    return root->settingsBlock();
}

// QTest delivers the press and release straight to the given widget, even when another widget lies
// over it. A test about what covers what must first look up the topmost child itself.
void clickMiddle(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

} // namespace

// Each slot is a test of its own with its own widgets or its own Fixture, so the order of the
// slots does not matter. A slot ending in _data fills the table for the slot of the same name,
// which then runs once per row. The theme installed at the start is the one thing they share.
class TestPanelWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The panel as the app runs it: its style and palette.
    void initTestCase() { ui::installTheme(*qApp); }

    // ---- rows ----

    void styleMapping_data() {
        // The enum value travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("style");
        QTest::addColumn<double>("pixels");
        QTest::newRow("body") << int(TextStyle::body) << 13.0;
        QTest::newRow("callout") << int(TextStyle::callout) << 12.0;
        QTest::newRow("caption") << int(TextStyle::caption) << 10.0;
        QTest::newRow("caption2") << int(TextStyle::caption2) << 10.0;
    }

    void styleMapping() {
        QFETCH(int, style);
        QFETCH(double, pixels);
        const QFont font = PanelStyle::font(static_cast<TextStyle>(style));
        QCOMPARE(ui::logicalPixelSize(font), pixels);
        QCOMPARE(font.family(), ui::uiFontFamily());
        // Tabular digits: every digit takes the same room, so columns of numbers line up.
        const QFontMetricsF fm(font);
        // In a font with proportional digits the 1 is usually the narrowest, so this pair would
        // show a lost tabular setting. Without it, a value would shift sideways whenever its
        // digits change.
        QCOMPARE(fm.horizontalAdvance(QStringLiteral("1")), fm.horizontalAdvance(QStringLiteral("8")));
    }

    void labelColours() {
        // QColor stores its channels as whole numbers, so the same float input gives exactly the
        // same colour and no tolerance is needed.
        QCOMPARE(PanelStyle::color(TextRole::primary), QColor::fromRgbF(1, 1, 1, 0.85f));
        QCOMPARE(PanelStyle::color(TextRole::secondary), QColor::fromRgbF(1, 1, 1, 0.55f));
        QCOMPARE(PanelStyle::background(), QColor::fromRgbF(0.10f, 0.10f, 0.11f));
    }

    void mainRowEmphasis() {
        VolkoMainRow emphasised(QStringLiteral("Battery"), QStringLiteral("57%"), true);
        QCOMPARE(emphasised.trailingLabel()->font().weight(), QFont::DemiBold);
        QCOMPARE(emphasised.trailingLabel()->textColor(), PanelStyle::color(TextRole::primary));
        VolkoMainRow plain(QStringLiteral("Battery"), QStringLiteral("57%"), false);
        QCOMPARE(plain.trailingLabel()->font().weight(), QFont::Normal);
        QCOMPARE(plain.trailingLabel()->textColor(), PanelStyle::color(TextRole::secondary));
        QCOMPARE(plain.leadingLabel()->textColor(), PanelStyle::color(TextRole::primary));
        // Emphasis can also change after construction. The setter has to restyle the label that
        // already exists, not just remember the flag for a later build.
        plain.setEmphasizeValue(true);
        QCOMPARE(plain.trailingLabel()->font().weight(), QFont::DemiBold);
    }

    void outsideTextIsPlain() {
        VolkoDetailRow row(kMarkup, kMarkup);
        // No layout manages this row, so the test asks for the height that belongs to 400 px and
        // sets both itself.
        row.resize(400, row.heightForWidth(400));
        for (PanelLabel* label : {row.leadingLabel(), row.trailingLabel()}) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), kMarkup);
            // At 1000 px the text needs neither wrapping nor cutting, so any difference would come
            // from the markup being interpreted.
            QCOMPARE(label->displayedLines(1000), QStringList{kMarkup});
        }
        // What is drawn is as wide as the characters, not an empty rich-text rendering.
        QVERIFY(row.trailingLabel()->naturalWidth() >
                QFontMetrics(row.trailingLabel()->font()).horizontalAdvance(QStringLiteral("<b>x</b>")));
    }

    void longValueWrapsToTwoLinesAtTheTrailingEdge_data() {
        QTest::addColumn<bool>("mainRow");
        QTest::newRow("main") << true;
        QTest::newRow("detail") << false;
    }

    void longValueWrapsToTwoLinesAtTheTrailingEdge() {
        QFETCH(bool, mainRow);
        // Longer than two lines can hold beside the label, so the value must both wrap and be cut
        // with an ellipsis on its second line.
        const QString longValue = QStringLiteral(
            "Power Adapter · USB-C PD 65 W · negotiated at 20 V 3.25 A with a long trailing note");
        std::unique_ptr<SplitRow> row;
        if (mainRow)
            row = std::make_unique<VolkoMainRow>(QStringLiteral("Source"), longValue, false);
        else
            row = std::make_unique<VolkoDetailRow>(QStringLiteral("Source"), longValue);
        const int width = 268;
        row->resize(width, row->heightForWidth(width));
        // A hidden widget receives its resize event when it is shown. The label geometry read
        // below would be stale without this call.
        row->show();
        const QStringList lines = row->trailingLabel()->displayedLines(row->trailingLabel()->width());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QStringLiteral("…")));
        QVERIFY(row->trailingLabel()->alignment() & Qt::AlignRight);
        // QRect::right() is the last pixel inside the rectangle, so a label flush with the edge of
        // a 268 px row ends at 267.
        QCOMPARE(row->trailingLabel()->geometry().right(), width - 1);
        QCOMPARE(row->leadingLabel()->geometry().left(), 0);
        QCOMPARE(row->leadingLabel()->displayedLines(row->leadingLabel()->width()),
                 QStringList{QStringLiteral("Source")});
        // The two-line value decides the height of the row, while the label needs one line.
        QCOMPARE(row->height(), row->trailingLabel()->height());
    }

    void gapMinimums_data() {
        // The kind selects which widget the test builds. An action row is held to a smaller gap
        // than the other two, 12 px instead of 20.
        QTest::addColumn<int>("kind"); // 0 main, 1 detail, 2 action
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("minGap");
        const QString longLabel =
            QStringLiteral("An extraordinarily long label that would take the whole row by itself");
        QTest::newRow("main short") << 0 << QStringLiteral("Battery") << 20;
        QTest::newRow("main long") << 0 << longLabel << 20;
        QTest::newRow("detail long") << 1 << longLabel << 20;
        QTest::newRow("action long") << 2 << longLabel << 12;
    }

    void gapMinimums() {
        QFETCH(int, kind);
        QFETCH(QString, label);
        QFETCH(int, minGap);
        const int width = 268;
        // Main and detail rows are split rows themselves, while an action contains one as a part.
        // The owner therefore holds the outer widget for deletion, and the plain pointer names the
        // split row to measure.
        std::unique_ptr<QWidget> owner;
        SplitRow* row = nullptr;
        if (kind == 0) {
            auto* r = new VolkoMainRow(label, QStringLiteral("100%"), true);
            owner.reset(r);
            row = r;
        } else if (kind == 1) {
            auto* r = new VolkoDetailRow(label, QStringLiteral("1h 5m"));
            owner.reset(r);
            row = r;
        } else {
            auto* a = new VolkoMenuAction(label, QStringLiteral("Trailing"), true, [] {});
            owner.reset(a);
            row = a->row();
        }
        owner->resize(width, owner->heightForWidth(width));
        owner->show();
        const SplitRow::Geometry g = row->geometryFor(width);
        QVERIFY(g.trailing.isValid());
        // The first pixel after the label is right() + 1. A label ending at 150 and a value
        // starting at 171 leave 171 - 151 = 20 px, which just passes for a main row.
        QVERIFY2(g.trailing.left() - (g.leading.right() + 1) >= minGap,
                 qPrintable(QStringLiteral("%1 to %2").arg(g.leading.right()).arg(g.trailing.left())));
        // When space runs out, the long label gives way; the short value keeps its single line.
        QCOMPARE(row->trailingLabel()->displayedLines(g.trailing.width()).size(), 1);
        // The item at the far edge differs: in an action with a chevron it is the chevron, in the
        // other rows it is the value.
        if (kind == 2) {
            QVERIFY(g.chevron.isValid());
            QCOMPARE(g.chevron.right(), width - 1);
        } else {
            QCOMPARE(g.trailing.right(), width - 1);
        }
    }

    void separatorDrawsTwoLines() {
        VolkoSeparator sep;
        QCOMPARE(sep.sizeHint().height(), 6);
        sep.resize(40, VolkoSeparator::kHeight);
        QImage image(40, VolkoSeparator::kHeight, QImage::Format_ARGB32);
        // Mid grey leaves room in both directions. On black the dark line would be invisible, and
        // on white the light one.
        const QColor bg(128, 128, 128);
        image.fill(bg);
        // The flags leave out the window background, so rows of pixels that the separator does not
        // paint keep the grey fill and can be compared exactly.
        sep.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(image.pixelColor(20, 0), bg);
        QCOMPARE(image.pixelColor(20, 1), bg);
        // Over 128 the dark line comes out near 128 × 0.83 = 106 and the light one near 128 + 127
        // × 0.10 = 141. Testing the direction alone leaves room for rounding in the blend.
        QVERIFY(image.pixelColor(20, 2).red() < bg.red()); // black at 0.17
        QVERIFY(image.pixelColor(20, 3).red() > bg.red()); // white at 0.10
        QCOMPARE(image.pixelColor(20, 4), bg);
        QCOMPARE(image.pixelColor(20, 5), bg);
        QCOMPARE(VolkoSeparator::upperColor(), QColor::fromRgbF(0, 0, 0, 0.17f));
        QCOMPARE(VolkoSeparator::lowerColor(), QColor::fromRgbF(1, 1, 1, 0.10f));
    }

    void actionAnswersClicksOnItsWholeWidth_data() {
        QTest::addColumn<bool>("chevron");
        QTest::addColumn<bool>("trailing");
        QTest::addColumn<double>("where"); // fraction of the width
        QTest::newRow("title alone, empty middle") << false << false << 0.6;
        QTest::newRow("title alone, far end") << false << false << 0.99;
        QTest::newRow("chevron, empty middle") << true << false << 0.5;
        QTest::newRow("trailing and chevron, at the chevron") << true << true << 0.98;
    }

    void actionAnswersClicksOnItsWholeWidth() {
        QFETCH(bool, chevron);
        QFETCH(bool, trailing);
        QFETCH(double, where);
        int clicks = 0;
        VolkoMenuAction action(QStringLiteral("Full Window"),
                               trailing ? std::optional<QString>(QStringLiteral("On")) : std::nullopt,
                               chevron, [&clicks] { ++clicks; });
        action.resize(268, action.heightForWidth(268));
        action.show();
        // isVisibleTo() tells whether the part itself was hidden inside the action, whatever the
        // state of the window around it.
        QCOMPARE(action.row()->chevronView()->isVisibleTo(&action), chevron);
        QCOMPARE(action.row()->trailingLabel()->isVisibleTo(&action), trailing);
        // The fraction must stay below 1 to hit the row: 0.99 × 268 gives x = 265, with 267 as the
        // last pixel. The 0.98 case gives 262, inside the 11 px chevron that spans 257 to 267.
        const int x = static_cast<int>(where * action.width());
        QTest::mouseClick(&action, Qt::LeftButton, Qt::NoModifier, QPoint(x, action.height() / 2));
        QCOMPARE(clicks, 1);
        // 4 px above and below the tallest part.
        QCOMPARE(action.height(), action.row()->leadingLabel()->height() + 2 * VolkoMenuAction::kPadding);
    }

    void chevronSymbol() {
        VolkoMenuAction action(QStringLiteral("Settings…"), std::nullopt, true, [] {});
        PanelIconView* chevron = action.row()->chevronView();
        QCOMPARE(chevron->symbol(), QStringLiteral("chevron.right"));
        QCOMPARE(chevron->size(), QSize(11, 11));
        // The chevron is the secondary text colour dimmed by the same factor once more: 0.55 ×
        // 0.55 is an opacity of about 0.30.
        QCOMPARE(PanelStyle::chevronColor(), QColor::fromRgbF(1, 1, 1, 0.55f * 0.55f));
        action.setShowChevron(false);
        QVERIFY(!chevron->isVisibleTo(&action));
    }

    // ---- root view ----

    void rootSizeAndRows() {
        Fixture f;
        f.power = onBattery(57);
        f.power.cycleCount = 412;
        f.update();
        MainRoot* root = f.make(300, 433);
        QCOMPARE(root->size(), QSize(300, 433));
        QCOMPARE(root->scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(root->scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(root->batteryRow()->value(), QStringLiteral("57%"));
        QVERIFY(root->batteryRow()->emphasizeValue());
        // A failed QVERIFY leaves the test at once, so the next lines do not go through a null
        // pointer. The time row is absent when there is no battery.
        QVERIFY(root->timeRow());
        // The model's single text "2h 5m left" is split here: its meaning moves into the label,
        // and the value keeps the bare duration.
        QCOMPARE(root->timeRow()->label() + QStringLiteral("=") + root->timeRow()->value(),
                 QStringLiteral("Time Remaining=2h 5m"));
        QCOMPARE(root->appModeRow()->value(), QStringLiteral("Discharging"));
        // The comparison fixes the order as well as the texts. The health percentage is not set
        // here, so no capacity row is expected among the four.
        QCOMPARE(texts(root->detailRows()),
                 (QStringList{QStringLiteral("Power Source=Battery"), QStringLiteral("Cycle Count=412"),
                              QStringLiteral("Low Power Mode=Off"), QStringLiteral("Power Draw=7.5 W")}));
        QStringList titles;
        for (VolkoMenuAction* a : root->actionRows())
            titles << a->title();
        QCOMPARE(titles, (QStringList{QStringLiteral("Full Window"), QStringLiteral("Open Battery Settings…"),
                                      QStringLiteral("Settings…"), QStringLiteral("Quit Tessal Vorn")}));
    }

    void noBattery() {
        Fixture f;
        // A default state reports no battery. The level is then shown as a dash rather than as 0
        // percent.
        PowerState desktop;
        desktop.isOnAC = true;
        f.power = desktop;
        f.update();
        MainRoot* root = f.make();
        QCOMPARE(root->batteryRow()->value(), QStringLiteral("—"));
        QVERIFY(!root->timeRow());
        QCOMPARE(root->appModeRow()->value(), QStringLiteral("Desktop · AC only"));
        // The battery comes: the time row is placed between "Battery" and "App Mode".
        f.power = onBattery(80);
        // The root already exists at this point, so the time row has to be inserted between two
        // rows that are in place. Appended at the end it would still hold the right text, which is
        // why the positions are checked below.
        f.update();
        QVERIFY(root->timeRow());
        root->show();
        // The geometry is read after an event turn, once the layout has placed the new row.
        QCoreApplication::processEvents();
        QVERIFY(root->timeRow()->geometry().top() > root->batteryRow()->geometry().bottom());
        QVERIFY(root->appModeRow()->geometry().top() > root->timeRow()->geometry().bottom());
    }

    void wrappedValueGetsItsRoomInThePanel() {
        Fixture f;
        // On mains power without a time to show, the time row carries the status text under the
        // label "Status".
        PowerState plugged = onBattery(80);
        plugged.isOnAC = true;
        plugged.statusText = QStringLiteral(
            "Plugged in · not charging while battery health management holds the level at 80%");
        f.power = plugged;
        f.update();
        MainRoot* root = f.make();
        root->show();
        QCoreApplication::processEvents();
        VolkoDetailRow* status = root->timeRow();
        QCOMPARE(status->label(), QStringLiteral("Status"));
        PanelLabel* value = status->trailingLabel();
        QCOMPARE(value->displayedLines(value->width()).size(), 2);
        // The height needed by the wrapped label has to travel through the row to the panel's
        // layout. If one level dropped it, the row would keep the height of one line and cut off
        // the second.
        QCOMPARE(status->height(), status->heightForWidth(status->width()));
        QCOMPARE(value->height(), value->heightForWidth(value->width()));
        // The next row starts below both lines.
        QVERIFY(root->appModeRow()->geometry().top() > status->geometry().bottom());
    }

    void changesTouchOnlyWhatChanged() {
        Fixture f;
        f.power = onBattery(57);
        f.top = {proc(10, QStringLiteral("alpha"), 90), proc(11, QStringLiteral("beta"), 30)};
        f.update();
        MainRoot* root = f.make();
        // Comparing lists of pointers compares identity: the lists are equal only if the very same
        // widgets are still in use, not merely rows with the same text.
        const QList<VolkoDetailRow*> details = root->detailRows();
        const QList<TopAppRowView*> apps = root->topAppRows();
        const int rebuilds = root->rowRebuilds();
        VolkoDetailRow* timeRow = root->timeRow();

        // A new level and time: the same widgets show the new texts; nothing is made anew.
        f.power = onBattery(56, QStringLiteral("2h 1m left"));
        // The model is refreshed without the helper here, so the old text can be checked before
        // the event loop turns.
        f.model->refreshNow();
        QCOMPARE(root->batteryRow()->value(), QStringLiteral("57%")); // applied on the next turn
        QCoreApplication::processEvents();
        QCOMPARE(root->batteryRow()->value(), QStringLiteral("56%"));
        QCOMPARE(root->timeRow(), timeRow);
        QCOMPARE(root->timeRow()->value(), QStringLiteral("2h 1m"));
        QCOMPARE(root->detailRows(), details);
        QCOMPARE(root->topAppRows(), apps);
        QCOMPARE(root->rowRebuilds(), rebuilds);

        // Same pids, new words: rows are updated in place.
        f.top = {proc(10, QStringLiteral("alpha"), 10, 3.0), proc(11, QStringLiteral("beta"), 85, 0.5)};
        f.update();
        // This check has to come before the two below. It shows that the saved pointers still name
        // the rows in use, so reading labels through them is valid.
        QCOMPARE(root->topAppRows(), apps);
        // The word follows the CPU share, not the watts: alpha at 10 percent and 3 W reads "Low",
        // while beta at 85 percent and 0.5 W reads "High".
        QCOMPARE(apps.at(0)->energyLabel()->text(), QStringLiteral("Low"));
        QCOMPARE(apps.at(1)->energyLabel()->text(), QStringLiteral("High"));

        // A row appears: the details are made anew, in order.
        f.power.healthPercent = 88;
        f.update();
        // Adding one row counts as one rebuild of the rows, however many rows are made in it.
        QCOMPARE(root->rowRebuilds(), rebuilds + 1);
        QCOMPARE(texts(root->detailRows()).at(1), QStringLiteral("Battery Capacity=88%"));

        // The order of the top list changes: new rows.
        f.top = {proc(11, QStringLiteral("beta"), 85, 3.5), proc(10, QStringLiteral("alpha"), 10, 0.2)};
        // The same two pids in a different order are not matched up with their old rows. The pid
        // sequence has changed, so the rows are built anew.
        f.update();
        QCOMPARE(root->rowRebuilds(), rebuilds + 2);
        QCOMPARE(root->topAppRows().at(0)->pid(), 11);
    }

    void powerDrawThreshold_data() {
        QTest::addColumn<double>("watts");
        QTest::addColumn<QString>("shown"); // empty: no row
        // The limit lies between these two values. At one decimal 0.06 reads as 0.1 W, while a
        // draw such as 0.04 would read as a meaningless 0.0 W.
        QTest::newRow("0.05") << 0.05 << QString();
        QTest::newRow("0.06") << 0.06 << QStringLiteral("0.1 W");
    }

    void powerDrawThreshold() {
        QFETCH(double, watts);
        QFETCH(QString, shown);
        Fixture f;
        f.power = onBattery(50, QStringLiteral("1h left"), watts);
        f.update();
        MainRoot* root = f.make();
        // Stays empty when no row has this label, which matches the empty text in the table for a
        // hidden row.
        QString drawn;
        for (VolkoDetailRow* r : root->detailRows())
            if (r->label() == QStringLiteral("Power Draw")) drawn = r->value();
        QCOMPARE(drawn, shown);
    }

    void topAppsFirstFiveAndIcons() {
        Fixture f;
        // Eight processes with falling values: app0 has 90 percent and 8 W, app7 has 20 percent
        // and 1 W. The first has an executable that exists, the second one that does not, and the
        // rest have no path.
        for (int i = 0; i < 8; ++i)
            f.top.append(proc(100 + i, QStringLiteral("app%1").arg(i), 90 - i * 10, 8.0 - i,
                              i == 0   ? QStringLiteral("/exists/app0")
                              : i == 1 ? QStringLiteral("/missing/app1")
                                       : QString()));
        f.update();
        MainRoot* root = f.make();
        QCOMPARE(root->topAppRows().size(), 5);
        QVERIFY(!root->topAppsPlaceholder()->isVisibleTo(root));
        QCOMPARE(root->topAppsTitle()->text(), QStringLiteral("High Energy Usage"));
        // Only the app whose executable exists asks for its own icon; the others show the generic one.
        QCOMPARE(f.iconRequests, QStringList{QStringLiteral("/exists/app0|app0")});
        // Equal cache keys mean the rows share the same icon data, which is stricter than two
        // icons that look alike. Row 1 covers a missing file and row 2 an empty path.
        QCOMPARE(root->topAppRows().at(1)->iconView()->icon().cacheKey(), ui::genericAppIcon().cacheKey());
        QCOMPARE(root->topAppRows().at(2)->iconView()->icon().cacheKey(), ui::genericAppIcon().cacheKey());
        QCOMPARE(root->topAppRows().at(0)->iconView()->size(), QSize(24, 24));
    }

    void topAppNameIsPlainAndOneLine() {
        Fixture f;
        // The markup stands at the front so that it survives the cut at the end and can still be
        // seen in the displayed line.
        const QString longName =
            kMarkup + QStringLiteral(" with a name far too long to fit on one line of the panel");
        f.top = {proc(7, longName, 95)};
        f.update();
        MainRoot* root = f.make();
        root->show();
        QCoreApplication::processEvents();
        TopAppRowView* row = root->topAppRows().at(0);
        PanelLabel* name = row->nameLabel();
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(name->text(), longName);
        const QStringList lines = name->displayedLines(name->width());
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(kMarkup));
        QVERIFY(lines.first().endsWith(QStringLiteral("…")));
        // At least 8 px before the energy word, which keeps its whole text.
        QVERIFY(row->energyLabel()->geometry().left() - (name->geometry().right() + 1) >= 8);
        // The energy word gets its natural width first, and the name is shortened to fit what
        // remains.
        QCOMPARE(row->energyLabel()->width(), row->energyLabel()->naturalWidth());
        QCOMPARE(row->energyLabel()->text(), QStringLiteral("High"));
    }

    void loadingThenNoneAlsoOnLaterOpenings() {
        Fixture f;
        MainRoot* root = f.make();
        // Showing the root queues the analysis, and the held executor keeps it from running, so
        // the placeholder can be read in its first state.
        root->show();
        QVERIFY(root->topAppsPlaceholder()->isVisibleTo(root));
        QCOMPARE(root->topAppsPlaceholder()->text(), QStringLiteral("Loading…"));
        // The alignment value also holds vertical flags; the mask leaves the horizontal part for
        // the comparison.
        QCOMPARE(root->topAppsPlaceholder()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        // The top list is still empty after the analysis, so the placeholder stays and its text
        // changes from loading to none.
        f.analysis->runAll();
        QCOMPARE(f.analysisRuns, 1);
        QCOMPARE(root->topAppsPlaceholder()->text(), QStringLiteral("None"));
        root->hide();
        root->show();
        QCOMPARE(root->topAppsPlaceholder()->text(), QStringLiteral("None"));
        // An empty queue shows that the second showing did not even ask for the analysis. The
        // counter alone would miss a job that is still held.
        QVERIFY(f.analysis->jobs.empty()); // not run again
        QCOMPARE(f.analysisRuns, 1);
    }

    // Every showing starts at the battery rows, wherever the last one was scrolled to.
    void opensAtTheTopEveryTime() {
        Fixture f;
        // At 240 px the open settings cannot fit, so there is something to scroll.
        MainRoot* root = f.make(300, 240);
        root->show();
        openSettings(root);
        QScrollBar* bar = root->scrollArea()->verticalScrollBar();
        // Guards the test itself: with nothing to scroll, the bar would sit at 0 anyway and the
        // last check would prove nothing.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        root->hide();
        root->show();
        QCOMPARE(bar->value(), 0);
    }

    // The welcome card keeps its place while the panel beneath it settles its height, so "Got it"
    // does not move under the pointer.
    void welcomeCardKeepsItsPlace() {
        Fixture f(false);
        MainRoot* root = f.make(300, 811);
        root->show();
        QCoreApplication::processEvents();
        OnboardingSheet* sheet = root->onboardingSheet();
        QVERIFY(sheet && sheet->isVisible());
        // The card's rectangle is kept before the panel shrinks by 67 px, from 811 to 744. A card
        // centred anew would have moved up by about 33 px.
        const QRect before = sheet->cardFrame();
        root->resize(300, 744);
        QCoreApplication::processEvents();
        QCOMPARE(sheet->cardFrame(), before);
        // Too small to hold it there: it moves up only as far as it must.
        root->resize(300, before.bottom() - 40);
        QCoreApplication::processEvents();
        // The root is now 40 px shorter than the card's old bottom edge, so a card left where it
        // was would fail this check.
        QVERIFY(sheet->cardFrame().bottom() < sheet->height());
    }

    // Where the running desktop has no power settings the row says so, and clicking it starts
    // nothing.
    void batterySettingsRowWithoutSettings() {
        Fixture f;
        // The desktop is emptied of settings commands before the root is made. The fixture's
        // constructor had listed one, so this overrides the usual setup.
        f.launcher.setBatterySettingsCommands({});
        f.launcher.setSettingsAppCommands({});
        f.make()->show();
        f.update();
        QCoreApplication::processEvents();
        VolkoMenuAction* row = f.action(QStringLiteral("Open Battery Settings…"));
        QVERIFY(row);
        QCOMPARE(row->trailing(), std::optional<QString>(QStringLiteral("Unavailable")));
        // The chevron promises that something opens; without a target the trailing word takes its
        // place.
        QVERIFY(!row->showChevron());
        clickMiddle(row);
        QVERIFY(f.launcher.opens().isEmpty());
    }

    void appearanceStoresChromeStyle() {
        Fixture f;
        // An older value is stored first, so that the write on appearance is visible as a change.
        f.settings.setString(kMenuChromeStyle, QStringLiteral("original"));
        MainRoot* root = f.make();
        // Building the root writes and announces nothing. The style is stored when the panel is
        // shown, and announced once.
        QCOMPARE(f.count(AppNotification::tessalMenuBarDisplayChanged), 0);
        root->show();
        QCOMPARE(f.settings.stringValue(kMenuChromeStyle), QStringLiteral("newer"));
        QCOMPARE(f.count(AppNotification::tessalMenuBarDisplayChanged), 1);
    }

    void escapePostsClosePopover_data() {
        QTest::addColumn<bool>("fromChild");
        QTest::newRow("root") << false;
        QTest::newRow("focused slider in the open settings") << true;
    }

    void escapePostsClosePopover() {
        QFETCH(bool, fromChild);
        Fixture f;
        MainRoot* root = f.make();
        root->show();
        QWidget* target = root;
        // A focused control sees the key first, so Escape has to pass from the slider up to the
        // panel. Closing must work from inside the settings as well as from the root.
        if (fromChild) target = openSettings(root)->criticalSlider();
        QTest::keyClick(target, Qt::Key_Escape);
        // One post is expected, not merely at least one: a key handled both in a child and in the
        // root would ask for closing twice.
        QCOMPARE(f.count(AppNotification::tessalClosePopover), 1);
        // Escape is not a slider key: the value stays.
        if (fromChild) QCOMPARE(root->settingsBlock()->criticalSlider()->value(), 20);
    }

    void actionRows_data() {
        QTest::addColumn<QString>("title");
        // The notification is stored as an int so that -1 can stand for a row that posts nothing.
        QTest::addColumn<int>("notification"); // -1: none
        QTest::addColumn<QStringList>("opens");
        QTest::newRow("full window") << QStringLiteral("Full Window")
                                     << int(AppNotification::tessalOpenDashboard) << QStringList{};
        QTest::newRow("battery settings")
            << QStringLiteral("Open Battery Settings…") << -1
            << QStringList{QStringLiteral("open /usr/bin/gnome-control-center power")};
    }

    void actionRows() {
        QFETCH(QString, title);
        QFETCH(int, notification);
        QFETCH(QStringList, opens);
        Fixture f;
        f.make();
        // Anything posted while the root was built is dropped, so the counts below belong to the
        // click alone.
        f.posts->clear();
        VolkoMenuAction* row = f.action(title);
        QVERIFY(row);
        clickMiddle(row);
        if (notification >= 0) {
            QCOMPARE(f.posts->size(), 1);
            QCOMPARE(f.posts->at(0).at(0).value<AppNotification>(),
                     static_cast<AppNotification>(notification));
        } else {
            QCOMPARE(f.posts->size(), 0);
        }
        // Checked for both rows: opening the full window must start no program, just as the
        // settings row must post nothing on the bus.
        QCOMPARE(f.launcher.opens(), opens);
    }

    void quitClosesThePopoverFirst() {
        Fixture f;
        f.make();
        clickMiddle(f.action(QStringLiteral("Quit Tessal Vorn")));
        // The request to close goes out with the click, while quitting waits for a delay on the
        // fake clock. The panel can thus disappear before the application ends.
        QCOMPARE(f.count(AppNotification::tessalClosePopover), 1);
        QCOMPARE(f.quits, 0);
        // The fake clock moves by exactly the delay, so the test neither sleeps nor depends on how
        // fast it runs.
        f.clock.advance(PanelSettings::kQuitDelay);
        QCOMPARE(f.quits, 1);
    }

    // ---- settings block ----

    void settingsRowTogglesTheBlockWithItsOneAnimation() {
        Fixture f;
        MainRoot* root = f.make();
        root->show();
        SettingsBlock* block = root->settingsBlock();
        QVERIFY(!block->isVisible());
        VolkoMenuAction* row = f.action(QStringLiteral("Settings…"));
        QVERIFY(row->showChevron());

        clickMiddle(row);
        QCOMPARE(row->title(), QStringLiteral("Hide Settings"));
        QVERIFY(!row->showChevron());
        QVERIFY(root->showMore());
        // The pointer is kept across both clicks, since closing is expected to reuse the object
        // that opened the block, with a new end value.
        QPropertyAnimation* animation = block->animation();
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        QCOMPARE(animation->duration(), 120);
        QCOMPARE(animation->easingCurve().type(), QEasingCurve::InOutQuad);
        QCOMPARE(animation->propertyName(), QByteArray("maximumHeight"));
        QCOMPARE(animation->targetObject(), block);
        QCOMPARE(animation->startValue().toInt(), 0);
        // The full height depends on fonts and on the rows inside, so the test asks for a
        // plausible minimum instead of an exact number.
        QVERIFY(animation->endValue().toInt() > 100);
        // The block's animation is the only one in the whole panel.
        QCOMPARE(root->findChildren<QAbstractAnimation*>().size(), 1);
        block->finishAnimation();
        QVERIFY(block->isVisible());
        // The cap that the animation drives has to be lifted at the end. Left at the final height,
        // it would cut off content that grows later.
        QCOMPARE(block->maximumHeight(), QWIDGETSIZE_MAX);
        QCOMPARE(block->state().caption.text, QStringLiteral("Menu bar shows"));

        clickMiddle(row);
        QCOMPARE(row->title(), QStringLiteral("Settings…"));
        QVERIFY(row->showChevron());
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        QCOMPARE(animation->endValue().toInt(), 0);
        // The block has to remain visible while it shrinks; it is hidden when the closing
        // animation ends, not at the click.
        block->finishAnimation();
        QVERIFY(!block->isVisible());
    }

    void displayModePicker_data() {
        QTest::addColumn<int>("segment");
        QTest::addColumn<QString>("stored");
        QTest::newRow("% + W") << 1 << QStringLiteral("watts");
        QTest::newRow("% + Time") << 0 << QStringLiteral("percent");
    }

    void displayModePicker() {
        QFETCH(int, segment);
        QFETCH(QString, stored);
        Fixture f;
        // The opposite mode is stored before the root is made, so the click is a real change.
        // Clicking the segment that is already chosen would show nothing about storing.
        f.settings.setString(kMenuBarDisplayMode,
                             segment == 0 ? QStringLiteral("watts") : QStringLiteral("percent"));
        MainRoot* root = f.make();
        root->show();
        SettingsBlock* block = openSettings(root);
        QCOMPARE(block->segments().size(), 2);
        QCOMPARE(block->segments().at(0)->text(), QStringLiteral("% + Time"));
        QCOMPARE(block->segments().at(1)->text(), QStringLiteral("% + W"));
        // With two segments, 1 - segment is the other one: 0 gives 1 and 1 gives 0.
        QVERIFY(block->segments().at(1 - segment)->isChecked());
        f.posts->clear();
        clickMiddle(block->segments().at(segment));
        QCOMPARE(f.settings.stringValue(kMenuBarDisplayMode), stored);
        // One announcement per click: switching one segment on also switches the other off, and
        // that must not be announced as a second change.
        QCOMPARE(f.modeAnnouncements, 1);
        QVERIFY(block->segments().at(segment)->isChecked());
        QVERIFY(!block->segments().at(1 - segment)->isChecked());
    }

    void criticalSlider() {
        Fixture f;
        MainRoot* root = f.make();
        root->show();
        f.posts->clear();
        SettingsBlock* block = openSettings(root);
        QSlider* slider = block->criticalSlider();
        QCOMPARE(slider->minimum(), 5);
        QCOMPARE(slider->maximum(), 50);
        QCOMPARE(slider->singleStep(), 1);
        QCOMPARE(slider->value(), 20);
        QCOMPARE(block->criticalLabel()->text(), QStringLiteral("Critical battery at 20%"));
        // Appearing applies nothing.
        QVERIFY(!f.settings.contains(kCriticalBatteryPercent));
        // The slider takes its starting value when the block opens. If that were treated as a
        // user's move, merely opening the settings would store 20 and announce it.
        QCOMPARE(f.criticalAnnouncements, 0);

        // The text follows while it moves, and each move applies.
        slider->setValue(33);
        QCOMPARE(block->criticalLabel()->text(), QStringLiteral("Critical battery at 33%"));
        QCOMPARE(f.settings.intValue(kCriticalBatteryPercent), 33);
        slider->setValue(50);
        QCOMPARE(block->criticalLabel()->text(), QStringLiteral("Critical battery at 50%"));
        QCOMPARE(f.settings.intValue(kCriticalBatteryPercent), 50);
        // Two moves, to 33 and to 50, make two announcements.
        QCOMPARE(f.criticalAnnouncements, 2);
        // The root's own percentage follows the slider, so the panel does not go on using the 20
        // it was built with.
        QCOMPARE(root->criticalPct(), 50.0);
        // The end stops it.
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(slider->value(), 50);
        QCOMPARE(block->criticalLabel()->text(), QStringLiteral("Critical battery at 50%"));
    }

    void switches() {
        Fixture f;
        // The service starts unregistered and refuses to register, so the click on the login
        // switch below runs into the failure path.
        f.login.setStatus(platform::LoginItemStatus::notRegistered);
        f.login.setRegisterError(QStringLiteral("The autostart folder cannot be written."));
        MainRoot* root = f.make();
        root->show();
        SettingsBlock* block = openSettings(root);

        // Drain alerts: every turn on asks again; turning off asks nothing.
        ToggleSwitch* drain = block->drainAlertsRow()->toggleSwitch();
        QCOMPARE(block->drainAlertsRow()->titleLabel()->text(), QStringLiteral("Warn on fast drain"));
        QVERIFY(!drain->isChecked());
        clickMiddle(drain);
        QCOMPARE(f.notifier.authorizations.size(), 1);
        QVERIFY(drain->isChecked());
        clickMiddle(drain);
        QCOMPARE(f.notifier.authorizations.size(), 1);
        // The fallback is true, so reading false shows that the value was really written; a
        // missing key would come back as true.
        QCOMPARE(f.settings.boolValue(kDrainAlertsEnabled, true), false);
        QVERIFY(!drain->isChecked());
        clickMiddle(drain);
        QCOMPARE(f.notifier.authorizations.size(), 2);

        // Login: the switch shows the service's status, which stays off after a failed registration.
        ToggleSwitch* login = block->launchAtLoginRow()->toggleSwitch();
        clickMiddle(login);
        // The stored wish and the switch are allowed to differ: the setting records what the user
        // asked for, the switch shows what the service reports.
        QCOMPARE(f.settings.boolValue(kLaunchAtLogin), true);
        QVERIFY(!login->isChecked());

        // The desktop's battery icon cannot be replaced here: disabled, with a caption that says so.
        ToggleRow* icon = block->batteryIconRow();
        QVERIFY(!icon->toggleSwitch()->isEnabled());
        QVERIFY(!icon->toggleSwitch()->isChecked());
        QVERIFY(icon->captionLabel()->isVisibleTo(icon));
        // The caption says why in one line, and is given the room for it.
        PanelLabel* caption = icon->captionLabel();
        QCOMPARE(caption->displayedLines(caption->width()).size(), 1);
        // The label has to receive the height its text needs at this width, or the caption would
        // be clipped even though it fits on one line.
        QCOMPARE(caption->height(), caption->heightForWidth(caption->width()));
        // A click on a disabled switch must neither flip it nor lead to a call on the desktop's
        // battery item.
        clickMiddle(icon->toggleSwitch());
        QVERIFY(!icon->toggleSwitch()->isChecked());
        QVERIFY(f.batteryItem.calls().isEmpty());
    }

    void buttonsAndVersion() {
        Fixture f;
        MainRoot* root = f.make();
        root->show();
        SettingsBlock* block = openSettings(root);
        QCOMPARE(block->updatesButton()->text(), QStringLiteral("Updates"));
        QCOMPARE(block->websiteButton()->text(), QStringLiteral("Website"));
        clickMiddle(block->updatesButton());
        clickMiddle(block->websiteButton());
        // The two buttons hand over to the updates object, and the recording fake keeps the calls
        // in order, so a swapped pair of buttons would fail here.
        QCOMPARE(f.updates.calls, (QStringList{"checkManually", "website"}));
        QCOMPARE(block->versionLabel()->text(), QStringLiteral("v0.1.0-Vorn Beta"));
        QCOMPARE(ui::logicalPixelSize(block->versionLabel()->font()), 10.0);
    }

    // ---- welcome overlay ----

    void onboardingIsAnOverlayInsideThePanel() {
        Fixture f(false);
        MainRoot* root = f.make(300, 480);
        root->show();
        OnboardingSheet* sheet = root->onboardingSheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QVERIFY(!sheet->isWindow());
        // The sheet is a child that covers the entire root, which is what lets it keep clicks from
        // the rows below.
        QCOMPARE(sheet->geometry(), root->rect());
        QCOMPARE(sheet->cardFrame().width(), 300 - 2 * OnboardingSheet::kMargin);
        QVERIFY(root->rect().contains(sheet->cardFrame()));
        QCOMPARE(sheet->state(), PanelViewBuilder::onboarding());

        // Clicks on the backdrop do not reach the rows beneath.
        VolkoMenuAction* full = f.action(QStringLiteral("Full Window"));
        // The row's middle is translated into root coordinates, giving the point where the row
        // lies beneath the sheet.
        const QPoint onRow = full->mapTo(root, QPoint(full->width() / 2, full->height() / 2));
        // childAt() returns the topmost visible child at that point. It must be the sheet or
        // something inside it, such as the card.
        QCOMPARE(root->childAt(onRow) == sheet || sheet->isAncestorOf(root->childAt(onRow)), true);
        f.posts->clear();
        // The click goes to the widget found at that point, as a real one would. Sending it to the
        // row directly would bypass the overlay and test nothing.
        QTest::mouseClick(root->childAt(onRow), Qt::LeftButton, Qt::NoModifier,
                          root->childAt(onRow)->mapFrom(root, onRow));
        QCOMPARE(f.count(AppNotification::tessalOpenDashboard), 0);

        // Closed without "Got it": shown again on the next appearance.
        root->hide();
        root->show();
        QVERIFY(sheet->isVisible());
        // Hiding the panel does not count as having read the welcome; the flag is written by the
        // button alone in this sequence.
        QVERIFY(!f.settings.boolValue(kOnboardingSeen));

        clickMiddle(sheet->gotItButton());
        QVERIFY(f.settings.boolValue(kOnboardingSeen));
        QVERIFY(!sheet->isVisible());
        QVERIFY(!root->showOnboarding());
        root->hide();
        root->show();
        QVERIFY(!sheet->isVisible());
    }

    void openSettingsGrowThePanelOrShowThatItScrolls() {
        Fixture f;
        MainRoot* root = f.make(300, 480);
        root->show();
        QCoreApplication::processEvents();
        QScrollBar* bar = root->scrollArea()->verticalScrollBar();
        const int closedHeight = root->preferredHeight();
        // The closed height depends on the fonts of the machine, so the bar is required to be
        // absent only if the rows really fit in 480 px.
        if (closedHeight <= 480) QVERIFY(!bar->isVisible());

        QSignalSpy grew(root, &MainRoot::preferredHeightChanged);
        root->setShowMore(true);
        root->settingsBlock()->finishAnimation();
        // The preferred height may be announced more than once while the layout settles. The wait
        // ends when the latest announcement agrees with the height the root reports.
        QTRY_VERIFY(!grew.isEmpty() && grew.last().at(0).toInt() == root->preferredHeight());
        const int openHeight = grew.last().at(0).toInt();
        // A clear growth is required, not a few pixels of rounding; the message prints both
        // heights if it fails.
        QVERIFY2(openHeight > closedHeight + 100,
                 qPrintable(QStringLiteral("%1 %2").arg(closedHeight).arg(openHeight)));

        // Held at 480, the panel scrolls and shows it: the bar is there, and reaches "Quit".
        QCoreApplication::processEvents();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->maximum() > 0);
        QVERIFY(bar->width() > 0 && bar->width() <= MainRoot::kScrollBarWidth);
        // Given its preferred height, it shows every row at once, "Quit Tessal Vorn" included.
        root->resize(300, openHeight);
        QCoreApplication::processEvents();
        QVERIFY(!bar->isVisible());
        VolkoMenuAction* quit = f.action(QStringLiteral("Quit Tessal Vorn"));
        // The row's top-left corner is translated into root coordinates and combined with its
        // size, because its own geometry is relative to its parent inside the scroll area.
        const QRect quitRect(quit->mapTo(root, QPoint()), quit->size());
        QVERIFY(root->rect().contains(quitRect));
    }

    void scrollingRedrawsTheWholeWindow() {
        // A scroll step must repaint the rounded window's corners too, not move old pixels about.
        Fixture f;
        // With the settings open, a window 300 px high has more content than it can show, so the
        // scroll bar can move.
        MainRoot* root = f.make(300, 300);
        root->setShowMore(true);
        root->settingsBlock()->finishAnimation();
        root->show();
        // Paint events arrive once the window is exposed; measuring earlier would record nothing
        // useful.
        QVERIFY(QTest::qWaitForWindowExposed(root));
        // What every widget of the window paints, in the window's coordinates.
        QRegion painted;
        // Collects the union of the areas repainted. It watches events without consuming them:
        // returning false lets each paint event go on to its widget, so drawing happens as usual.
        struct Recorder : QObject {
            QWidget* window;
            QRegion* region;
            Recorder(QWidget* w, QRegion* r) : window(w), region(r) {}
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint) {
                    // The filter is installed on widgets alone, so the cast holds. A paint region
                    // is in the widget's own coordinates and has to be shifted before the regions
                    // can be joined.
                    auto* w = static_cast<QWidget*>(o);
                    *region += static_cast<QPaintEvent*>(e)->region().translated(w->mapTo(window, QPoint()));
                }
                return false;
            }
        } recorder(root, &painted);
        // The root gets the filter separately because findChildren() does not include the object
        // it is called on.
        root->installEventFilter(&recorder);
        for (QWidget* w : root->findChildren<QWidget*>())
            w->installEventFilter(&recorder);
        // Paints left over from opening the window are given time to finish and are then
        // discarded, so the region below comes from the scroll step.
        QTest::qWait(50);
        painted = QRegion();
        root->scrollArea()->verticalScrollBar()->setValue(40);
        QTest::qWait(50);
        // The corners of a 300 px square are at 0 and 299. Had the scroll only shifted pixels and
        // painted the strip that came into view, some of these four points would be missing.
        QVERIFY2(painted.contains(QPoint(0, 0)) && painted.contains(QPoint(299, 299)) &&
                     painted.contains(QPoint(0, 299)) && painted.contains(QPoint(299, 0)),
                 qPrintable(QStringLiteral("%1 rects, %2,%3 %4x%5")
                                .arg(painted.rectCount())
                                .arg(painted.boundingRect().x())
                                .arg(painted.boundingRect().y())
                                .arg(painted.boundingRect().width())
                                .arg(painted.boundingRect().height())));
    }

    void onboardingCardCornersAreRound() {
        OnboardingSheet sheet(PanelViewBuilder::onboarding());
        sheet.resize(300, 480);
        sheet.show();
        QCoreApplication::processEvents();
        // The image starts fully transparent, so the pixels read below come from the sheet's own
        // painting.
        QImage img(sheet.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        sheet.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect card = sheet.cardFrame();
        // A point near the sheet's corner, away from the card, serves as the reference for the
        // bare backdrop.
        const QColor backdrop = img.pixelColor(2, 2);
        // The outermost corner pixels show the backdrop alone; the card's fill starts inside.
        for (const QPoint corner : {card.topLeft(), card.topRight(), card.bottomLeft(), card.bottomRight()})
            QCOMPARE(img.pixelColor(corner), backdrop);
        // Without this check a sheet that drew no card at all would pass the corner test.
        QVERIFY(img.pixelColor(card.center()) != backdrop);
    }

    void onboardingTextsWrapInsideTheCard() {
        Fixture f(false);
        MainRoot* root = f.make(300, 400);
        root->show();
        QCoreApplication::processEvents();
        OnboardingSheet* sheet = root->onboardingSheet();
        const QRect card = sheet->cardFrame();
        for (PanelLabel* label : sheet->textLabels()) {
            // Labels sit inside the card's own widgets, so their position is translated to the
            // sheet, where the card's frame is given.
            const QRect r(label->mapTo(sheet, QPoint()), label->size());
            QVERIFY2(r.left() >= card.left() + OnboardingSheet::kPadding && r.right() <= card.right(),
                     qPrintable(label->text()));
            const QStringList lines = label->displayedLines(label->width());
            // An ellipsis would mean that part of the welcome text was cut; these labels have to
            // wrap onto as many lines as they need.
            QVERIFY2(!lines.isEmpty() && !lines.last().endsWith(QStringLiteral("…")),
                     qPrintable(label->text()));
            QCOMPARE(label->height(), label->heightForWidth(label->width()));
            // Joining the lines must give back the whole text. Collapsing white space on both
            // sides makes it irrelevant whether a line keeps the space at which it was broken.
            QCOMPARE(lines.join(QLatin1Char(' ')).simplified(), label->text().simplified());
        }
        // A card taller than a low panel stays inside it (it scrolls).
        QVERIFY(root->rect().contains(card));
        QCOMPARE(sheet->gotItButton()->text(), QStringLiteral("Got it"));
    }

    void sizeGiven() {
        Fixture f;
        // Just the model, the settings and the bus are given, so this also covers a root built
        // without the icon and file functions that make() supplies.
        MainRootOptions options;
        options.model = f.model.get();
        options.settings = f.panelSettings.get();
        options.bus = &f.bus;
        // Declared after the fixture and therefore destroyed before it, while the objects behind
        // its pointers are still alive.
        MainRoot root(300, 452, options);
        QCOMPARE(root.size(), QSize(300, 452));
        QCOMPARE(root.panelWidth(), 300);
    }
};

// The generated main() creates the application object that widgets need and then runs the slots.
// The moc file is included below because the class with Q_OBJECT is defined in this source file
// rather than in a header.
QTEST_MAIN(TestPanelWidgets)
#include "tst_panelwidgets.moc"
