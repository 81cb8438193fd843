/*
 * Drives StatusTitle against a fake clock and a recording status item, and checks the strings,
 * lengths and calls that come out. The first tests are data tables over its static functions:
 * inputs go in, and a redraw key, tooltip, accessible name or item length comes back. The later
 * ones keep a live title whose inputs are read through a callback, so a test edits the inputs,
 * asks for an update, and reads the counters and recorded calls. Time moves only through the fake
 * clock, which also runs deferred redraws, so the 0.2 s throttle is tested without waiting.
 */
#include "shell/FakeStatusItem.h"
#include "shell/StatusTitle.h"
#include "telemetry/PowerStore.h"

#include "FakeClock.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

// Lets QTest carry StatusInputs in a data column, which stores values as QVariant. The macro has
// to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(tessal::StatusInputs)

using namespace tessal;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Baseline that the tables and the Rig start from. The text is set by hand to agree with the
// minutes: 143 = 2 * 60 + 23. Changing remainingMinutes alone leaves timeText as it is, so tests
// that need both must set both. Changing a value here alters the expected keys in many rows.
StatusInputs onBattery() {
    StatusInputs in;
    in.mode = MenuBarDisplayMode::percent;
    in.power.batteryPresent = true;
    in.power.levelPercent = 57;
    in.power.remainingMinutes = 143;
    in.power.packageWatts = 7.2;
    in.power.timeText = QStringLiteral("2h 23m left");
    in.criticalPercent = 20;
    return in;
}

// A title over inputs the test changes, drawing into a recording item.
struct Rig {
    test::FakeClock clock;
    StatusInputs in = onBattery();
    FakeStatusItem item;
    // Declared last so that it is destroyed first, while the clock, the inputs and the item it
    // uses still exist.
    std::unique_ptr<StatusTitle> title;

    // The callback reads the Rig's own inputs through this, so an edit to r.in is seen at the next
    // update, and a Rig must stay at its address. setItem draws at once, so a new Rig starts with
    // redrawCount at 1 and its throttle period already running.
    Rig() : title(std::make_unique<StatusTitle>(clock, [this] { return in; })) { title->setItem(&item); }
};

} // namespace

