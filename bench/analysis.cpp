// The last-hour drain analysis over logs of 1, 14 and 90 days (a power record every 30 s and a
// proc record every 25 s, the newest stamped "now"). Prints the median wall time of whyLastHour()
// per size, next to a whole-file read and parse of the same log as the peer; the last line is
// "analysis_14d_ms N growth_90d_over_1d G nul_run_64mib_ms M", the last for a log with a 64 MiB
// run of NUL bytes (left by a crash) before the last hour's records.

#include "FakeClock.h"
#include "Median.h"
#include "SyntheticDrainLog.h"
#include "history/DrainLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tessal;

namespace {

constexpr double kNow = 1'790'000'000;
QByteArray fmt(double v) {
    return QByteArray::number(v, 'f', 3);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    test::FakeClock clock{1000.0, kNow};

    double ms1 = 0, ms14 = 0, ms90 = 0;
    int sink = 0;
    for (int days : {1, 14, 90}) {
        const QString path = dir.filePath(QStringLiteral("drain-%1d.jsonl").arg(days));
        const qint64 records = bench::writeSyntheticDrainLog(path, days, kNow);
        DrainLog log(path, clock, 365);
        sink += log.whyLastHour().dropPercent; // warm the cache and the queue
        const double ms = bench::medianMs(61, [&] { sink += log.whyLastHour().dropPercent; });
        // The peer: the same analysis over the whole file, read in one go.
        const double fullMs = bench::medianMs(days > 14 ? 3 : 7, [&] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) std::exit(1);
            sink += analyseDrainLog(f.readAll(), kNow).dropPercent;
        });
        std::printf("analysis_%dd records %lld file_mb %s tail_ms %s whole_file_ms %s\n", days,
                    static_cast<long long>(records),
                    fmt(static_cast<double>(QFile(path).size()) / 1e6).constData(), fmt(ms).constData(),
                    fmt(fullMs).constData());
        (days == 1 ? ms1 : days == 14 ? ms14 : ms90) = ms;
        QFile::remove(path);
    }
    // A crash can leave a long run of NUL bytes without a newline; appends resume after it. The
    // tail read must stay linear in that run; the peer reads the same file whole.
    double nulMs = 0;
    {
        const QString path = dir.filePath(QStringLiteral("drain-nul.jsonl"));
        bench::writeSyntheticDrainLog(path, 1, kNow);
        constexpr qint64 kRun = 64LL << 20;
        {
            QFile f(path);
            if (!f.open(QIODevice::Append)) std::exit(1);
            f.write(QByteArray(kRun, '\0'));
            f.write("\n");
        }
        DrainLog log(path, clock, 365);
        clock.setWall(kNow + 1800); // the hour holds the records after the run
        log.recordPower(80, 5, -8, false);
        clock.setWall(kNow + 3000);
        log.recordPower(77, 5, -8, false);
        log.flush();
        nulMs = bench::medianMs(5, [&] { sink += log.whyLastHour().dropPercent; });
        const double fullMs = bench::medianMs(3, [&] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) std::exit(1);
            sink += static_cast<int>(f.readAll().size() & 1);
        });
        TailReadStats stats;
        readDrainLogTail(path, kNow + 3000 - kDrainWindowSeconds, kDrainTailChunk, &stats);
        std::printf("nul_run_64mib tail_ms %s whole_read_ms %s read_mb %s copied_mb %s\n",
                    fmt(nulMs).constData(), fmt(fullMs).constData(),
                    fmt(static_cast<double>(stats.bytesRead) / 1e6).constData(),
                    fmt(static_cast<double>(stats.bytesCopied) / 1e6).constData());
        QFile::remove(path);
    }
    if (sink < 0) std::printf("unexpected\n");
    std::printf("analysis_14d_ms %s growth_90d_over_1d %s nul_run_64mib_ms %s\n", fmt(ms14).constData(),
                fmt(ms1 > 0 ? ms90 / ms1 : 0).constData(), fmt(nulMs).constData());
    return 0;
}
