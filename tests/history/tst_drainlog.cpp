/*
 * Tests DrainLog against real files in temporary folders: the text of its JSON lines, appends
 * after damaged content, prunes by age, refusals and what is logged about them, and two writers on
 * one file. In a typical test a record call stamps and queues the work, nothing reaches the disk
 * until the manual queue is drained, and the file is then read back raw or line by line. Time
 * comes from a fake clock, so ages are exact to the second. Random prunes are switched off unless
 * a test sets the draw itself, because a stray prune would change the bytes being compared. The
 * last two tests leave the queue argument out, so the log runs on its own serial queue and real
 * threads take part.
 */
#include "FakeClock.h"
#include "OddFiles.h"
#include "base/AtomicFile.h"
#include "base/Constants.h"
#include "base/Queue.h"
#include "base/Settings.h"
#include "history/DrainLog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <thread>

#include <sys/stat.h>

using namespace tessal;

namespace {

// Ages in the tests are counted back from this moment. It is a whole second, so a whole age gives
// an exact stamp and the edge of the retention can be tested one second to either side.
constexpr double kNow = 1'790'000'000; // 2026-09-21T14:13:20Z
constexpr double kDay = 86400;

// A missing file and an empty one both come back as no bytes, so tests that need to tell them
// apart also ask QFile::exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Replaces whatever the file held. A failed check in here returns only from this helper: the
// calling test runs on, but is still reported as failed.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Gives an empty object for anything that is not one JSON object, such as a torn line or an array.
// A lookup in it yields an empty string, so a comparison with a real name then fails.
QJsonObject parseLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    return error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject{};
}

// A record line as another writer might have left it, stamped age seconds before kNow.
QByteArray eventLine(double age, const char* name = "display_wake") {
    // Put together by hand rather than through DrainLog, so the reading side is tested against
    // text the log did not write itself. A negative age gives a stamp in the future.
    return "{\"kind\":\"event\",\"name\":\"" + QByteArray(name) + "\",\"t\":\"" +
           formatRecordTime(kNow - age).toLatin1() + "\"}";
}

// A file replaced by a rename gets another inode, while one left alone keeps its own. This is how
// a test tells a rewrite from no rewrite when the bytes are equal. Gives 0 if the file can't be
// examined.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A log on a queue the test drains by hand, with the clock at kNow and no random prunes.
struct Rig {
    // A draw of 1 means no prune after an append; 0 would start one. The drain at the end runs
    // anything queued during setup, so later drains carry out just the work the test handed in.
    explicit Rig(int retentionDays = 14) {
        log = std::make_unique<DrainLog>(path(), clock, retentionDays, queue);
        log->setPruneDraw([] { return 1; });
        queue->drain();
    }
    QString path() const { return dir.filePath(QStringLiteral("drain.jsonl")); }
    // Text that ends in a newline splits into one empty piece too many, and only that one is
    // removed. Blank lines in the middle stay and are counted. A missing file gives no lines: its
    // single empty piece goes too.
    QList<QByteArray> lines() const {
        QList<QByteArray> out = readAll(path()).split('\n');
        if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
        return out;
    }

    // The order of the fields matters: they are destroyed from last to first, so the log goes
    // before the clock it reads and before the folder its file lies in.
    QTemporaryDir dir;
    test::FakeClock clock{1000.0, kNow};
    std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>();
    std::unique_ptr<DrainLog> log;
};

