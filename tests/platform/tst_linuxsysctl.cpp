/*
 * Tests how Linux system data is served under sysctl-style names: CPU counts parsed from list
 * files, the online CPU count, and load averages turned into fixed point. The root folder and the
 * load source are passed to the constructor, so most tests build a small tree in a temporary
 * folder or supply fixed loads. Failure is expected as an empty optional, which is kept distinct
 * from a valid count of 0.
 */
#include "platform/linux/LinuxSysctl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <unistd.h>

using namespace tessal::platform;

namespace {

void writeFile(const QString& path, const QByteArray& content) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
}

// The result is independent of the numbers written, so a test can fill in loads and still report
// failure. Everything is captured by value because the function outlives this call.
LinuxSysctl::LoadAverageSource fixedLoads(int result, double one, double five, double fifteen) {
    return [=](double* loads, int count) {
        const double values[3] = {one, five, fifteen};
        for (int i = 0; i < count && i < 3; ++i)
            loads[i] = values[i];
        return result;
    };
}

} // namespace

class TestLinuxSysctl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Valid lists give the number of CPUs named, and malformed ones must fail as a whole instead
    // of yielding the part that could be read.
    void cpuListIsCounted_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected"); // -1: the read fails
        QTest::newRow("range") << QByteArray("0-15\n") << 16;
        QTest::newRow("single") << QByteArray("7\n") << 1;
        // 0 and 2 count one each and 4-7 counts four, which makes 6.
        QTest::newRow("commas and ranges") << QByteArray("0,2,4-7\n") << 6;
        QTest::newRow("two ranges") << QByteArray("16-23,32-39") << 16;
        QTest::newRow("one-CPU range") << QByteArray("3-3") << 1;
        QTest::newRow("surrounding whitespace") << QByteArray("  0-3 \t\r\n") << 4;
        QTest::newRow("spaces around items") << QByteArray("0 , 2 - 3") << 3;
        // An empty list is a valid answer of 0, unlike a missing file, which gives no value.
        QTest::newRow("empty: no CPUs of that kind") << QByteArray("") << 0;
        QTest::newRow("newline only") << QByteArray("\n") << 0;
        QTest::newRow("highest CPU number") << QByteArray("0-65535") << 65536;
        QTest::newRow("letters") << QByteArray("abc") << -1;
        QTest::newRow("reversed range") << QByteArray("7-3") << -1;
        QTest::newRow("open range") << QByteArray("0-") << -1;
        QTest::newRow("negative") << QByteArray("-3") << -1;
        QTest::newRow("double dash") << QByteArray("0--3") << -1;
        QTest::newRow("empty item") << QByteArray("0,,2") << -1;
        QTest::newRow("trailing comma") << QByteArray("0-3,") << -1;
        QTest::newRow("stride form") << QByteArray("0-7:2") << -1;
        QTest::newRow("space inside a number") << QByteArray("1 6") << -1;
        // One past the highest accepted number. The row with 0-65535 shows the limit itself, which
        // gives 65536 CPUs.
        QTest::newRow("CPU number beyond any kernel") << QByteArray("65536") << -1;
        // The end is 2 to the power 32, which cut to 32 bits would become 0 and pass as the
        // one-CPU range 0-0.
        QTest::newRow("32-bit overflow") << QByteArray("0-4294967296") << -1;
        QTest::newRow("64-bit digits") << QByteArray("18446744073709551617") << -1;
        // Each range is valid alone, but together they count 131072, more than the 65536 numbers
        // there are.
        QTest::newRow("overlapping lists adding up past every CPU number")
            << QByteArray("0-65535,0-65535") << -1;
        QTest::newRow("non-UTF-8") << QByteArray("0-\xff") << -1;
        // The explicit length of 5 keeps the bytes after the NUL; without it the array would end
        // there and read as a valid 0-3. The literal is split so that 7 does not join the octal
        // escape.
        QTest::newRow("embedded NUL") << QByteArray("0-3\0"
                                                    "7",
                                                    5)
                                      << -1;
    }
    void cpuListIsCounted() {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        QTemporaryDir sys;
        writeFile(sys.filePath(QStringLiteral("devices/cpu_core/cpus")), text);
        LinuxSysctl sysctl(sys.path());
        const auto count = sysctl.int32Value("hw.perflevel0.logicalcpu");
        if (expected < 0) {
            QVERIFY(!count);
        } else {
            QVERIFY(count);
            QCOMPARE(*count, expected);
        }
    }

    void hybridTreeGivesBothCoreCounts() {
        QTemporaryDir sys;
        writeFile(sys.filePath(QStringLiteral("devices/cpu_core/cpus")), "0-15\n");
        writeFile(sys.filePath(QStringLiteral("devices/cpu_atom/cpus")), "16-31\n");
        LinuxSysctl sysctl(sys.path());
        QCOMPARE(sysctl.int32Value("hw.perflevel0.logicalcpu"), std::optional<qint32>(16));
        QCOMPARE(sysctl.int32Value("hw.perflevel1.logicalcpu"), std::optional<qint32>(16));
    }

    // The plain CPU's list lies under another folder name and must not be taken for either kind of
    // core.
    void nonHybridTreeHasNoCoreCounts() {
        QTemporaryDir sys;
        writeFile(sys.filePath(QStringLiteral("devices/cpu/cpus")), "0-7\n"); // the one PMU of a plain CPU
        LinuxSysctl sysctl(sys.path());
        QVERIFY(!sysctl.int32Value("hw.perflevel0.logicalcpu"));
        QVERIFY(!sysctl.int32Value("hw.perflevel1.logicalcpu"));
    }

    // With a root that does not exist, the count has to come from the system call and not from the
    // tree.
    void logicalCpusAreTheOnlineCount() {
        LinuxSysctl sysctl(QStringLiteral("/nonexistent"));
        const auto cpus = sysctl.int32Value("hw.logicalcpu");
        QVERIFY(cpus);
        QVERIFY(*cpus >= 1);
        QCOMPARE(*cpus, static_cast<qint32>(::sysconf(_SC_NPROCESSORS_ONLN)));
    }

    void unknownNamesFail() {
        LinuxSysctl sysctl;
        QVERIFY(!sysctl.int32Value("hw.ncpu"));
        // The load average has its own method and is no 32-bit value, so its name fails here like
        // an unknown one.
        QVERIFY(!sysctl.int32Value("vm.loadavg"));
        QVERIFY(!sysctl.int32Value(""));
        QVERIFY(!sysctl.int32Value(nullptr));
    }

    // The expected figure is the load times 65536, rounded to nearest and held within 32 unsigned
    // bits. 65535.0 gives 4294901760 and fits; 65536.0 would give 2 to the power 32 and saturates.
    void loadAverageIsFixedPoint_data() {
        QTest::addColumn<double>("load");
        QTest::addColumn<quint32>("expected");
        constexpr quint32 kMax = std::numeric_limits<quint32>::max();
        QTest::newRow("idle") << 0.0 << quint32{0};
        QTest::newRow("one") << 1.0 << quint32{65536};
        QTest::newRow("four") << 4.0 << quint32{262144};
        QTest::newRow("fraction rounds") << 0.52 << quint32{34079}; // 34078.72
        QTest::newRow("largest that fits") << 65535.0 << quint32{65535u * 65536u};
        QTest::newRow("just past the top") << 65536.0 << kMax;
        QTest::newRow("1e12 saturates") << 1e12 << kMax;
        QTest::newRow("infinity saturates") << std::numeric_limits<double>::infinity() << kMax;
        QTest::newRow("negative") << -3.0 << quint32{0};
        // NaN fails every ordinary comparison, so range checks alone need not catch it before the
        // conversion to an integer.
        QTest::newRow("NaN") << std::nan("") << quint32{0};
    }
    void loadAverageIsFixedPoint() {
        QFETCH(double, load);
        QFETCH(quint32, expected);
        LinuxSysctl sysctl(QStringLiteral("/nonexistent"), fixedLoads(3, load, 2.0, 0.25));
        const auto avg = sysctl.loadAverage();
        QVERIFY(avg);
        QCOMPARE(avg->scale, qint64{65536});
        QCOMPARE(avg->load[0], expected);
        // The other two loads stay fixed while the first varies: 2.0 times 65536 is 131072, and
        // 0.25 times 65536 is 16384. An extreme first value must not disturb them.
        QCOMPARE(avg->load[1], quint32{131072});
        QCOMPARE(avg->load[2], quint32{16384});
    }

    void loadAverageSourceFailures() {
        LinuxSysctl failing(QStringLiteral("/nonexistent"), fixedLoads(-1, 1.0, 1.0, 1.0));
        QVERIFY(!failing.loadAverage());
        // A source that fills nothing counts as a failure, just like a negative result.
        LinuxSysctl none(QStringLiteral("/nonexistent"), fixedLoads(0, 1.0, 1.0, 1.0));
        QVERIFY(!none.loadAverage());
        // Fewer figures than asked for: the missing ones are 0, the one-minute load stands.
        LinuxSysctl partial(QStringLiteral("/nonexistent"), [](double* loads, int) {
            loads[0] = 2.0;
            loads[1] = 999.0; // not reported as filled
            return 1;
        });
        const auto avg = partial.loadAverage();
        QVERIFY(avg);
        // The source reported one figure, so 2.0 becomes 131072 and the 999.0 written beyond that
        // count is ignored.
        QCOMPARE(avg->load, (std::array<quint32, 3>{131072, 0, 0}));
    }

    // Real loads change from run to run, so only success and the scale are checked.
    void defaultSourceIsTheSystemLoad() {
        LinuxSysctl sysctl;
        const auto avg = sysctl.loadAverage();
        QVERIFY(avg);
        QCOMPARE(avg->scale, qint64{65536});
    }
};

QTEST_GUILESS_MAIN(TestLinuxSysctl)
#include "tst_linuxsysctl.moc"
