/*
 * Tests the popover in two parts. The static functions for height, size and position are checked
 * with plain numbers and need no window. The rest drives real windows in the order applySize,
 * warm, show: the size is set, the content is built by a factory, and the closed signal is counted
 * as the popover goes away. Sizes here are in logical pixels.
 */
#include "shell/Popover.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <optional>

using namespace tessal;

// QTest::addColumn and QFETCH go through the meta-type system, which has to know the optional
// before a table can hold it.
Q_DECLARE_METATYPE(std::optional<int>)

class TestPopover : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void adaptiveHeight_data() {
        QTest::addColumn<std::optional<int>>("visibleHeight");
        QTest::addColumn<int>("height");

        QTest::newRow("tall screen") << std::optional<int>(1000) << 520;
        // The height is the visible height less 100, kept within 400 to 520. Here 560 gives 460,
        // while 450 would give 350 and is raised to 400.
        QTest::newRow("560") << std::optional<int>(560) << 460;
        QTest::newRow("450") << std::optional<int>(450) << 400;
        QTest::newRow("upper bound reached") << std::optional<int>(620) << 520;
        QTest::newRow("just under the upper bound") << std::optional<int>(619) << 519;
        QTest::newRow("lower bound reached") << std::optional<int>(500) << 400;
        QTest::newRow("empty screen") << std::optional<int>(0) << 400;
        QTest::newRow("negative height") << std::optional<int>(-50) << 400;
        // Taking 100 from INT_MIN does not fit an int, so the bounds have to hold without that
        // overflow.
        QTest::newRow("most negative") << std::optional<int>(INT_MIN) << 400;
        QTest::newRow("largest") << std::optional<int>(INT_MAX) << 520;
        // No value differs from a height of 0: an unknown screen gets the full 520, an empty one
        // the minimum of 400.
        QTest::newRow("no screen") << std::optional<int>() << 520;
    }
    void adaptiveHeight() {
        QFETCH(std::optional<int>, visibleHeight);
        QFETCH(int, height);
        QCOMPARE(Popover::adaptiveHeight(visibleHeight), height);
    }

    void adaptiveSizeOfAnArea() {
        // Only the height of the area counts, not its top at 24: 536 less 100 is 436.
        QCOMPARE(Popover::adaptiveSize(QRect(0, 24, 1280, 536)), QSize(300, 436));
        // An invalid area is no screen at all.
        QCOMPARE(Popover::adaptiveSize(QRect()), QSize(300, 520));
    }

    void placement_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("topLeft");

        const QRect screen(0, 0, 1280, 800);
        const QSize panel(300, 500);
        // The panel is centred on the anchor: 600 + 20 - 150 = 470. It starts 4 pixels below the
        // item's lower edge, at 28. A valid anchor makes the cursor irrelevant.
        QTest::newRow("centred under the item")
            << panel << QRect(600, 0, 40, 24) << QPoint(5, 5) << screen << QPoint(470, 28);
        // Centring gives 1250 + 12 - 150 = 1112, but a 300 wide panel must start at 980 to end at
        // the screen's edge.
        QTest::newRow("item at the right edge")
            << panel << QRect(1250, 0, 24, 24) << QPoint() << screen << QPoint(980, 28);
        QTest::newRow("item at the left edge")
            << panel << QRect(0, 0, 24, 24) << QPoint() << screen << QPoint(0, 28);
        // Below the item the panel would end at 1304, past 800. So it goes above with the same
        // gap: 776 - 4 - 500 = 272.
        QTest::newRow("panel at the bottom: above the item")
            << panel << QRect(600, 776, 40, 24) << QPoint() << screen << QPoint(470, 272);
        QTest::newRow("no anchor: under the cursor")
            << panel << QRect() << QPoint(640, 100) << screen << QPoint(490, 104);
        QTest::newRow("no anchor, cursor low: above it")
            << panel << QRect() << QPoint(640, 700) << screen << QPoint(490, 196);
        // Below it would end at 904, above it would start at -104. It goes to the lowest place
        // that fits, 800 - 500 = 300.
        QTest::newRow("fits neither way: kept inside")
            << panel << QRect() << QPoint(640, 400) << screen << QPoint(490, 300);
        // The right and bottom limits would give -50 and -160 here. The left and top limits must
        // therefore be applied last.
        QTest::newRow("area smaller than the panel: its top left wins")
            << panel << QRect() << QPoint(100, 100) << QRect(50, 40, 200, 300) << QPoint(50, 40);
        // The limits are those of the given area, not of a screen at 0: 1280 + 1280 - 300 = 2260.
        QTest::newRow("second screen")
            << panel << QRect(2500, 0, 24, 24) << QPoint() << QRect(1280, 0, 1280, 1024) << QPoint(2260, 28);
        // A point on a panel that keeps its edge of the screen: off the panel's edge.
        QTest::newRow("no anchor, point on a top panel: below its edge")
            << panel << QRect() << QPoint(1264, 14) << QRect(0, 28, 1280, 772) << QPoint(980, 32);
        // The gap is measured from the area's edge at 772, not from the point at 786: 772 - 4 -
        // 500 = 268.
        QTest::newRow("no anchor, point on a bottom panel: above its edge")
            << panel << QRect() << QPoint(640, 786) << QRect(0, 0, 1280, 772) << QPoint(490, 268);
        QTest::newRow("no anchor, point on a left panel: beside it")
            << panel << QRect() << QPoint(14, 100) << QRect(28, 0, 1252, 800) << QPoint(28, 104);
        // An empty area sets no limits, so the centred -100 + 12 - 150 = -238 stays negative.
        QTest::newRow("no screen: unclamped")
            << panel << QRect(-100, 0, 24, 24) << QPoint() << QRect() << QPoint(-238, 28);
    }
    void placement() {
        QFETCH(QSize, size);
        QFETCH(QRect, anchor);
        QFETCH(QPoint, cursor);
        QFETCH(QRect, area);
        QFETCH(QPoint, topLeft);
        QCOMPARE(Popover::placement(size, anchor, cursor, area), topLeft);
    }

    void isAFramelessToolWindowOfTheGivenLook() {
        Popover popover;
        QCOMPARE(popover.windowType(), Qt::Tool);
        QVERIFY(popover.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(popover.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The size a popover has before applySize was ever called.
        QCOMPARE(popover.lastSize(), QSize(300, 480));
        QVERIFY(!popover.isWarm());

        popover.applySize(QSize(300, 460));
        QVERIFY(popover.warm());
        QVERIFY(!popover.warm()); // built once
        const QImage image = popover.grab().toImage();
        // grab() returns device pixels, so the size is divided by the pixel ratio to hold on
        // scaled displays too.
        QCOMPARE(image.size() / image.devicePixelRatio(), QSize(300, 460));
        // Inside: the background. The corner itself lies outside the 12 px rounding.
        const QColor inside = image.pixelColor(20, 20);
        QCOMPARE(inside.red(), 26);
        QCOMPARE(inside.green(), 26);
        QCOMPARE(inside.blue(), 28);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    void defaultContentNamesTheApp() {
        Popover popover;
        popover.applySize(QSize(300, 460));
        popover.warm();
        const QList<QLabel*> labels = popover.content()->findChildren<QLabel*>();
        // Exactly one label, in plain text, so the name is never read as markup.
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->text(), QStringLiteral("Tessal Vorn"));
        QCOMPARE(labels.first()->textFormat(), Qt::PlainText);
        QCOMPARE(popover.content()->parentWidget(), &popover);
        QCOMPARE(popover.content()->size(), QSize(300, 460));
    }

    // While warm, a difference of up to 8 pixels is ignored and one of 9 rebuilds the content.
    // While cold, 8 is taken as well, since there is no content to rebuild yet.
    void applySize_data() {
        QTest::addColumn<bool>("warm");
        QTest::addColumn<QSize>("next");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("builds");

        QTest::newRow("same size, warm") << true << QSize(300, 460) << false << 1;
        QTest::newRow("8 higher, warm: kept") << true << QSize(300, 468) << false << 1;
        QTest::newRow("8 lower, warm: kept") << true << QSize(300, 452) << false << 1;
        QTest::newRow("9 higher, warm: rebuilt") << true << QSize(300, 469) << true << 2;
        QTest::newRow("9 narrower, warm: rebuilt") << true << QSize(291, 460) << true << 2;
        QTest::newRow("8 higher, cold: taken, nothing built") << false << QSize(300, 468) << true << 0;
    }
    void applySize() {
        QFETCH(bool, warm);
        QFETCH(QSize, next);
        QFETCH(bool, taken);
        QFETCH(int, builds);

        Popover popover;
        // Records the size of each factory call, so the test can tell that a rebuild asked for the
        // new size.
        QList<QSize> made;
        popover.setContentFactory([&made](int w, int h) {
            made << QSize(w, h);
            return new QWidget;
        });
        popover.applySize(QSize(300, 460));
        if (warm) popover.warm();

        QCOMPARE(popover.applySize(next), taken);
        QCOMPARE(popover.contentBuilds(), builds);
        QCOMPARE(popover.lastSize(), taken ? next : QSize(300, 460));
        QCOMPARE(popover.size(), popover.lastSize());
        if (builds > 0) QCOMPARE(made.last(), popover.lastSize());
        if (builds > 0) QCOMPARE(popover.content()->size(), popover.lastSize());
    }

    void factoryReplacedWhileWarmRebuilds() {
        Popover popover;
        popover.applySize(QSize(300, 460));
        popover.warm();
        // A QPointer turns null once the widget is deleted, which is how the test learns that the
        // old content is gone.
        QPointer<QWidget> first = popover.content();

        auto* mine = new QLabel(QStringLiteral("panel"));
        popover.setContentFactory([mine](int, int) { return mine; });
        QCOMPARE(popover.content(), mine);
        QCOMPARE(mine->parentWidget(), &popover);
        // Widgets released with deleteLater go only when their deferred delete events are
        // delivered. This does so without running an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());

        // A factory that makes nothing gets the placeholder rather than an empty window.
        popover.setContentFactory([](int, int) { return nullptr; });
        QVERIFY(popover.content());
        QCOMPARE(popover.content()->objectName(), QStringLiteral("popoverPlaceholder"));
    }

    void closesWhenItLosesTheFocus() {
        Popover popover;
        popover.applySize(QSize(300, 460));
        popover.warm();
        QSignalSpy closed(&popover, &Popover::closed);

        // A desktop that never gave it the focus cannot take it away: it stays.
        popover.showAt(QPoint(100, 30));
        // Sent by hand, so the test needs no window manager to move the focus. sendEvent does not
        // take ownership, and the same event can be sent again below.
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&popover, &deactivate);
        QVERIFY(popover.isShown());

        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&popover, &activate);
        QCoreApplication::sendEvent(&popover, &deactivate);
        QVERIFY(!popover.isShown());
        QCOMPARE(closed.size(), 1);

        // Each showing starts afresh.
        popover.showAt(QPoint(100, 30));
        // The activation of the previous showing must be forgotten, or this event would close the
        // popover at once.
        QCoreApplication::sendEvent(&popover, &deactivate);
        QVERIFY(popover.isShown());
    }

    void closedOnEveryClose() {
        Popover popover;
        popover.applySize(QSize(300, 460));
        popover.warm();
        QSignalSpy closed(&popover, &Popover::closed);

        popover.showAt(QPoint(100, 30));
        QVERIFY(popover.isShown());
        QCOMPARE(popover.pos(), QPoint(100, 30));
        QCOMPARE(closed.size(), 0);
        popover.close();
        QVERIFY(!popover.isShown());
        QCOMPARE(closed.size(), 1);

        popover.showAt(QPoint(100, 30));
        // hide() has to report just as close() does, and each showing adds one signal: the count
        // goes from 1 to 2.
        popover.hide();
        QCOMPARE(closed.size(), 2);
    }
};

QTEST_MAIN(TestPopover)
#include "tst_popover.moc"