// Collects the drain log's own messages while it lives.
class LogCapture {
public:
    // Only one capture may live at a time, since they would share the same list. Clearing it here
    // keeps messages of an earlier test out of this one's counts.
    LogCapture() {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // A copy would put the previous handler back a second time, and too early for the capture
    // still in use.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    QStringList lines() const { return s_lines; }

private:
    // Qt takes a plain function pointer as handler, so this must be static and so must the list it
    // fills. Messages of other categories are swallowed while the capture lives, not passed on.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (qstrcmp(context.category, "tessalvorn.drainlog") != 0) return;
        s_lines << (type == QtWarningMsg ? QStringLiteral("W ") : QStringLiteral("I ")) + text;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A slot ending in _data supplies rows for the slot of the same name, which runs once per row.
// Tests that touch files make their own temporary folder, so none depends on what another left
// behind.
class TestDrainLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordTime_data() {
        QTest::addColumn<double>("wall");
        QTest::addColumn<QString>("text");
        QTest::newRow("now") << kNow << "2026-09-21T14:13:20Z";
        // With .999 of a second, rounding would give 14:13:21; the expected :20 shows that the
        // fraction is cut off.
        QTest::newRow("fraction dropped") << kNow + 0.999 << "2026-09-21T14:13:20Z";
        QTest::newRow("leap day") << 951782400.0 << "2000-02-29T00:00:00Z";
        QTest::newRow("epoch") << 0.0 << "1970-01-01T00:00:00Z";
        // Times outside the four-digit years from 1970 on are held at the nearest end, and NaN
        // becomes the epoch, so the text keeps its fixed shape whatever the clock returns.
        QTest::newRow("before epoch") << -5e9 << "1970-01-01T00:00:00Z";
        QTest::newRow("beyond year 9999") << 1e300 << "9999-12-31T23:59:59Z";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "1970-01-01T00:00:00Z";
    }

    void recordTime() {
        QFETCH(double, wall);
        QFETCH(QString, text);
        // The way back is compared as text, not with the wall value, because a cut fraction or a
        // clamped time can't return. For kNow + 0.999 the parser gives 1790000000, which formats
        // to the same string again.
        QCOMPARE(formatRecordTime(wall), text);
        const auto back = parseRecordTime(QStringView(text));
        QVERIFY(back.has_value());
        QCOMPARE(formatRecordTime(static_cast<double>(*back)), text);
    }

    void parseTime_data() {
        QTest::addColumn<QString>("text");
        // The value -1 can mark a rejection because no row here stands for the second before 1970.
        QTest::addColumn<qint64>("expected"); // -1: rejected
        QTest::newRow("utc") << "2026-09-21T14:13:20Z" << qint64(1'790'000'000);
        // The offset is subtracted to reach UTC: 16:13:20 less two hours is 14:13:20. West of
        // Greenwich it is added, so 09:43:20 plus 4:30 gives the same moment.
        QTest::newRow("offset east") << "2026-09-21T16:13:20+02:00" << qint64(1'790'000'000);
        QTest::newRow("offset west") << "2026-09-21T09:43:20-04:30" << qint64(1'790'000'000);
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << qint64(1'709'164'800);
        QTest::newRow("fractional seconds") << "2026-09-21T14:13:20.5Z" << qint64(-1);
        QTest::newRow("no zone") << "2026-09-21T14:13:20" << qint64(-1);
        QTest::newRow("space for T") << "2026-09-21 14:13:20Z" << qint64(-1);
        QTest::newRow("29 Feb of a common year") << "2026-02-29T00:00:00Z" << qint64(-1);
        QTest::newRow("hour 24") << "2026-09-21T24:00:00Z" << qint64(-1);
        QTest::newRow("second 60") << "2026-09-21T23:59:60Z" << qint64(-1);
        QTest::newRow("month 13") << "2026-13-01T00:00:00Z" << qint64(-1);
        // U+0661 is a decimal digit in Unicode, so a check that asks only for the digit class
        // would let it through. The parser has to insist on 0 to 9.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("2026-09-21T14:13:2\u0661Z") << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }

    void parseTime() {
        QFETCH(QString, text);
        QFETCH(qint64, expected);
        const auto t = parseRecordTime(QStringView(text));
        QCOMPARE(t.value_or(-1), expected);
    }

    void recordsHaveTheirKeysAndTypes() {
        Rig rig;
        rig.log->recordPower(80, 7.25, -9.5, false);
        rig.log->recordTopProcess(QStringLiteral("Safari"), 42.5, 12.25);
        rig.log->recordPower(79, 8.0, 0.0, true);
        rig.log->recordEvent(QStringLiteral("display_sleep"));
        rig.queue->drain();

        const QByteArray content = readAll(rig.path());
        QVERIFY(content.endsWith('\n'));
        // This works as a test for compact output only because none of the names recorded above
        // contains a space.
        QVERIFY(!content.contains(' ')); // compact
        QVERIFY(!content.contains('\r'));
        const QList<QByteArray> lines = rig.lines();
        QCOMPARE(lines.size(), 4);
        // Looked for in the raw text because the parser hands back a double for 80 and for 80.0
        // alike, so the parsed object can't show the difference.
        QVERIFY(lines[0].contains("\"level\":80")); // an integer, no fraction

        const QJsonObject first = parseLine(lines[0]);
        // The exact number of keys is checked as well as their values, so a key that is added,
        // renamed or left out breaks the test: eight for power, five for proc, three for event.
        QCOMPARE(first.size(), 8);
        QCOMPARE(first.value("t").toString(), QStringLiteral("2026-09-21T14:13:20Z"));
        QCOMPARE(first.value("kind").toString(), QStringLiteral("power"));
        QVERIFY(first.value("level").isDouble());
        QCOMPARE(first.value("level").toDouble(), 80.0);
        QCOMPARE(first.value("packageW").toDouble(), 7.25);
        QCOMPARE(first.value("chargeW").toDouble(), -9.5);
        QVERIFY(first.value("charging").isBool());
        QCOMPARE(first.value("charging").toBool(), false);
        // Before any top process: an empty name and a score of 0, both present.
        QVERIFY(first.value("top").isString());
        QCOMPARE(first.value("top").toString(), QString());
        QVERIFY(first.value("topScore").isDouble());
        QCOMPARE(first.value("topScore").toDouble(), 0.0);

        const QJsonObject proc = parseLine(lines[1]);
        QCOMPARE(proc.size(), 5);
        QCOMPARE(proc.value("kind").toString(), QStringLiteral("proc"));
        QCOMPARE(proc.value("name").toString(), QStringLiteral("Safari"));
        QCOMPARE(proc.value("score").toDouble(), 42.5);
        QCOMPARE(proc.value("cpu").toDouble(), 12.25);
        QVERIFY(proc.value("t").isString());

        // The power record after the proc record carries it as the top process.
        const QJsonObject second = parseLine(lines[2]);
        QCOMPARE(second.size(), 8);
        QCOMPARE(second.value("top").toString(), QStringLiteral("Safari"));
        // The score of the proc record is carried over, 42.5, and not its cpu value of 12.25.
        QCOMPARE(second.value("topScore").toDouble(), 42.5);
        QCOMPARE(second.value("charging").toBool(), true);

        const QJsonObject event = parseLine(lines[3]);
        QCOMPARE(event.size(), 3);
        QCOMPARE(event.value("kind").toString(), QStringLiteral("event"));
        QCOMPARE(event.value("name").toString(), QStringLiteral("display_sleep"));
        QCOMPARE(event.value("t").toString(), QStringLiteral("2026-09-21T14:13:20Z"));
    }

    void recordTimeIsTakenAtTheCall() {
        // A "system_sleep" handed in before the machine slept must not carry the wake time, even
        // when the queue only gets to it after the wake.
        Rig rig;
        rig.log->recordEvent(QStringLiteral("system_sleep"));
        rig.log->recordTopProcess(QStringLiteral("a"), 1, 1);
        // Two records are still waiting in the queue when the clock jumps an hour. Were the stamp
        // taken while draining, all three lines would read 15:13:20.
        rig.clock.setWall(kNow + 3600);
        rig.log->recordEvent(QStringLiteral("system_wake"));
        rig.queue->drain();
        const QList<QByteArray> lines = rig.lines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(parseLine(lines[0]).value("t").toString(), QStringLiteral("2026-09-21T14:13:20Z"));
        QCOMPARE(parseLine(lines[1]).value("t").toString(), QStringLiteral("2026-09-21T14:13:20Z"));
        QCOMPARE(parseLine(lines[2]).value("t").toString(), QStringLiteral("2026-09-21T15:13:20Z"));
    }

    void appendKeepsEveryCompleteRecord_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QByteArray>("expectedPrefix"); // what must precede the new line
        const QByteArray good = eventLine(10);
        QTest::newRow("no file") << false << QByteArray() << QByteArray();
        QTest::newRow("empty file") << true << QByteArray() << QByteArray();
        QTest::newRow("whole lines") << true << good + "\n" + good + "\n" << good + "\n" + good + "\n";
        // A writer killed mid-append left half a line behind.
        QTest::newRow("torn line") << true << good + "\n{\"kind\":\"pow" << good + "\n{\"kind\":\"pow\n";
        // The newline goes in front of the new record. Without it the two objects would share a
        // line, and neither could be parsed any more.
        QTest::newRow("record without newline") << true << good << good + "\n";
    }

    void appendKeepsEveryCompleteRecord() {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, expectedPrefix);
        Rig rig;
        if (fileExists) writeAll(rig.path(), existing);
        rig.log->recordEvent(QStringLiteral("system_wake"));
        rig.queue->drain();

        const QByteArray content = readAll(rig.path());
        // With an empty prefix this holds for any content, and what follows then checks the whole
        // file.
        QVERIFY2(content.startsWith(expectedPrefix), content.constData());
        QByteArray added = content.mid(expectedPrefix.size());
        QVERIFY(added.endsWith('\n'));
        // Exactly one newline means one new line, with no blank one slipped in between the old
        // content and the record.
        QCOMPARE(added.count('\n'), 1);
        added.chop(1);
        QCOMPARE(parseLine(added).value("name").toString(), QStringLiteral("system_wake"));
    }

    // The log does not create the missing folder, and the record isn't held back for a later read
    // either: the analysis answers as it does with no history.
    void appendWithoutFolderIsDropped() {
        QTemporaryDir dir;
        test::FakeClock clock{1000.0, kNow};
        auto queue = std::make_shared<ManualExecutor>();
        const QString path = dir.filePath(QStringLiteral("missing/drain.jsonl"));
        DrainLog log(path, clock, 14, queue);
        log.recordEvent(QStringLiteral("display_wake"));
        queue->drain();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(
            log.whyLastHour().summary,
            QStringLiteral("Not enough local history yet \u2014 leave Tessal running while on battery."));
    }

    void writeFailuresAreReportedOncePerEpisode_data() {
        QTest::addColumn<QString>("blocker"); // what stands in the way
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder in the way") << "folder"
                                           << "it is a folder, not a regular file";
        QTest::newRow("disk full") << "full disk"
                                   << "No space left on device";
    }

    void writeFailuresAreReportedOncePerEpisode() {
        // Both fail for root too, where a read-only mode would not stop a write.
        QFETCH(QString, blocker);
        QFETCH(QString, reason);
        Rig rig;
        const bool folder = blocker == QLatin1String("folder");
        // Held in an optional so that the shortage can begin after the file is written and end in
        // the middle of the test.
        std::optional<testing::ScopedDiskSpace> fullDisk;
        if (folder) {
            QVERIFY(QDir().mkdir(rig.path()));
        } else {
            // The record 30 days old gives the prune something to drop. A log with nothing to drop
            // is not rewritten, so the prune would succeed even on a full disk and no warning
            // would come.
            writeAll(rig.path(), eventLine(30 * kDay) + "\n" + eventLine(5) + "\n");
            fullDisk.emplace(0);
        }
        LogCapture log;
        for (int i = 0; i < 3; ++i)
            rig.log->recordEvent(QStringLiteral("display_wake"));
        rig.log->prune();
        rig.log->prune();
        rig.queue->drain();
        QStringList lines = log.lines();
        // Three failed appends and two failed prunes leave one warning each. Appends and prunes
        // keep separate episodes, so one doesn't silence the other.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("W Cannot append to the drain log " + rig.path()), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(reason), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("W Cannot prune the drain log"), qPrintable(lines[1]));

        // Writing works again once the way is clear, and the log says so once.
        if (folder)
            QVERIFY(QDir().rmdir(rig.path()));
        else
            fullDisk.reset();
        rig.log->recordEvent(QStringLiteral("system_wake"));
        rig.log->recordEvent(QStringLiteral("system_wake"));
        rig.log->prune();
        rig.queue->drain();
        // Skips the two warnings from before. Two good appends give a single note, and the prune
        // has its own, even where it finds nothing to drop.
        lines = log.lines().mid(2);
        QCOMPARE(lines, QStringList({"I The drain log " + rig.path() + " can be written again.",
                                     "I The drain log " + rig.path() + " can be pruned again."}));
        // The three failed records are not written later. With the folder gone there are just the
        // two new ones; after the full disk the record 5 seconds old is there as well, while the
        // one of 30 days has been pruned.
        QCOMPARE(rig.lines().size(), folder ? 2 : 3);

        // A new failure is a new episode.
        QVERIFY(QFile::remove(rig.path()));
        QVERIFY(QDir().mkdir(rig.path()));
        rig.log->recordEvent(QStringLiteral("display_wake"));
        rig.queue->drain();
        // Two warnings, two notes that writing works again, and the new warning.
        QCOMPARE(log.lines().size(), 5);
        QVERIFY(log.lines().last().startsWith("W Cannot append to the drain log"));
    }

    void oddFilesAreNeitherWaitedOnNorWrittenThrough_data() {
        QTest::addColumn<test::OddFile>("kind");
        QTest::addColumn<bool>("atLock"); // in the lock file's place rather than the log's
        QTest::addColumn<QString>("reason");
        QTest::newRow("log is a link") << test::OddFile::SymbolicLink << false << "it is a symbolic link";
        QTest::newRow("log is a FIFO") << test::OddFile::Fifo << false << "it is a FIFO";
        QTest::newRow("log is a folder") << test::OddFile::Folder << false << "it is a folder";
        // Only the beginning of the reason is compared for the device, so this row does not depend
        // on which sort of device it is called.
        QTest::newRow("log is a device") << test::OddFile::Device << false << "it is a";
        QTest::newRow("lock is a link") << test::OddFile::SymbolicLink << true << "it is a symbolic link";
        QTest::newRow("lock is a FIFO") << test::OddFile::Fifo << true << "it is a FIFO";
    }

    void oddFilesAreNeitherWaitedOnNorWrittenThrough() {
        // Appends, prunes and the analysis all come back; the user's file behind a link keeps its
        // bytes; each kind of work says why it is refused, once.
        QFETCH(test::OddFile, kind);
        QFETCH(bool, atLock);
        QFETCH(QString, reason);
        Rig rig;
        const QString userFile = rig.dir.filePath(QStringLiteral("notes.txt"));
        // Written through the link, either kind of work would show: an append adds a line, and a
        // prune drops both the expired record and the notes, which are no record.
        const QByteArray userBytes = eventLine(30 * kDay) + "\nmy notes\n";
        writeAll(userFile, userBytes);
        const QString odd = atLock ? rig.path() + QStringLiteral(".lock") : rig.path();
        QVERIFY(test::makeOddFile(kind, odd, userFile));
        // Remembered so the test can see that the odd file itself is still there. A rename over a
        // link, for example, would leave a regular file in its place.
        const mode_t oddKind = test::kindAt(odd);
        // When the lock is the odd one, the log is an ordinary file with an expired record in it.
        // Its bytes must still not change, which shows that neither appends nor prunes go ahead
        // without the lock.
        const QByteArray logBytes = eventLine(30 * kDay) + "\n" + eventLine(5) + "\n";
        if (atLock) writeAll(rig.path(), logBytes);

        LogCapture log;
        DrainLog::WhyDrain why;
        // Opening a FIFO normally blocks until the other end is opened too, which never happens
        // here. The time limit turns such a hang into a failed test.
        QVERIFY(test::finishesWithin(10000, [&] {
            for (int i = 0; i < 3; ++i) {
                rig.log->recordEvent(QStringLiteral("display_wake"));
                rig.log->prune();
            }
            rig.queue->drain();
            why = rig.log->whyLastHour();
        }));
        QCOMPARE(readAll(userFile), userBytes);
        QCOMPARE(test::kindAt(odd), oddKind);
        if (kind == test::OddFile::Fifo) {
            // Nothing went into the pipe.
            const int fd = ::open(QFile::encodeName(odd).constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(fd >= 0);
            char byte = 0;
            // A result of 0 means the pipe is empty and no one has it open for writing. A waiting
            // byte would give 1, and a writer still holding it open would give -1.
            QCOMPARE(::read(fd, &byte, 1), ssize_t(0));
            ::close(fd);
        }
        if (atLock)
            QCOMPARE(readAll(rig.path()), logBytes);
        else
            QVERIFY(why.noHistory);
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("W Cannot append to the drain log") && lines[0].contains(reason),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("W Cannot prune the drain log") && lines[1].contains(reason),
                 qPrintable(lines[1]));
    }

    void hostileNamesStayOnOneLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        const QString longName(10000, QLatin1Char('x'));
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one surrogate pair
        QTest::newRow("spaces and paren") << "Web Content (Safari)"
                                          << "Web Content (Safari)";
        // A line break inside a name is stored as a JSON escape, so parsing returns it unchanged
        // while the file still has one line per record.
        QTest::newRow("newlines") << "evil\nname\r\n"
                                  << "evil\nname\r\n";
        QTest::newRow("quotes and backslash") << "a\"b\\\"c"
                                              << "a\"b\\\"c";
        QTest::newRow("markup") << "<b>x</b>&amp;"
                                << "<b>x</b>&amp;";
        QTest::newRow("control characters")
            << QString::fromUtf8("a\tb\x01\x7f") << QString::fromUtf8("a\tb\x01\x7f");
        // The literal is split because a hex escape takes every hex digit that follows: written in
        // one piece, the b of "byte" would become part of the escape.
        QTest::newRow("replaced invalid byte")
            << QString::fromUtf8("bad\xff"
                                 "byte")
            << "bad" + QString(QChar(QChar::ReplacementCharacter)) + "byte";
        // Half a surrogate pair has no UTF-8 form, so it is stored as the replacement character.
        QTest::newRow("lone surrogate")
            << QString(QChar(0xD800)) + "x" << QString(QChar(QChar::ReplacementCharacter)) + "x";
        QTest::newRow("very long") << longName << longName.left(256);
        // Names are cut to 256 UTF-16 units, and the emoji takes two. After 255 letters the cut
        // would fall inside the pair, so the whole pair goes. In the next row 254 and 2 make 256:
        // the emoji stays and the z is lost.
        QTest::newRow("pair at the cut")
            << QString(255, QLatin1Char('y')) + emoji << QString(255, QLatin1Char('y'));
        QTest::newRow("pair inside") << QString(254, QLatin1Char('y')) + emoji + "z"
                                     << QString(254, QLatin1Char('y')) + emoji;
    }

    void hostileNamesStayOnOneLine() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        Rig rig;
        rig.log->recordTopProcess(name, 3, 4);
        rig.log->recordPower(50, 1, 1, false);
        rig.queue->drain();
        const QList<QByteArray> lines = rig.lines();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(parseLine(lines[0]).value("name").toString(), stored);
        QCOMPARE(parseLine(lines[1]).value("top").toString(), stored);
        QCOMPARE(parseLine(lines[1]).size(), 8);
    }

    void nonFiniteNumbersAreWrittenAsZero() {
        Rig rig;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        rig.log->recordTopProcess(QStringLiteral("a"), nan, -inf);
        rig.log->recordPower(50, inf, nan, false);
        rig.queue->drain();
        const QList<QByteArray> lines = rig.lines();
        QCOMPARE(lines.size(), 2);
        const QJsonObject proc = parseLine(lines[0]);
        const QJsonObject power = parseLine(lines[1]);
        for (const QJsonValue& v : {proc.value("score"), proc.value("cpu"), power.value("packageW"),
                                    power.value("chargeW"), power.value("topScore")}) {
            QVERIFY(v.isDouble());
            QCOMPARE(v.toDouble(), 0.0);
        }
    }

    void prune_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("kept");
        // The malformed rows below that use this stamp carry one that is just young enough to
        // keep, so they are dropped for their form and not for their age.
        const QByteArray t14 = formatRecordTime(kNow - 14 * kDay).toLatin1();
        QTest::newRow("exactly 14 days old") << eventLine(14 * kDay) << true;
        QTest::newRow("14 days and 1 s old") << eventLine(14 * kDay + 1) << false;
        // 16:00 at +02:00 is 14:00 UTC, 800 seconds before kNow.
        QTest::newRow("zone offset inside") << QByteArray("{\"t\":\"2026-09-21T16:00:00+02:00\"}") << true;
        QTest::newRow("stamped a year ahead") << eventLine(-365 * kDay) << true;
        QTest::newRow("empty line") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("hello") << false;
        QTest::newRow("array") << QByteArray("[\"" + t14 + "\"]") << false;
        QTest::newRow("no t") << QByteArray("{\"kind\":\"event\",\"name\":\"display_wake\"}") << false;
        QTest::newRow("numeric t") << QByteArray("{\"t\":1790000000}") << false;
        QTest::newRow("fractional t") << QByteArray("{\"t\":\"2026-09-21T14:13:20.250Z\"}") << false;
        QTest::newRow("impossible date") << QByteArray("{\"t\":\"2026-02-30T00:00:00Z\"}") << false;
        QTest::newRow("truncated") << eventLine(5).left(30) << false;
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"kind\":\"proc\",\"name\":\"a\xC3\",\"t\":\"" + t14 + "\"}") << false;
        QTest::newRow("overlong UTF-8")
            << QByteArray("{\"name\":\"\xC0\xAF\",\"t\":\"" + t14 + "\"}") << false;
    }

