// What the panel's rows and controls tell assistive technologies: each row one object with its
// label as name and its value as description and value, each control its name and state.

#include "panel/PanelViewState.h"
#include "panel/SegmentButton.h"
#include "panel/SettingsBlock.h"
#include "panel/ToggleRow.h"
#include "panel/ToggleSwitch.h"
#include "panel/TopAppRowView.h"
#include "panel/VolkoDetailRow.h"
#include "panel/VolkoMainRow.h"
#include "panel/VolkoMenuAction.h"
#include "panel/VolkoSeparator.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QSlider>
#include <QtTest>

using namespace tessal;

namespace {

// Returns Qt's accessible interface for the object. A missing one aborts the run, so callers use
// the result without a null check. Qt owns the interface, and callers must not delete it.
QAccessibleInterface* a11y(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (!iface) qFatal("no accessible interface");
    return iface;
}

} // namespace

// Each test queries one interface, changes the widget and reads the same interface again. The
// texts must therefore come from the widget's current state and not from a copy made at creation.
class TestPanelAccessibility final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labelValueRows_data();
    void labelValueRows();
    void topAppRowAndSeparator();
    void menuActionNamesItsTitleAndTrailing();
    void settingsControls();
};

void TestPanelAccessibility::labelValueRows_data() {
    // The flag picks the row class. Both classes share the base LabelValueRow and must pass the
    // same checks.
    QTest::addColumn<bool>("main");
    QTest::newRow("main row") << true;
    QTest::newRow("detail row") << false;
}

void TestPanelAccessibility::labelValueRows() {
    QFETCH(bool, main);
    std::unique_ptr<LabelValueRow> row;
    if (main)
        row = std::make_unique<VolkoMainRow>(QStringLiteral("Battery"), QStringLiteral("80%"), true);
    else
        row = std::make_unique<VolkoDetailRow>(QStringLiteral("Time Remaining"), QStringLiteral("80%"));
    const QString label = row->label();
    // Fetched once and used to the end of the test, so the later checks also prove that it follows
    // apply() and setValue().
    QAccessibleInterface* iface = a11y(row.get());
    QCOMPARE(iface->role(), QAccessible::StaticText);
    QCOMPARE(iface->text(QAccessible::Name), label);
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("80%"));
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("80%"));
    // One object per row: a screen reader does not read the label and value twice.
    QCOMPARE(iface->childCount(), 0);

    // The view state's texts reach it as they reach the screen.
    PanelRow state{PanelRow::Kind::detail,
                   {QStringLiteral("Status"), TextRole::secondary, TextStyle::callout, false},
                   {QStringLiteral("Fully Charged"), TextRole::secondary, TextStyle::callout, false}};
    // The test calls apply() on the concrete class. The row is one of exactly two types, so a
    // failed dynamic_cast means it is a VolkoDetailRow and the static_cast below is valid.
    if (auto* m = dynamic_cast<VolkoMainRow*>(row.get()))
        m->apply(state);
    else
        static_cast<VolkoDetailRow*>(row.get())->apply(state);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Status"));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Fully Charged"));
    // Changes the value alone, without a new row state. The description must follow this path as
    // well.
    row->setValue(QStringLiteral("50%"));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("50%"));
}

void TestPanelAccessibility::topAppRowAndSeparator() {
    TopAppRow state;
    state.pid = 42;
    // The name contains markup on purpose. It has to come back character for character, neither
    // interpreted nor stripped.
    state.name = {QStringLiteral("<b>cc1plus</b>"), TextRole::secondary, TextStyle::callout, false};
    state.energyWord = {QStringLiteral("High"), TextRole::secondary, TextStyle::callout, false};
    TopAppRowView row(state, {});
    QAccessibleInterface* iface = a11y(&row);
    QCOMPARE(iface->role(), QAccessible::ListItem);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("<b>cc1plus</b>"));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("High"));
    // Only the energy word changes before the second apply(), so the description must be rebuilt
    // from the new state.
    state.energyWord.text = QStringLiteral("Low");
    row.apply(state);
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Low"));

    VolkoSeparator separator;
    QCOMPARE(a11y(&separator)->role(), QAccessible::Separator);
}

