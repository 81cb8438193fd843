// The drain log's prune on a year's log (365 days' retention: a power record every 30 s and a
// proc record every 25 s, about 2.3 million records and 290 MB), generated into a temporary
// folder. Prints the median wall time of a prune with nothing expired, and of one that drops the
// oldest day (each run a day later than the one before), and the peak resident memory while
// pruning; the last line is "prune_ms_nothing_expired A prune_ms_one_day_expired B peak_rss_mb M".

#include "FakeClock.h"
#include "Median.h"
#include "SyntheticDrainLog.h"
#include "base/Queue.h"
#include "history/DrainLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace tessal;

namespace {

constexpr double kNow = 1'790'000'000;
constexpr double kDay = 86400;
constexpr int kDays = 365;

QByteArray fmt(double v) {
    return QByteArray::number(v, 'f', 3);
}

// "VmHWM" of /proc/self/status in MB: the peak since the last reset.
double peakRssMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void resetPeakRss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drain.jsonl"));
    const qint64 records = bench::writeSyntheticDrainLog(path, kDays, kNow);
    const double fileMb = static_cast<double>(QFile(path).size()) / 1e6;

    test::FakeClock clock{1000.0, kNow};
    auto queue = std::make_shared<ManualExecutor>();
    DrainLog log(path, clock, kDays, queue);
    const auto pruneNow = [&] {
        log.prune();
        queue->drain();
    };
    resetPeakRss();
    // The oldest record is exactly 365 days old: it stays, nothing is written.
    const double nothingMs = bench::medianMs(21, pruneNow);
    int day = 0;
    const double oneDayMs = bench::medianMs(5, [&] {
        clock.setWall(kNow + ++day * kDay);
        pruneNow();
    });
    const double peakMb = peakRssMb();
    const double afterMb = static_cast<double>(QFile(path).size()) / 1e6;

    std::printf("prune_%dd records %lld file_mb %s after_%d_days_mb %s\n", kDays,
                static_cast<long long>(records), fmt(fileMb).constData(), day, fmt(afterMb).constData());
    std::printf("prune_ms_nothing_expired %s prune_ms_one_day_expired %s peak_rss_mb %s\n",
                fmt(nothingMs).constData(), fmt(oneDayMs).constData(), fmt(peakMb).constData());
    return 0;
}