    void prune() {
        // The line under test follows an expired record and comes before two good ones: whatever
        // it is, the others survive with their exact text (spacing included) and order.
        QFETCH(QByteArray, line);
        QFETCH(bool, kept);
        Rig rig;
        const QByteArray expired = eventLine(20 * kDay);
        // The odd spacing is deliberate: parsing the record and writing it out again would lose
        // it, so the comparison shows that lines are copied as they are.
        const QByteArray good = "{ \"t\" : \"" + formatRecordTime(kNow - 100).toLatin1() + "\" }";
        const QByteArray after = eventLine(1);
        writeAll(rig.path(), expired + "\n" + line + "\n" + good + "\n" + after + "\n");
        rig.log->prune();
        rig.queue->drain();
        const QByteArray expected = (kept ? line + "\n" : QByteArray()) + good + "\n" + after + "\n";
        QCOMPARE(readAll(rig.path()), expected);
    }

    void pruneKeepsFromTheFirstLiveRecord_data() {
        // Logs as the app and a crash leave them, and what the prune makes of them: every line
        // before the first record inside the retention goes (old or not a record at all), the rest
        // stays byte for byte; a last line without its newline is kept with one added or dropped.
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("rewritten");
        const QByteArray old1 = eventLine(20 * kDay, "system_sleep");
        const QByteArray old2 = eventLine(15 * kDay, "system_wake");
        const QByteArray live1 = eventLine(10 * kDay, "display_sleep");
        const QByteArray live2 = eventLine(60, "display_wake");
        const QByteArray torn = live2.left(25);
        // Two mebibytes without a newline, far more than a record needs. The prune has to get past
        // it and still find the live record behind.
        const QByteArray longJunk(2 << 20, 'x');
        QTest::newRow("nothing expired") << live1 + "\n" + live2 + "\n"
                                         << live1 + "\n" + live2 + "\n"
                                         << false;
        QTest::newRow("some expired") << old1 + "\n" + old2 + "\n" + live1 + "\n" + live2 + "\n"
                                      << live1 + "\n" + live2 + "\n"
                                      << true;
        QTest::newRow("all expired") << old1 + "\n" + old2 + "\n" << QByteArray() << true;
        QTest::newRow("empty") << QByteArray() << QByteArray() << false;
        // Nothing has expired here, yet the file is rewritten: the torn end alone is reason
        // enough.
        QTest::newRow("torn last line") << live1 + "\n" + torn << live1 + "\n" << true;
        QTest::newRow("torn last line, some expired") << old1 + "\n" + live1 + "\n" + torn << live1 + "\n"
                                                      << true;
        QTest::newRow("only a torn line") << torn << QByteArray() << true;
        QTest::newRow("last record without newline, all before expired")
            << old1 + "\n" + old2 + "\n" + live2 << live2 + "\n"
            << true;
        QTest::newRow("bad lines in the head")
            << "garbage\n\n[1]\n{\"kind\":\"event\"}\n" + old1 + "\n" + live1 + "\n"
            << live1 + "\n"
            << true;
        QTest::newRow("bad first line, nothing expired") << "garbage\n" + live1 + "\n" + live2 + "\n"
                                                         << live1 + "\n" + live2 + "\n"
                                                         << true;
        QTest::newRow("a line longer than any record") << longJunk + "\n" + live1 + "\n"
                                                       << live1 + "\n"
                                                       << true;
        // A stamp in the future counts as live, so the kept part begins there.
        QTest::newRow("stamped ahead") << old1 + "\n" + eventLine(-kDay) + "\n" + live1 + "\n"
                                       << eventLine(-kDay) + "\n" + live1 + "\n"
                                       << true;
    }