void TestPanelAccessibility::menuActionNamesItsTitleAndTrailing() {
    // The title becomes the accessible name and the trailing text the description. The callback is
    // empty because the test never triggers the action.
    VolkoMenuAction action(QStringLiteral("Full Window"), QStringLiteral("2 min"), true, [] {});
    QAccessibleInterface* iface = a11y(&action);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Full Window"));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("2 min"));
    // Without a trailing text the description must become empty rather than keep "2 min".
    action.setTrailing(std::nullopt);
    QCOMPARE(iface->text(QAccessible::Description), QString());
    action.setTitle(QStringLiteral("Hide Settings"));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Hide Settings"));
}

void TestPanelAccessibility::settingsControls() {
    // Fields not set here keep their defaults. The checks below rely on that for the battery icon
    // switch, which has to read as off.
    PanelSettingsValues values;
    values.displayMode = MenuBarDisplayMode::watts;
    values.launchAtLoginOn = true;
    SettingsBlock block;
    // The second argument is the critical battery percent. It comes back below as the slider's
    // value and in its name.
    block.apply(PanelViewBuilder::settingsBlock(values, 20));

    // The picker: named by its caption, its segments are radio buttons, the chosen one checked.
    QAccessibleInterface* picker = a11y(block.segments().first()->parentWidget());
    QCOMPARE(picker->text(QAccessible::Name), QStringLiteral("Menu bar shows"));
    QCOMPARE(block.segments().size(), 2);
    // The order is fixed: percent mode first, watts second.
    QAccessibleInterface* percent = a11y(block.segments().at(0));
    QAccessibleInterface* watts = a11y(block.segments().at(1));
    QCOMPARE(percent->role(), QAccessible::RadioButton);
    QCOMPARE(percent->text(QAccessible::Name), QStringLiteral("% + Time"));
    QCOMPARE(watts->text(QAccessible::Name), QStringLiteral("% + W"));
    // Both states are checked, because the chosen mode must be marked and the other one must not.
    QVERIFY(watts->state().checked);
    QVERIFY(!percent->state().checked);

    // Switches: named by their titles, described by their captions, on or off as shown.
    QAccessibleInterface* login = a11y(block.launchAtLoginRow()->toggleSwitch());
    QCOMPARE(login->role(), QAccessible::CheckBox);
    QCOMPARE(login->text(QAccessible::Name), QStringLiteral("Launch at Login"));
    QVERIFY(login->state().checked);
    QAccessibleInterface* icon = a11y(block.batteryIconRow()->toggleSwitch());
    // The name only has to exist. The description is compared with the caption label on screen, so
    // rewording the caption does not break the test.
    QVERIFY(!icon->text(QAccessible::Name).isEmpty());
    QCOMPARE(icon->text(QAccessible::Description), block.batteryIconRow()->captionLabel()->text());
    QVERIFY(!icon->state().checked);
    QCOMPARE(a11y(block.drainAlertsRow()->toggleSwitch())->text(QAccessible::Name),
             QStringLiteral("Warn on fast drain"));

    // The slider: its text as name, the percent as value, and both follow a move.
    QAccessibleInterface* slider = a11y(block.criticalSlider());
    QCOMPARE(slider->text(QAccessible::Name), QStringLiteral("Critical battery at 20%"));
    // Guards the calls below: a failed QVERIFY leaves the function before a null value interface
    // is used.
    QVERIFY(slider->valueInterface());
    QCOMPARE(slider->valueInterface()->currentValue().toInt(), 20);
    // The limits of 5 and 50 match the range to which PanelSettings::setCriticalPercent clamps.
    QCOMPARE(slider->valueInterface()->minimumValue().toInt(), 5);
    QCOMPARE(slider->valueInterface()->maximumValue().toInt(), 50);
    // Moves the slider without applying a new block state, so the block itself has to update the
    // name from the slider's new value.
    block.criticalSlider()->setValue(35);
    QCOMPARE(slider->text(QAccessible::Name), QStringLiteral("Critical battery at 35%"));
    QCOMPARE(slider->valueInterface()->currentValue().toInt(), 35);

    QCOMPARE(a11y(block.updatesButton())->text(QAccessible::Name), QStringLiteral("Updates"));
    QCOMPARE(a11y(block.websiteButton())->text(QAccessible::Name), QStringLiteral("Website"));
}

// The tests create real widgets, which need a full application object and not just a
// QCoreApplication.
QTEST_MAIN(TestPanelAccessibility)
#include "tst_panelaccessibility.moc"
