#include "FakeClock.h"
#include "base/Clock.h"

#include <QTest>

#include <time.h>

using namespace tessal;

namespace {

double readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Intervals must count the time the machine sleeps: the system clock is the boot-time clock,
    // not one that starts with the process or stops in suspend.
    void systemClockIsTheBootTimeClock() {
        SystemClock clock;
        const double before = readClock(CLOCK_BOOTTIME);
        const double mono = clock.monotonic();
        const double after = readClock(CLOCK_BOOTTIME);
        QVERIFY2(mono >= before && mono <= after,
                 qPrintable(QStringLiteral("%1 not within %2…%3").arg(mono).arg(before).arg(after)));
        QVERIFY(clock.monotonic() >= mono);
    }

    // Eight hours awake or asleep: both clocks move the same, but only awake time runs the timers.
    void fakeClockModelsASuspend_data() {
        QTest::addColumn<bool>("asleep");
        QTest::addColumn<int>("ticksDuring");
        QTest::addColumn<int>("shotsDuring");
        QTest::newRow("awake 8 h") << false << 4800 << 1;
        QTest::newRow("asleep 8 h") << true << 0 << 0;
    }
    void fakeClockModelsASuspend() {
        QFETCH(bool, asleep);
        QFETCH(int, ticksDuring);
        QFETCH(int, shotsDuring);
        test::FakeClock clock(1000, 5000);
        int ticks = 0;
        int shots = 0;
        auto timer = clock.createTimer();
        timer->onTimeout = [&] { ++ticks; };
        timer->start(6.0, 1.5);
        clock.singleShot(10.0, nullptr, [&] { ++shots; });
        clock.advance(4.0); // 2 s left on the timer, 6 s on the job

        const double hours8 = 8 * 3600.0;
        if (asleep)
            clock.suspend(hours8);
        else
            clock.advance(hours8);
        QCOMPARE(clock.monotonic(), 1004 + hours8);
        QCOMPARE(clock.wall(), 5004 + hours8);
        QCOMPARE(ticks, ticksDuring);
        QCOMPARE(shots, shotsDuring);

        if (asleep) {
            // After wake each keeps the time it had left: the timer fires once 2 s on, not once per
            // missed interval, and then runs at its interval again.
            clock.advance(1.9);
            QCOMPARE(ticks, 0);
            clock.advance(0.1);
            QCOMPARE(ticks, 1);
            clock.advance(4.0);
            QCOMPARE(shots, 1);
            clock.advance(2.0);
            QCOMPARE(ticks, 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