    void pruneKeepsFromTheFirstLiveRecord() {
        QFETCH(QByteArray, log);
        QFETCH(QByteArray, expected);
        QFETCH(bool, rewritten);
        Rig rig;
        writeAll(rig.path(), log);
        const ino_t before = inodeOf(rig.path());
        rig.log->prune();
        rig.queue->drain();
        QCOMPARE(readAll(rig.path()), expected);
        // Nothing to drop: the file is not even rewritten.
        QCOMPARE(inodeOf(rig.path()) != before, rewritten);
    }

    void pruneAddsTheMissingFinalNewline() {
        Rig rig;
        writeAll(rig.path(), eventLine(3) + "\n" + eventLine(2));
        rig.log->prune();
        rig.queue->drain();
        QCOMPARE(readAll(rig.path()), eventLine(3) + "\n" + eventLine(2) + "\n");
    }

    void pruneWithNothingLeftLeavesEmptyFile() {
        Rig rig;
        writeAll(rig.path(), eventLine(20 * kDay) + "\nnot json\n");
        rig.log->prune();
        rig.queue->drain();
        // Needed beside the comparison below, which a deleted file would pass too.
        QVERIFY(QFile::exists(rig.path()));
        QCOMPARE(readAll(rig.path()), QByteArray());
    }