class TestStatusTitle : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Rows for redrawKey, which QtTest runs once per row. The fields are mode, level, minutes,
    // tenths of a watt, charging, on AC, battery present, Low Power Mode, critical percent and
    // tint. The inputs carry over from row to row until they are reset to onBattery().
    void redrawKey_data() {
        QTest::addColumn<StatusInputs>("inputs");
        QTest::addColumn<QString>("key");

        StatusInputs in = onBattery();
        QTest::newRow("example") << in << "percent|57|143|72|0|0|1|0|20|normal";
        in.power.packageWatts = 7.25; // 72.5 rounds away from zero
        QTest::newRow("half up") << in << "percent|57|143|73|0|0|1|0|20|normal";
        // -0.25 W is -2.5 tenths, and the half goes away from zero here too, giving -3.
        in.power.packageWatts = -0.25;
        QTest::newRow("half down") << in << "percent|57|143|-3|0|0|1|0|20|normal";
        // A reading that is not finite becomes 0 in the key. The same holds for infinity below.
        in.power.packageWatts = kNaN;
        QTest::newRow("not a number") << in << "percent|57|143|0|0|0|1|0|20|normal";
        in.power.packageWatts = std::numeric_limits<double>::infinity();
        QTest::newRow("infinite") << in << "percent|57|143|0|0|0|1|0|20|normal";
        // Tenths are capped at 10^15, so a huge reading still gives a plain whole number instead
        // of overflowing the conversion.
        in.power.packageWatts = 1e300;
        QTest::newRow("absurd") << in << "percent|57|143|1000000000000000|0|0|1|0|20|normal";

        in = onBattery();
        // Unknown minutes are written as -1, which keeps them apart from a real 0.
        in.power.remainingMinutes.reset();
        QTest::newRow("minutes unknown") << in << "percent|57|-1|72|0|0|1|0|20|normal";

        in = onBattery();
        in.mode = MenuBarDisplayMode::watts;
        in.power.isCharging = true;
        in.power.isOnAC = true;
        in.lowPowerMode = true; // charging comes first
        in.power.remainingMinutes = 40;
        in.power.packageWatts = 15.1;
        QTest::newRow("charging") << in << "watts|57|40|151|1|1|1|1|20|charging";

        in = onBattery();
        in.lowPowerMode = true;
        QTest::newRow("low power") << in << "percent|57|143|72|0|0|1|1|20|lowPower";

        in = onBattery();
        // The critical limit is inclusive: level 20 with limit 20 is critical, 21 is not.
        in.power.levelPercent = 20;
        QTest::newRow("critical") << in << "percent|20|143|72|0|0|1|0|20|critical";
        in.power.levelPercent = 21;
        QTest::newRow("one above critical") << in << "percent|21|143|72|0|0|1|0|20|normal";
        in.power.levelPercent = 3;
        // External power rules out the critical tint even at 3 percent, though the battery is not
        // charging.
        in.power.isOnAC = true;
        QTest::newRow("on AC at 3") << in << "percent|3|143|72|0|1|1|0|20|normal";

        // The tint follows the critical percent of the inputs, not the one in the settings (20).
        in = onBattery();
        in.power.levelPercent = 30;
        in.criticalPercent = 33;
        QTest::newRow("critical percent given") << in << "percent|30|143|72|0|0|1|0|33|critical";
        in.power.levelPercent = 15;
        in.criticalPercent = 10;
        QTest::newRow("below the setting, above the given") << in << "percent|15|143|72|0|0|1|0|10|normal";

        // Starts from default inputs instead of onBattery(): level 0, minutes unknown, critical
        // percent 20. Level 0 and Low Power Mode would both suggest a special tint, yet a machine
        // on AC without a battery stays normal.
        StatusInputs desk;
        desk.power.isOnAC = true;
        desk.power.packageWatts = 12;
        desk.lowPowerMode = true;
        QTest::newRow("no battery") << desk << "percent|0|-1|120|0|1|0|1|20|normal";
    }

    void redrawKey() {
        QFETCH(StatusInputs, inputs);
        QFETCH(QString, key);
        QCOMPARE(StatusTitle::redrawKey(inputs), key);
        // The tooltip key is the same without the watts.
        QStringList fields = key.split(QLatin1Char('|'));
        // Counting from zero, field 3 is the tenths of a watt. Leaving it out of the tooltip key
        // is what lets a change in watts alone redraw the image without setting the accessible
        // name again.
        fields.removeAt(3);
        QCOMPARE(StatusTitle::tooltipKey(inputs), fields.join(QLatin1Char('|')));
    }

    void texts_data() {
        QTest::addColumn<StatusInputs>("inputs");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("accessibleName");

        StatusInputs in = onBattery();
        in.power.timeText = QStringLiteral("2h 15m left");
        QTest::newRow("battery") << in << "57% · 2h 15m left · 7.2 W\nClick: menu · Double-click: full window"
                                 << "Tessal battery 57 percent, 2h 15m left";
        // 0.25 is exact in binary, so the tie goes to the even digit and shows 0.2. The redraw key
        // rounds such a half the other way, to 3 tenths, so the two roundings must not be assumed
        // equal.
        in.power.packageWatts = 0.25; // as printf writes it
        QTest::newRow("tie") << in << "57% · 2h 15m left · 0.2 W\nClick: menu · Double-click: full window"
                             << "Tessal battery 57 percent, 2h 15m left";
        // Shown as a bare 0 without a decimal, in step with the 0 that the key holds for such a
        // reading.
        in.power.packageWatts = kNaN;
        QTest::newRow("not a number")
            << in << "57% · 2h 15m left · 0 W\nClick: menu · Double-click: full window"
            << "Tessal battery 57 percent, 2h 15m left";
        StatusInputs desk;
        desk.power.isOnAC = true;
        desk.power.packageWatts = 12;
        in.power.packageWatts = 12.34; // the label's figure: whole watts from 10 W on
        QTest::newRow("ten watts and more")
            << in << "57% · 2h 15m left · 12 W\nClick: menu · Double-click: full window"
            << "Tessal battery 57 percent, 2h 15m left";
        // Without a battery the level, time and watts are all left out, so the 12 W set above does
        // not appear in the expected text.
        QTest::newRow("no battery") << desk
                                    << "Tessal Vorn · AC power\nClick: menu · Double-click: full window"
                                    << "Tessal, AC power";
    }

    void texts() {
        QFETCH(StatusInputs, inputs);
        QFETCH(QString, toolTip);
        QFETCH(QString, accessibleName);
        QCOMPARE(StatusTitle::toolTipText(inputs), toolTip);
        QCOMPARE(StatusTitle::accessibleNameText(inputs), accessibleName);
    }

    // The length is the image's logical width plus 8, rounded up and kept between 36 and 160. A
    // width of 20 gives 28 and is raised to 36, while 400 gives 408 and is cut to 160. A null
    // image gets 48.
    void itemLength_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<int>("length");
        QTest::newRow("no image") << 0 << 1.0 << 48;
        QTest::newRow("narrow") << 20 << 1.0 << 36;
        QTest::newRow("28 + 8 = 36") << 28 << 1.0 << 36;
        QTest::newRow("typical") << 102 << 1.0 << 110;
        QTest::newRow("fractional at 1.5x") << 154 << 1.5 << 111; // 102.67 + 8 rounded up
        QTest::newRow("logical width at 2x") << 204 << 2.0 << 110;
        QTest::newRow("wide") << 400 << 1.0 << 160;
    }

    void itemLength() {
        QFETCH(int, width);
        QFETCH(qreal, dpr);
        QFETCH(int, length);
        QImage img;
        // Width 0 leaves the image null, which is the case for the fixed length.
        if (width > 0) {
            img = QImage(width, 20, QImage::Format_ARGB32_Premultiplied);
            // The ratio turns pixels into logical width: 204 pixels at 2.0 count as 102, plus 8 is
            // 110.
            img.setDevicePixelRatio(dpr);
        }
        QCOMPARE(StatusTitle::itemLength(img), length);
    }

    // A host that shows no image still gets the glyph, label, tooltip and accessible name, which
    // makes four calls. The image and the length derived from it are skipped together.
    void squareIconHostGetsNoWideImage() {
        test::FakeClock clock;
        const StatusInputs in = onBattery();
        FakeStatusItem item;
        // Set before setItem, because attaching the item already draws into it.
        item.imageShown = false;
        StatusTitle title(clock, [&in] { return in; });
        title.setItem(&item);
        QCOMPARE(item.imageCount, 0);
        QCOMPARE(item.lastLength, -1);
        QCOMPARE(item.calls.size(), 4);
        QCOMPARE(item.lastGlyph, (BatteryGlyphState{57, false, false, true, false}));
        QCOMPARE(item.lastLabel, QStringLiteral("57% 2h 23m"));
        QCOMPARE(item.lastToolTip, StatusTitle::toolTipText(in));
        QCOMPARE(item.lastAccessibleName, QStringLiteral("Tessal battery 57 percent, 2h 23m left"));
    }

    // Attaching an item sends everything in one fixed order: glyph, label, image, length, tooltip,
    // accessible name. The length follows the image because it is computed from it.
    void newItemIsDrawnAtOnce() {
        Rig r;
        QCOMPARE(r.item.imageCount, 1);
        QCOMPARE(r.item.toolTipCount, 1);
        QCOMPARE(r.item.calls.size(), 6);
        QVERIFY(r.item.calls[0].startsWith(QLatin1String("setGlyph")));
        QCOMPARE(r.item.calls[1], QStringLiteral("setLabel 57% 2h 23m"));
        QVERIFY(r.item.calls[2].startsWith(QLatin1String("setImage")));
        QVERIFY(r.item.calls[3].startsWith(QLatin1String("setLength")));
        QVERIFY(r.item.calls[4].startsWith(QLatin1String("setToolTip")));
        QVERIFY(r.item.calls[5].startsWith(QLatin1String("setAccessibleName")));
        QCOMPARE(r.item.lastGlyph, (BatteryGlyphState{57, false, false, true, false}));
        QCOMPARE(r.item.lastLength, StatusTitle::itemLength(r.item.lastImage));
        QCOMPARE(r.item.lastToolTip, StatusTitle::toolTipText(r.in));
        QCOMPARE(r.item.lastAccessibleName, QStringLiteral("Tessal battery 57 percent, 2h 23m left"));
        QCOMPARE(r.title->lastStatusKey(), QStringLiteral("percent|57|143|72|0|0|1|0|20|normal"));

        // Nothing changed: nothing is touched.
        r.item.calls.clear();
        r.title->updateStatusTitle();
        // Neither the scheduled path nor a direct redraw bypasses the key check; with an equal key
        // both leave the item alone.
        r.title->redrawNow();
        QVERIFY(r.item.calls.isEmpty());
    }

    void imageFollowsTheItem() {
        Rig r;
        r.item.pixelRatio = 2.0;
        r.item.inkColor = QColor(0x20, 0x20, 0x20);
        // Pixel ratio and ink color are not part of the key, so changing them alone would not
        // cause a redraw here. The new level changes the key, and the draw then picks up both. At
        // ratio 2.0 the 20 point high image has 40 pixel rows.
        r.in.power.levelPercent = 58;
        r.title->redrawNow();
        QCOMPARE(r.item.lastImage.devicePixelRatio(), 2.0);
        QCOMPARE(r.item.lastImage.size().height(), 40);
    }

    void wattsOnlyChanges() {
        Rig r;
        // Moves past the 0.2 s throttle, so a redraw that was due would happen at once and could
        // not hide as a deferred one.
        r.clock.advance(1);
        // The same tenth of a watt: no redraw at all.
        r.in.power.packageWatts = 7.24;
        // 7.24 W is 72 tenths after rounding, the same as the starting 7.2, so the key is equal
        // and no timer is started either.
        r.title->scheduleStatusTitleUpdate();
        QCOMPARE(r.title->redrawCount(), 1);
        QCOMPARE(r.clock.pendingSingleShots(), size_t(0));

        // A new tenth redraws the image and the tooltip's figure; the accessible name stays.
        r.clock.advance(1);
        r.in.power.packageWatts = 7.31;
        r.title->scheduleStatusTitleUpdate();
        QCOMPARE(r.title->redrawCount(), 2);
        QCOMPARE(r.title->accessibleNameUpdateCount(), 1);
        QCOMPARE(r.item.toolTipCount, 2);
        QVERIFY(r.item.lastToolTip.contains(QStringLiteral(" · 7.3 W\n")));

        // In watts mode the label and the tooltip show the same figure, whole watts from 10 W on.
        r.clock.advance(1);
        r.in.mode = MenuBarDisplayMode::watts;
        r.title->redrawNow();
        QCOMPARE(r.item.lastLabel, QStringLiteral("57% 7.3W"));
        QCOMPARE(r.title->accessibleNameUpdateCount(), 2); // the mode is part of the tooltip key
        r.clock.advance(1);
        r.in.power.packageWatts = 12.34;
        r.title->scheduleStatusTitleUpdate();
        QCOMPARE(r.item.lastLabel, QStringLiteral("57% 12W"));
        QVERIFY(r.item.lastToolTip.contains(QStringLiteral(" · 12 W\n")));
    }

    // Watts changes draw at most once per 0.2 s. The first change comes late enough to draw at
    // once. The second comes 0.05 s after that draw and waits for the remaining 0.15 s, and
    // further changes share the pending redraw.
    void wattsChangesAreThrottled() {
        Rig r;
        r.clock.advance(1);
        r.in.power.packageWatts = 8.0;
        r.title->scheduleStatusTitleUpdate(); // 0.2 s have passed: at once
        QCOMPARE(r.title->redrawCount(), 2);
        QVERIFY(!r.title->statusDrawPending());

        r.clock.advance(0.05);
        const double secondChange = r.clock.monotonic();
        r.in.power.packageWatts = 8.5;
        r.title->scheduleStatusTitleUpdate(); // deferred by 0.15 s
        QCOMPARE(r.title->redrawCount(), 2);
        QVERIFY(r.title->statusDrawPending());
        QCOMPARE(r.clock.pendingSingleShots(), size_t(1));

        r.clock.advance(0.05);
        r.in.power.packageWatts = 9.1;
        r.title->scheduleStatusTitleUpdate(); // adds nothing
        QCOMPARE(r.clock.pendingSingleShots(), size_t(1));

        // Together with the 0.05 above this makes 0.149 s since the deferral, just short of 0.15.
        // The next 0.002 s crosses it.
        r.clock.advance(0.099);
        QCOMPARE(r.title->redrawCount(), 2);
        r.clock.advance(0.002);
        QCOMPARE(r.title->redrawCount(), 3);
        QVERIFY(!r.title->statusDrawPending());
        // The deferred redraw reads the inputs when it runs.
        QVERIFY(r.title->lastStatusKey().contains(QLatin1String("|91|")));
        // Stamped with the time it ran.
        QVERIFY(r.title->lastStatusDrawAt());
        // The stamp is the moment the timer was due, not the end of the clock step that ran it.
        // The tolerance absorbs rounding in the summed fractions.
        QVERIFY(std::abs(*r.title->lastStatusDrawAt() - (secondChange + 0.15)) < 1e-9);
    }

    // With 0.19 s gone only 0.01 s of the throttle is left, but the wait is raised to 0.02 s. So
    // nothing is drawn after 0.019 s, and the redraw has run after 0.021 s.
    void shortestDeferralIs20ms() {
        Rig r;
        r.title->redrawNow();
        r.clock.advance(0.19);
        r.in.power.packageWatts = 8.0;
        r.title->scheduleStatusTitleUpdate();
        r.clock.advance(0.019);
        QCOMPARE(r.title->redrawCount(), 1);
        r.clock.advance(0.002);
        QCOMPARE(r.title->redrawCount(), 2);
    }

    void directRedrawBeforeADeferredOne() {
        Rig r;
        r.title->redrawNow();
        r.clock.advance(0.05);
        r.in.power.packageWatts = 8.0;
        r.title->scheduleStatusTitleUpdate();
        QVERIFY(r.title->statusDrawPending());

        // A level change draws at once, watts included; the deferred redraw then finds nothing to do.
        r.in.power.levelPercent = 56;
        r.title->redrawNow();
        QCOMPARE(r.title->redrawCount(), 2);
        // The direct redraw clears the pending flag right away. The timer may still fire later,
        // and must then find an equal key and add no redraw.
        QVERIFY(!r.title->statusDrawPending());
        r.clock.advance(1);
        QCOMPARE(r.clock.pendingSingleShots(), size_t(0));
        QCOMPARE(r.title->redrawCount(), 2);
    }

    // The throttle measures elapsed time on the monotonic clock. On the wall clock the last draw
    // would now lie almost an hour ahead, and redraws would be held back until time caught up.
    void wallClockSetBackDoesNotHoldRedrawsOff() {
        Rig r;
        r.clock.advance(1);
        r.in.power.packageWatts = 8.0;
        r.title->scheduleStatusTitleUpdate();
        QCOMPARE(r.title->redrawCount(), 2);

        r.clock.setWall(r.clock.wall() - 3600);
        r.clock.advance(0.25);
        r.in.power.packageWatts = 9.0;
        r.title->scheduleStatusTitleUpdate();
        QCOMPARE(r.title->redrawCount(), 3);
        QCOMPARE(r.clock.pendingSingleShots(), size_t(0));
    }

    void forcedRedraws() {
        Rig r;
        // Low Power Mode switched, nothing else changed: the key empties and the item is drawn.
        r.title->forceRedraw();
        QCOMPARE(r.title->redrawCount(), 2);
        // Forcing clears only the redraw key. The tooltip key is kept, so unchanged texts are not
        // announced again.
        QCOMPARE(r.title->accessibleNameUpdateCount(), 1);
        QCOMPARE(r.title->lastStatusDrawAt(), std::optional<double>(r.clock.monotonic()));

        // The display setting posted twice in a row draws twice.
        for (int i = 0; i < 2; ++i) {
            // invalidate alone draws nothing; it makes the next update see a changed key. Both
            // rounds must therefore draw, even with identical inputs.
            r.title->invalidate();
            r.title->updateStatusTitle();
        }
        QCOMPARE(r.title->redrawCount(), 4);

        // Low Power Mode on: new key, new tint, new tooltip.
        r.in.lowPowerMode = true;
        r.title->forceRedraw();
        QCOMPARE(r.title->redrawCount(), 5);
        QCOMPARE(r.title->accessibleNameUpdateCount(), 2);
        QVERIFY(r.title->lastStatusKey().endsWith(QLatin1String("|1|20|lowPower")));
        // The image carries a text entry called template, which reads 0 once the low power tint is
        // in use.
        QCOMPARE(r.item.lastImage.text(QStringLiteral("template")), QStringLiteral("0"));
    }

    // The inputs are the same as for the old item, so comparing keys alone would leave the new
    // item blank. Attaching must draw in full, texts included, and must not touch the old item.
    void rebuiltItemGetsItsTooltip() {
        Rig r;
        FakeStatusItem fresh;
        r.item.calls.clear();
        r.title->setItem(&fresh);
        QCOMPARE(fresh.imageCount, 1);
        QCOMPARE(fresh.lastToolTip, StatusTitle::toolTipText(r.in));
        QCOMPARE(fresh.lastAccessibleName, StatusTitle::accessibleNameText(r.in));
        QVERIFY(r.item.calls.isEmpty());
        // fresh is destroyed before the Rig, so the title is detached from it first.
        r.title->setItem(nullptr);
    }

    // Without an item, updates neither count as redraws nor store a key, so the first item
    // attached later still gets a full draw.
    void withoutAnItemNothingHappens() {
        test::FakeClock clock;
        StatusTitle title(clock, [] { return onBattery(); });
        title.updateStatusTitle();
        title.scheduleStatusTitleUpdate();
        title.forceRedraw();
        QCOMPARE(title.redrawCount(), 0);
        QVERIFY(title.lastStatusKey().isEmpty());

        // An item that goes away is dropped.
        auto item = std::make_unique<FakeStatusItem>();
        title.setItem(item.get());
        QCOMPARE(title.redrawCount(), 1);
        // The item is destroyed without telling the title. The title must notice this by itself:
        // item() turns null and a forced redraw does nothing.
        item.reset();
        title.forceRedraw();
        QCOMPARE(title.redrawCount(), 1);
        QCOMPARE(title.item(), nullptr);
    }

    // The clock outlives the title here, so a redraw left waiting in it must not reach the
    // destroyed title or draw into the item.
    void deferredRedrawAfterTheTitleIsGone() {
        Rig r;
        r.title->redrawNow();
        r.clock.advance(0.05);
        r.in.power.packageWatts = 8.0;
        r.title->scheduleStatusTitleUpdate();
        r.title.reset();
        r.item.calls.clear();
        r.clock.advance(1);
        QVERIFY(r.item.calls.isEmpty());
    }

    void inputsFromTheStore() {
        PowerStore::Deps deps;
        test::FakeClock clock;
        // The store gets a plain pointer to the clock, which is declared before the store and so
        // outlives it.
        deps.clock = &clock;
        PowerStore store(std::move(deps));
        PowerPollResult poll;
        poll.snap.present = true;
        poll.snap.level = 64;
        poll.snap.charging = true;
        poll.snap.onAC = true;
        poll.snap.minutes = 50;
        poll.package.watts = 6.4;
        poll.package.source = QStringLiteral("RAPL");
        store.apply(poll);

        const StatusInputs in = StatusInputs::from(store, MenuBarDisplayMode::watts, true, 33);
        QCOMPARE(in.mode, MenuBarDisplayMode::watts);
        QVERIFY(in.power.batteryPresent);
        QCOMPARE(in.power.levelPercent, 64);
        QVERIFY(in.power.isCharging);
        QVERIFY(in.power.isOnAC);
        // Compared with the store's own getters rather than the polled numbers, so the test checks
        // the copying and not how the store derives its values.
        QCOMPARE(in.power.packageWatts, store.packageWatts());
        QCOMPARE(in.power.remainingMinutes, store.remainingMinutes());
        QCOMPARE(in.power.timeText, store.timeText());
        QVERIFY(in.lowPowerMode);
        QCOMPARE(in.criticalPercent, 33);
    }
};

// Supplies main() and the application object. The generated moc file is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStatusTitle)
#include "tst_statustitle.moc"
