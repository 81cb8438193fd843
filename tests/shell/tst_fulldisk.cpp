// Every file the app replaces as a whole, on a disk that fills up during the write: the old file
// stays as it was, no temporary is left beside it, and the failure is said once.

#include "FakeClock.h"
#include "WarningCapture.h"
#include "base/AtomicFile.h"
#include "base/Queue.h"
#include "base/Settings.h"
#include "history/DrainAnalysis.h"
#include "history/DrainLog.h"
#include "update/UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace tessal;

namespace {

// The wall time, in seconds, that both the records and the prune's fake clock are set by, so the
// records' ages do not depend on the day of the run.
constexpr double kNow = 1'790'000'000;

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Puts the file's earlier content in place (as the app wrote it) and returns its path.
using Prepare = std::function<QString(const QTemporaryDir&)>;
// The app's writes of that file, on the full disk.
using Write = std::function<void(const QString&)>;

QByteArray recordLine(double t) {
    return "{\"kind\":\"event\",\"name\":\"display_wake\",\"t\":\"" + formatRecordTime(t).toLatin1() +
           "\"}\n";
}

} // namespace

Q_DECLARE_METATYPE(Prepare)
Q_DECLARE_METATYPE(Write)

class TestFullDisk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oldFileStaysAndIsSaidOnce_data() {
        QTest::addColumn<Prepare>("prepare");
        QTest::addColumn<Write>("write");
        QTest::addColumn<QString>("said");
        QTest::addColumn<qint64>("spaceLeft");

        const Prepare settingsFile = [](const QTemporaryDir& dir) {
            const QString path = dir.filePath(QStringLiteral("settings.json"));
            // The temporary Settings is gone at the end of the statement, before the path is
            // handed on to a second Settings on the same file.
            Settings(path).setBool(QStringLiteral("tessalvorn.launchAtLogin"), true);
            return path;
        };
        // The start-up's own write, then two changes.
        const Write settingsSaves = [](const QString& path) {
            Settings s(path);
            s.setBool(QStringLiteral("tessalvorn.replaceSystemBattery"), true);
            s.setInt(QStringLiteral("tessalvorn.criticalBatteryPercent"), 15);
            s.setInt(QStringLiteral("tessalvorn.criticalBatteryPercent"), 25);
        };
        const Prepare drainLog = [](const QTemporaryDir& dir) {
            const QString path = dir.filePath(QStringLiteral("drain.jsonl"));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) return QString();
            // One record is 20 days old, beyond the 14 given to the log below; the others are 10
            // minutes and 1 minute old. A prune therefore has something to drop and something to
            // keep.
            f.write(recordLine(kNow - 20 * 86400) + recordLine(kNow - 600) + recordLine(kNow - 60));
            return path;
        };
        const Write prunes = [](const QString& path) {
            test::FakeClock clock{1000.0, kNow};
            // Queued work waits for drain(), so both prunes run on this thread before the function
            // returns, while the disk limit set by the caller still holds.
            auto queue = std::make_shared<ManualExecutor>();
            DrainLog log(path, clock, 14, queue);
            log.prune();
            log.prune();
            queue->drain();
        };
        const Prepare resultFile = [](const QTemporaryDir& dir) {
            const QString path = dir.filePath(QStringLiteral("update-result.txt"));
            return update::writeUpdateResult(path, QStringLiteral("pending"),
                                             QStringLiteral("Update in progress…"))
                       ? path
                       : QString();
        };
        const Write result = [](const QString& path) {
            update::writeUpdateResult(path, QStringLiteral("ok"));
        };

        // 0 refuses the first byte; 2 lets a write begin and break off, which is when a partial
        // temporary could be left behind. The values are typed qint64 to match the spaceLeft
        // column.
        for (const qint64 space : {qint64(0), qint64(2)}) {
            const QByteArray row = space == 0 ? " (no space)" : " (space for a part)";
            QTest::newRow("settings save" + row)
                << settingsFile << settingsSaves << "Cannot save the settings" << space;
            QTest::newRow("drain-log prune" + row)
                << drainLog << prunes << "Cannot prune the drain log" << space;
            QTest::newRow("update result file" + row)
                << resultFile << result << "Cannot write the update result file" << space;
        }
    }

    void oldFileStaysAndIsSaidOnce() {
        QFETCH(Prepare, prepare);
        QFETCH(Write, write);
        QFETCH(QString, said);
        QFETCH(qint64, spaceLeft);
        QTemporaryDir dir;
        const QString path = prepare(dir);
        // An empty path means that the preparation itself failed.
        QVERIFY(!path.isEmpty());
        const QByteArray before = readAll(path);
        QVERIFY(!before.isEmpty());
        // Besides the drain log's lock file, which stays for the next writer.
        const auto files = [&dir] {
            // Hidden files are listed as well, since a temporary may have a dotted name. The
            // pattern keeps names that do not end in .lock: drain.jsonl stays, drain.jsonl.lock is
            // dropped.
            return QDir(dir.path())
                .entryList(QDir::Files | QDir::Hidden)
                .filter(QRegularExpression(QStringLiteral("(?<!\\.lock)$")));
        };
        const QStringList filesBefore = files();

        test::WarningCapture warnings{QByteArrayLiteral("tessalvorn.")};
        {
            // The limit ends with this block, so the checks below and the last write have the real
            // disk again.
            const testing::ScopedDiskSpace full(spaceLeft);
            write(path);
        }
        QCOMPARE(readAll(path), before);
        QCOMPARE(files(), filesBefore);
        // The settings and prune rows try to write several times, yet one warning is allowed: a
        // repeated failure must stay quiet.
        QCOMPARE(warnings.lines().size(), 1);
        QVERIFY2(warnings.lines()[0].startsWith(said), qPrintable(warnings.lines()[0]));
        QVERIFY2(warnings.lines()[0].contains(QLatin1String("No space left on device")),
                 qPrintable(warnings.lines()[0]));

        // With room again the same work goes through.
        write(path);
        // Proves that the work does change the file when it can. Without this, an unchanged file
        // above could mean that there was nothing to write.
        QVERIFY(readAll(path) != before);
    }
};

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