    void pruneWithoutFileCreatesNone() {
        Rig rig;
        rig.log->prune();
        rig.queue->drain();
        QVERIFY(!QFile::exists(rig.path()));
    }

    void interruptedPruneLeavesOldLog() {
        // The process dies after writing the new content but before the rename.
        Rig rig;
        // Holds an expired record and a line that is none, so the prune has something to remove
        // and does get as far as the commit.
        const QByteArray old = eventLine(30 * kDay) + "\ngarbage\n" + eventLine(1) + "\n";
        writeAll(rig.path(), old);
        bool reached = false;
        // Stands in for the step that puts the new file in place. Returning false ends the prune
        // there, and the flag proves it was reached; otherwise an unchanged log would say nothing.
        rig.log->setPruneCommit([&reached](AtomicFile&) {
            reached = true;
            return false;
        });
        rig.log->prune();
        rig.queue->drain();
        QVERIFY(reached);
        QCOMPARE(readAll(rig.path()), old);
        // No temporary file is left behind; the lock file stays for the next writer.
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("drain.jsonl"), QStringLiteral("drain.jsonl.lock")}));
    }

    void pruneDraw_data() {
        QTest::addColumn<int>("draw");
        QTest::addColumn<bool>("pruned");
        QTest::newRow("0 prunes") << 0 << true;
        QTest::newRow("1 does not") << 1 << false;
        QTest::newRow("29 does not") << 29 << false;
    }

    void pruneDraw() {
        QFETCH(int, draw);
        QFETCH(bool, pruned);
        Rig rig;
        const QByteArray stale = eventLine(15 * kDay);
        writeAll(rig.path(), stale + "\n");
        rig.log->setPruneDraw([draw] { return draw; });
        rig.log->recordEvent(QStringLiteral("display_wake"));
        rig.queue->drain();
        const QList<QByteArray> lines = rig.lines();
        // The prune follows the append, so at a draw of 0 only the new record is left. At any
        // other draw the stale one still stands before it.
        QCOMPARE(lines.size(), pruned ? 1 : 2);
        QCOMPARE(lines.first() == stale, !pruned);
        QCOMPARE(parseLine(lines.last()).value("name").toString(), QStringLiteral("display_wake"));
    }

    void retentionFromSetting_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<int>("days");
        QTest::newRow("absent") << QVariant() << 14;
        // Zero and negative values fall back to the default of 14 days instead of the smallest
        // allowed, so a bad setting can't wipe out most of the history. Too large a value is cut
        // to 365.
        QTest::newRow("0") << QVariant(qint64(0)) << 14;
        QTest::newRow("-3") << QVariant(qint64(-3)) << 14;
        QTest::newRow("1") << QVariant(qint64(1)) << 1;
        QTest::newRow("45") << QVariant(qint64(45)) << 45;
        QTest::newRow("above a year") << QVariant(qint64(4000)) << 365;
        QTest::newRow("text") << QVariant(QStringLiteral("45")) << 14;
    }

    void retentionFromSetting() {
        QFETCH(QVariant, stored);
        QFETCH(int, days);
        QTemporaryDir dir;
        Settings settings(dir.filePath(QStringLiteral("settings.json")));
        // An invalid variant passes both branches and leaves the key unset, which is the "absent"
        // row.
        if (stored.typeId() == QMetaType::LongLong)
            settings.setInt(kRetentionDays, stored.toLongLong());
        else if (stored.isValid())
            settings.setString(kRetentionDays, stored.toString());

        test::FakeClock clock{1000.0, kNow};
        auto queue = std::make_shared<ManualExecutor>();
        const QString path = dir.filePath(QStringLiteral("drain.jsonl"));
        DrainLog log(path, clock, retentionDaysSetting(settings), queue);
        QCOMPARE(log.retentionDays(), days);

        // The prune cuts exactly there.
        writeAll(path, eventLine(days * kDay + 1) + "\n" + eventLine(days * kDay) + "\n");
        log.prune();
        queue->drain();
        QCOMPARE(readAll(path), eventLine(days * kDay) + "\n");
    }

    void retentionArgument_data() {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("days");
        QTest::newRow("0") << 0 << 14;
        QTest::newRow("-3") << -3 << 14;
        QTest::newRow("45") << 45 << 45;
        QTest::newRow("huge") << std::numeric_limits<int>::max() << 365;
    }

    // The constructor applies the limits itself, so a caller that doesn't go through the setting
    // gets the same range.
    void retentionArgument() {
        QFETCH(int, given);
        QFETCH(int, days);
        QTemporaryDir dir;
        test::FakeClock clock;
        DrainLog log(dir.filePath(QStringLiteral("drain.jsonl")), clock, given,
                     std::make_shared<ManualExecutor>());
        QCOMPARE(log.retentionDays(), days);
    }

    void twoWritersLoseNothing() {
        // Two logs on the same file, each with its own queue thread and descriptors, as two
        // running copies of the app would be. Every append is followed by a prune, so each
        // writer keeps rewriting the file under the other one's appends.
        QTemporaryDir dir;
        test::FakeClock clock{1000.0, kNow};
        const QString path = dir.filePath(QStringLiteral("drain.jsonl"));
        constexpr int kEach = 300;
        {
            DrainLog a(path, clock, 14);
            DrainLog b(path, clock, 14);
            // A draw of 0 prunes after each append. The records are all stamped kNow, so none can
            // expire, and a missing name can only mean a lost write.
            a.setPruneDraw([] { return 0; });
            b.setPruneDraw([] { return 0; });
            for (int i = 0; i < kEach; ++i) {
                a.recordTopProcess(QStringLiteral("a%1").arg(i), i, 1);
                b.recordTopProcess(QStringLiteral("b%1").arg(i), i, 1);
            }
            // Both queues must have finished before the file is read, or records still waiting
            // would look lost.
            a.flush();
            b.flush();
        }
        QSet<QString> names;
        for (const QByteArray& line : readAll(path).split('\n')) {
            if (!line.isEmpty()) names.insert(parseLine(line).value("name").toString());
        }
        // The names differ for each writer and index, 600 in all. A lost record makes the set
        // smaller; one written twice would not show.
        QCOMPARE(names.size(), 2 * kEach);
    }

    void ownQueueOrdersWritesBeforeTheRead() {
        // On its own serial queue: records handed in from this thread, then the analysis from
        // another thread, which must wait for them.
        QTemporaryDir dir;
        test::FakeClock clock{1000.0, kNow};
        DrainLog log(dir.filePath(QStringLiteral("drain.jsonl")), clock, 14);
        log.setPruneDraw([] { return 1; });
        // The first two records are stamped ten minutes back, well inside the hour analysed, and
        // the third at its end. The drop is 90 - 84 = 6.
        clock.setWall(kNow - 600);
        log.recordPower(90, 5, -8, false);
        log.recordTopProcess(QStringLiteral("cc1plus"), 20, 180);
        clock.setWall(kNow);
        log.recordPower(84, 5, -8, false);

        DrainLog::WhyDrain why;
        std::thread reader([&log, &why] { why = log.whyLastHour(); });
        // The result is written by the other thread, so it may only be read once that thread has
        // been joined.
        reader.join();
        QCOMPARE(why.dropPercent, 6);
        QCOMPARE(why.culprits.size(), 1);
        QCOMPARE(why.culprits[0].name, QStringLiteral("cc1plus"));
        QCOMPARE(why.culprits[0].share, 1.0); // 20 from the proc record, 20 from the power record
    }
};

// Starts a core application without a GUI, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TestDrainLog)
#include "tst_drainlog.moc"
