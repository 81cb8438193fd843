/*
 * Checks the serial queue, the hop to the main thread, the manually drained executor and the fake
 * clock. Each test builds its own objects, so nothing passes from one to the next. The jobs write
 * into locals of the test, so a test has to wait for, run or drop its jobs before those locals go.
 */
#include "FakeClock.h"
#include "base/Queue.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

using namespace tessal;

class TestQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serialQueueRunsInOrderOnItsNamedThread() {
        SerialQueue q(QStringLiteral("tessalvorn.test"));
        QStringList seen;
        QString threadName;
        for (int i = 0; i < 5; ++i)
            q.post([&seen, i] { seen << QString::number(i); });
        // The five posts come earlier on the same serial queue, so once sync returns both locals
        // are filled and can be read without a lock.
        q.sync([&] { threadName = QThread::currentThread()->objectName(); });
        QCOMPARE(seen, QStringList({"0", "1", "2", "3", "4"}));
        QCOMPARE(threadName, QStringLiteral("tessalvorn.test"));
    }

    void mainHopIsDroppedWhenContextIsGone() {
        auto* ctx = new QObject;
        bool ran = false;
        runOnMain(ctx, [&ran] { ran = true; });
        // Deleting ctx before events are processed leaves the queued call without its context.
        delete ctx;
        QCoreApplication::processEvents();
        QVERIFY(!ran);
        QObject alive;
        runOnMain(&alive, [&ran] { ran = true; });
        QCoreApplication::processEvents();
        QVERIFY(ran);
    }

    void manualExecutorDrainsJobsPostedWhileDraining() {
        ManualExecutor ex;
        int n = 0;
        ex.post([&] {
            ++n;
            ex.post([&] { ++n; });
        });
        QCOMPARE(ex.drain(), 2);
        QCOMPARE(n, 2);
    }

    void fakeClockFiresTimersAndShotsInTimeOrder() {
        test::FakeClock clock;
        QStringList order;
        auto timer = clock.createTimer();
        timer->onTimeout = [&] { order << QStringLiteral("tick@%1").arg(clock.monotonic() - 1000.0); };
        timer->start(2.0, 0.5);
        clock.singleShot(3.0, nullptr,
                         [&] { order << QStringLiteral("shot@%1").arg(clock.monotonic() - 1000.0); });
        // With 1000.0 subtracted, ticks fall at 2 and 4; the next, at 6, lies beyond 5.
        clock.advance(5.0);
        QCOMPARE(order, QStringList({"tick@2", "shot@3", "tick@4"}));
        // Setting the wall clock back leaves the monotonic clock alone.
        const double mono = clock.monotonic();
        clock.setWall(0);
        QCOMPARE(clock.monotonic(), mono);
    }
};

QTEST_GUILESS_MAIN(TestQueue)
#include "tst_queue.moc"
