/*
 * Checks a reader of the per-process folders under /proc in three ways. The static parsers and
 * converters are fed bytes or numbers directly, then the table's methods run over fake trees built
 * in temporary folders, and last they run over the live /proc. Fake trees are plain files and
 * symbolic links named as the kernel names them, so owners, kernel threads and reused pids can be
 * staged without real processes. Where a tree cannot hold a fact, such as a foreign owner, the
 * table's options supply it through a callback. Tests that list first and then read follow the
 * order the table's memory of known entries depends on.
 */
#include "platform/linux/ProcProcessTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace tessal::platform;

namespace {

constexpr quint64 kU64Max = std::numeric_limits<quint64>::max();

// Makes missing parent folders too, so writing "/10/stat" also creates the process folder. Writing
// again truncates the file but leaves that folder as it was, which lets a test change a process's
// figures without making it a new entry.
bool writeFile(const QString& path, const QByteArray& content) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A stat line as the kernel writes it, with the fields the sampler reads set and the rest plausible.
QByteArray statLine(qint32 pid, const QByteArray& comm, qint64 ppid = 1, quint64 flags = 4194304,
                    quint64 utime = 0, quint64 stime = 0, quint64 start = 1000) {
    // After the name come the state, the parent and four fixed figures, then the flags, four fault
    // counts, user and system time, six more figures and the start time. The order must stay as it
    // is, since the parser finds fields by position only. The default flags, 4194304 (0x00400000),
    // lack the 0x00200000 bit that marks a kernel thread.
    return QByteArray::number(pid) + " (" + comm + ") S " + QByteArray::number(ppid) + " 1 1 0 -1 " +
           QByteArray::number(flags) + " 10 0 0 0 " + QByteArray::number(utime) + " " +
           QByteArray::number(stime) + " 0 0 20 0 1 0 " + QByteArray::number(start) +
           " 23187456 821 18446744073709551615 1 1 0 0 0 0 0 4 65538 1 0 0 17 6 0 0 0 0 0\n";
}

// A real-world stat sample without its two header lines.
QByteArray fixtureLine(const QString& name) {
    // Takes the third line and puts back the newline that split() removed. A file that is missing
    // or has too few lines gives an empty array, which the callers see as a failed check and not
    // as a crash.
    QFile f(QStringLiteral(TESSAL_REAL_WORLD_FIXTURES "/procstat/") + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    return lines.size() > 2 ? lines[2] + '\n' : QByteArray();
}

// Passes the length explicitly, so the byte count and not a terminating NUL sets the end of the
// text.
std::optional<ProcProcessTable::StatLine> parse(const QByteArray& text) {
    return ProcProcessTable::parseStatLine(text.constData(), static_cast<std::size_t>(text.size()));
}

// sysconf() returns -1 on failure. The fallback keeps the result above zero, as one test divides
// by it.
quint64 ticksPerSecond() {
    const long tck = ::sysconf(_SC_CLK_TCK);
    return tck > 0 ? static_cast<quint64>(tck) : 100;
}

// Fake trees are owned by whoever runs the test; these uids stand for "us" and someone else.
constexpr quint32 kUs = 1000;
constexpr quint32 kOther = 1001;

} // namespace

// Qt Test runs each private slot as a test, except that a slot with the suffix _data first fills a
// table for the test of the same name, which then runs once per row. Each test that needs a tree
// makes its own temporary folder, so no state passes from one test to the next.
class TestProcProcessTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The casts in the rows matter: a value streamed into a row must have exactly the type its
    // column was added with, and a bare 1 would be an int.
    void statLineFields_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<qint64>("ppid");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<quint64>("utime");
        QTest::addColumn<quint64>("stime");
        QTest::addColumn<quint64>("start");

        // Posted by users; the expected values are the ones the fixture README gives.
        QTest::newRow("real: space in name, 15-char cut, indented")
            << fixtureLine(QStringLiteral("plex-media-serv-space-in-comm.txt"))
            << QByteArray("Plex Media Serv") << qint64(1) << quint64(1077952768) << quint64(257)
            << quint64(95) << quint64(1353);
        // The name itself holds a ')', so it has to end at the last one in the line. Stopping at
        // the first would give "sleep (2" and leave " .sh)" to be read as the state.
        QTest::newRow("real: nested parentheses")
            << fixtureLine(QStringLiteral("sleep-paren-2-paren-sh-nested-parens.txt"))
            << QByteArray("sleep (2) .sh") << qint64(75750) << quint64(4194304) << quint64(0) << quint64(0)
            << quint64(18366278);

        // Names chosen to fool a parser that splits on spaces or stops at the first ')'.
        QTest::newRow("fake fields inside the name")
            << statLine(10, ") R 2 2 2 0 -1 2097152", 1, 64, 5, 6, 77) << QByteArray(") R 2 2 2 0 -1 2097152")
            << qint64(1) << quint64(64) << quint64(5) << quint64(6) << quint64(77);
        // A name may hold a newline, so the text cannot be cut at the first one before the name is
        // found.
        QTest::newRow("newline in the name")
            << statLine(11, "two\nlines", 3, 0, 1, 2, 3) << QByteArray("two\nlines") << qint64(3)
            << quint64(0) << quint64(1) << quint64(2) << quint64(3);
        QTest::newRow("quotes and markup")
            << statLine(12, "\"<b>x</b>\" 'y' &amp;", 1, 0, 9, 9, 9) << QByteArray("\"<b>x</b>\" 'y' &amp;")
            << qint64(1) << quint64(0) << quint64(9) << quint64(9) << quint64(9);
        // An empty name is still a valid line; it is name() that later turns it into "no name".
        QTest::newRow("empty name") << statLine(13, "", 1, 0, 1, 1, 1) << QByteArray() << qint64(1)
                                    << quint64(0) << quint64(1) << quint64(1) << quint64(1);
        // The last digit of 99 is the last byte of the buffer, so the end of the text must end a
        // number just as a space does.
        QTest::newRow("no newline at the end, ends at the start time")
            << QByteArray("14 (a) S 1 1 1 0 -1 0 0 0 0 0 7 8 0 0 20 0 1 0 99") << QByteArray("a") << qint64(1)
            << quint64(0) << quint64(7) << quint64(8) << quint64(99);
        // The user time is exactly the largest 64-bit value and fits; the system time and start
        // time are larger and are held at that maximum. Too large a figure is therefore not an
        // error, unlike one with letters in it.
        QTest::newRow("numbers beyond 64 bits saturate")
            << QByteArray("15 (big) S 1 1 1 0 -1 0 10 0 0 0 18446744073709551615 99999999999999999999999 0 0 "
                          "20 0 1 0 123456789012345678901234567890 1 1\n")
            << QByteArray("big") << qint64(1) << quint64(0) << kU64Max << kU64Max << kU64Max;
    }
    void statLineFields() {
        QFETCH(QByteArray, text);
        // Tells an absent fixture apart from a line the parser refused.
        QVERIFY2(!text.isEmpty(), "fixture missing");
        const auto line = parse(text);
        // Leaves the test on failure, so the optional is not dereferenced when empty.
        QVERIFY(line);
        // QTEST compares with the current row's value in the named column, so no QFETCH is needed
        // for the expected fields.
        QTEST(line->comm, "comm");
        QTEST(line->ppid, "ppid");
        QTEST(line->flags, "flags");
        QTEST(line->utime, "utime");
        QTEST(line->stime, "stime");
        QTEST(line->startTime, "start");
        // State has no column because the rows all describe a sleeping process.
        QCOMPARE(line->state, 'S');
    }

    // Each row breaks one thing in an otherwise usable line, so a row that starts to parse points
    // at the check that was lost.
    void malformedStatLinesAreRejected_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no parentheses") << QByteArray("1 init S 0 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5\n");
        QTest::newRow("no closing parenthesis")
            << QByteArray("1 (init S 0 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5\n");
        // Both parentheses are there, but the last ')' lies before the '('. A name length taken
        // from the two positions without comparing them would be negative.
        QTest::newRow("closing before opening")
            << QByteArray("1 )init( S 0 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5");
        // Eighteen figures follow the state and the start time would be the nineteenth. With one
        // more figure the line would be accepted.
        QTest::newRow("cut before the start time")
            << QByteArray("1 (init) S 0 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0");
        QTest::newRow("cut after the name") << QByteArray("1 (init)");
        QTest::newRow("letters in the user time")
            << QByteArray("1 (x) S 0 1 1 0 -1 0 0 0 0 0 12a 1 0 0 20 0 1 0 5\n");
        // A minus sign is refused in the times, while the -1 earlier in the same line is an
        // ordinary value for its field and must pass.
        QTest::newRow("negative user time")
            << QByteArray("1 (x) S 0 1 1 0 -1 0 0 0 0 0 -5 1 0 0 20 0 1 0 5\n");
        // The bad figure sits in a field that is not returned. The whole line is still refused,
        // since text that is wrong there gives no reason to believe the fields after it.
        QTest::newRow("letters in an unused field")
            << QByteArray("1 (x) S 0 1 1 0 -1 0 0 zz 0 0 1 1 0 0 20 0 1 0 5\n");
        // The state must be a single character followed by a space; taking just the first 'S'
        // would hide a damaged line.
        QTest::newRow("two-letter state") << QByteArray("1 (x) SS 0 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5\n");
    }
    void malformedStatLinesAreRejected() {
        QFETCH(QByteArray, text);
        QVERIFY(!parse(text));
    }

    // Rows use a null QString, not an empty one, for "no name", because the test reads the
    // expected presence from isNull().
    void namesAreDecoded_data() {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QString>("name"); // null: no name
        QTest::newRow("plain") << QByteArray("firefox") << QStringLiteral("firefox");
        QTest::newRow("UTF-8") << QByteArray("M\xc3\xbcller") << QStringLiteral("M\u00fcller");
        // The literal is split after \xff because a hex escape takes in as many hex digits as
        // follow, and the 'b' of "byte" is one.
        QTest::newRow("invalid byte replaced") << QByteArray("bad\xff"
                                                             "byte")
                                               << QStringLiteral("bad\ufffdbyte");
        // The kernel keeps 15 bytes, which can split a character: "Grüße-Dienst-ä" is 16 bytes.
        QTest::newRow("character cut at 15 bytes") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                                 "e-Dienst-\xc3")
                                                   << QStringLiteral("Gr\u00fc\u00dfe-Dienst-\ufffd");
        // The size of 7 counts three letters, the NUL and three more letters. Without it the array
        // would end at the NUL and the row would not test the cut.
        QTest::newRow("up to the first NUL") << QByteArray("abc\0def", 7) << QStringLiteral("abc");
        QTest::newRow("empty") << QByteArray() << QString();
        // Nothing is left before the NUL, which counts as no name and not as an empty one.
        QTest::newRow("NUL first") << QByteArray("\0x", 2) << QString();
    }
    void namesAreDecoded() {
        QFETCH(QByteArray, comm);
        QFETCH(QString, name);
        const auto decoded = ProcProcessTable::decodeName(comm);
        // Presence is compared first, so a missing name and an unexpected one both fail here,
        // before the value is looked at.
        QCOMPARE(decoded.has_value(), !name.isNull());
        if (decoded) QCOMPARE(*decoded, name);
    }

    void ticksBecomeNanoseconds_data() {
        QTest::addColumn<quint64>("ticks");
        QTest::addColumn<quint64>("hz");
        QTest::addColumn<quint64>("nanos");
        QTest::newRow("zero") << quint64(0) << quint64(100) << quint64(0);
        // At 100 ticks a second a tick is 10,000,000 ns, so 352 ticks are 3.52 s.
        QTest::newRow("real sample 257 + 95 ticks") << quint64(352) << quint64(100) << quint64(3'520'000'000);
        // 3 / 1024 s is 2,929,687.5 ns, and the half is dropped. Working out whole nanoseconds per
        // tick first would give 976,562 * 3 = 2,929,686, one too few.
        QTest::newRow("tick rate that does not divide a second")
            << quint64(3) << quint64(1024) << quint64(2'929'687);
        // 1,844,674,407,370 ticks is the most that fits at 100 Hz. Multiplying the ticks by a
        // billion before dividing would overflow 64 bits here although the result does not.
        QTest::newRow("largest exact")
            << kU64Max / 10'000'000 << quint64(100) << kU64Max / 10'000'000 * 10'000'000;
        QTest::newRow("saturates") << kU64Max << quint64(100) << kU64Max;
        // A rate of zero gives zero time instead of a division by zero.
        QTest::newRow("no tick rate") << quint64(5) << quint64(0) << quint64(0);
    }
    void ticksBecomeNanoseconds() {
        QFETCH(quint64, ticks);
        QFETCH(quint64, hz);
        QTEST(ProcProcessTable::ticksToNanos(ticks, hz), "nanos");
    }

    // The uid column is a qint64 so that -1 can mean "none" without clashing with a 32-bit uid.
    void statusUid_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("uid"); // -1: none
        // Only the second figure differs from the others, so reading any other column would show
        // up as 1000.
        QTest::newRow("effective is the second")
            << QByteArray(
                   "Name:\tssh-agent\nUmask:\t0077\nState:\tS (sleeping)\nUid:\t1000\t1001\t1000\t1000\n"
                   "Gid:\t1000\t1000\t1000\t1000\n")
            << qint64(1001);
        // Uid 0 is a real answer and must stay distinct from no answer.
        QTest::newRow("last line without newline") << QByteArray("Name:\tx\nUid:\t0\t0\t0\t0") << qint64(0);
        QTest::newRow("no Uid line") << QByteArray("Name:\tx\nGid:\t5\t5\t5\t5\n") << qint64(-1);
        // The one figure is the real uid; it is not used in place of the effective one.
        QTest::newRow("only one figure") << QByteArray("Uid:\t1000\n") << qint64(-1);
        // 4294967296 is 2^32. Cut down to 32 bits it would become 0, and the process would be
        // shown as root's.
        QTest::newRow("beyond 32 bits") << QByteArray("Uid:\t1\t4294967296\t1\t1\n") << qint64(-1);
    }
    void statusUid() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, uid);
        const auto got =
            ProcProcessTable::parseStatusUid(text.constData(), static_cast<std::size_t>(text.size()));
        QCOMPARE(got ? qint64(*got) : qint64(-1), uid);
    }

    void listsCanonicalPidFolders() {
        QTemporaryDir dir;
        const QString root = dir.path();
        // 2147483647 is the largest qint32 and the last pid accepted; 2147483648 is one past it.
        // "0123" is refused because the number 123 would lead back to a different folder name, and
        // 0 is not a pid of a listed process.
        for (const char* name : {"1", "42", "2147483647", "0123", "0", "2147483648", "abc", "12a"})
            QVERIFY(QDir(root).mkdir(QString::fromLatin1(name)));
        // A numeric name alone is not enough: the entry has to be a folder.
        QVERIFY(writeFile(root + "/99", "not a folder"));
        QVERIFY(QFile::link(root + "/42", root + "/self"));
        QVERIFY(QFile::link(root + "/42", root + "/77")); // a numeric link is not a process folder
        ProcProcessTable table(root);
        QList<qint32> pids = table.listPids();
        // The order of a folder listing is not fixed, so the test sorts before comparing.
        std::sort(pids.begin(), pids.end());
        QCOMPARE(pids, QList<qint32>({1, 42, 2147483647}));
    }

    void readsTaskInfoNameAndPath() {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(
            writeFile(root + "/1591/stat", fixtureLine(QStringLiteral("plex-media-serv-space-in-comm.txt"))));
        // The target need not exist on the test machine: path() gives back what the link says, as
        // the checks below show.
        QVERIFY(
            QFile::link(QStringLiteral("/usr/lib/plexmediaserver/Plex Media Server"), root + "/1591/exe"));
        // The name is 13 bytes long, below the kernel's limit, so it is kept and not looked for in
        // the link. It also holds an invalid byte and text that looks like the fields after a
        // name.
        QVERIFY(writeFile(root + "/20/stat", statLine(20, "odd\xff"
                                                          "name) S 1")));
        QVERIFY(QFile::link(QString::fromUtf8("/opt/caf\xc3\xa9/bin"), root + "/20/exe"));

        ProcProcessTable table(root);
        const auto info = table.taskInfo(1591);
        QVERIFY(info);
        // In a fake tree the CPU time comes from stat, user plus system, converted at this
        // machine's tick rate: 3.52 s at 100 Hz.
        QCOMPARE(info->cpuNanos, ProcProcessTable::ticksToNanos(257 + 95, ticksPerSecond()));
        QCOMPARE(info->startTime, quint64(1353));
        QCOMPARE(info->uid, static_cast<quint32>(::geteuid())); // the tree's owner
        QVERIFY(!info->isKernelThread);
        // The kernel cut the name at 15 bytes; the executable's file name has all of it.
        QCOMPARE(table.name(1591), std::optional<QString>(QStringLiteral("Plex Media Server")));
        QCOMPARE(table.path(1591),
                 std::optional<QString>(QStringLiteral("/usr/lib/plexmediaserver/Plex Media Server")));
        QCOMPARE(table.name(20), std::optional<QString>(QStringLiteral("odd\ufffdname) S 1")));
        QCOMPARE(table.path(20), std::optional<QString>(QStringLiteral("/opt/caf\u00e9/bin")));
    }

    // A name of 15 bytes may have been cut by the kernel. The executable's file name is tried
    // first and then the arguments in cmdline, each without its folder; the first that begins with
    // the cut name replaces it. If none does, the cut name stays.
    void cutNamesAreTakenWhole_data() {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QString>("exe");        // empty: no link
        QTest::addColumn<QByteArray>("cmdline"); // empty: no file
        QTest::addColumn<QString>("name");
        const QByteArray cc = "gnome-control-c";
        // The explicit sizes keep the NULs that separate arguments in cmdline: here 20 letters and
        // the final NUL make 21.
        QTest::newRow("from the executable")
            << cc << "/usr/bin/gnome-control-center" << QByteArray("gnome-control-center\0", 21)
            << "gnome-control-center";
        // The kernel adds " (deleted)" to the link once the file is unlinked. That suffix must not
        // become part of the name.
        QTest::newRow("executable deleted by an upgrade")
            << cc << "/usr/bin/gnome-control-center (deleted)" << QByteArray() << "gnome-control-center";
        // Neither python3.11 nor python3 begins with "networkd-dispat", so the search goes on to
        // the script's path in the next argument.
        QTest::newRow("script: the interpreter's argument")
            << QByteArray("networkd-dispat") << "/usr/bin/python3.11"
            << QByteArray("/usr/bin/python3\0/usr/bin/networkd-dispatcher\0", 46) << "networkd-dispatcher";
        // Both the executable and argv[0] continue the name, and their endings differ, so the row
        // fixes which one wins.
        QTest::newRow("the executable comes first")
            << QByteArray("tracker-miner-f") << "/usr/libexec/tracker-miner-fs-3.bin"
            << QByteArray("tracker-miner-fs-3\0--initial-sleep=5\0", 37) << "tracker-miner-fs-3.bin";
        QTest::newRow("started through a link: argv[0] without a folder")
            << cc << "/usr/lib/x86_64-linux-gnu/gcc-real"
            << QByteArray("gnome-control-center\0--verbose\0", 31) << "gnome-control-center";
        // The script is the third argument here, so the search cannot stop after the second; "-Es"
        // does not match and is passed over.
        QTest::newRow("script after a shebang option")
            << QByteArray("unattended-upgr") << "/usr/bin/python3.11"
            << QByteArray("/usr/bin/python3\0-Es\0/usr/bin/unattended-upgrade-shutdown\0", 58)
            << "unattended-upgrade-shutdown";
        // The end of the file ends the last argument even without a NUL.
        QTest::newRow("argv[0] without a NUL")
            << cc << QString() << QByteArray("/usr/bin/gnome-control-center") << "gnome-control-center";
        // The name is 15 bytes long, but the process chose it itself and it matches neither
        // source. Taking the executable's name regardless would lose it.
        QTest::newRow("neither continues the name")
            << QByteArray("Isolated Web Co") << "/usr/lib/firefox-esr/firefox-esr"
            << QByteArray("/usr/lib/firefox-esr/firefox-esr\0-contentproc\0", 46) << "Isolated Web Co";
        QTest::newRow("nothing to read") << cc << QString() << QByteArray() << "gnome-control-c";
        // Fifteen bytes do not prove a cut; the executable's name is the same and nothing changes.
        QTest::newRow("exactly 15 and whole") << QByteArray("update-notifier") << "/usr/bin/update-notifier"
                                              << QByteArray() << "update-notifier";
        // Shorter names were not cut, so nothing else is read for them.
        QTest::newRow("14 bytes: kept")
            << QByteArray("gnome-shell-ca") << "/usr/bin/gnome-shell-calendar-server" << QByteArray()
            << "gnome-shell-ca";
        // The limit counts bytes, and applies to the name that was found, not only to the
        // kernel's. The 300-letter target works because it is just the text of a link, not a file
        // that is created.
        QTest::newRow("cut to 255 bytes")
            << QByteArray("xxxxxxxxxxxxxxx") << "/opt/" + QString(300, QLatin1Char('x')) << QByteArray()
            << QString(255, QLatin1Char('x'));
        // 254 ASCII bytes, then a two-byte character that would end at byte 256.
        QTest::newRow("cut between characters")
            << QByteArray("xxxxxxxxxxxxxxx") << "/opt/" + QString(254, QLatin1Char('x')) + QChar(0xe9) + "z"
            << QByteArray() << QString(254, QLatin1Char('x'));
    }
    void cutNamesAreTakenWhole() {
        QFETCH(QByteArray, comm);
        QFETCH(QString, exe);
        QFETCH(QByteArray, cmdline);
        QTemporaryDir dir;
        const QString root = dir.path();
        // The cut name goes through stat as it would for a real process, so this also covers the
        // way from the parsed line to name().
        QVERIFY(writeFile(root + "/40/stat", statLine(40, comm)));
        if (!exe.isEmpty()) QVERIFY(QFile::link(exe, root + "/40/exe"));
        if (!cmdline.isEmpty()) QVERIFY(writeFile(root + "/40/cmdline", cmdline));
        ProcProcessTable table(root);
        // A missing name becomes a null string, which no row expects, so it fails as a mismatch.
        QTEST(table.name(40).value_or(QString()), "name");
    }

    void missingAndVanishedProcessesGiveNothing() {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(QDir(root).mkdir(QStringLiteral("30")));                    // exited between listing and read
        QVERIFY(writeFile(root + "/31/stat", QByteArray()));                // empty read
        QVERIFY(writeFile(root + "/32/stat", "32 (cut) S 1 1 1 0 -1 0 0")); // short read
        QVERIFY(writeFile(root + "/33/stat", statLine(33, "")));            // empty name
        ProcProcessTable table(root);
        // 404 was never created, and 0 and -1 are not pids of processes; they must give nothing,
        // just like the folders whose stat is absent, empty or cut short.
        for (qint32 pid : {30, 31, 32, 404, 0, -1}) {
            QVERIFY2(!table.taskInfo(pid), qPrintable(QString::number(pid)));
            QVERIFY(!table.name(pid));
            QVERIFY(!table.path(pid));
        }
        // The empty name affects name() alone: the figures in the same line are still good.
        QVERIFY(table.taskInfo(33));
        QVERIFY(!table.name(33)); // the sampler shows "pid 33" then
        QVERIFY(!table.path(33)); // no exe link: a kernel thread or no permission

        // A root that does not exist gives an empty list, not an error the caller has to handle.
        ProcProcessTable gone(root + "/no-such-root");
        QVERIFY(gone.listPids().isEmpty());
        QVERIFY(!gone.taskInfo(33));
    }

    void kernelThreadsAreMarked_data() {
        QTest::addColumn<qint32>("pid");
        QTest::addColumn<qint64>("ppid");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<bool>("kernel");
        // Each of the three kernel rows leaves just one sign: here the 0x00200000 bit in the
        // flags, then a parent of 2, then pid 2 itself. Dropping any of the three checks fails its
        // own row.
        QTest::newRow("kthread flag") << 500 << qint64(0) << quint64(0x00208040) << true;
        QTest::newRow("child of kthreadd") << 501 << qint64(2) << quint64(0) << true;
        QTest::newRow("kthreadd itself") << 2 << qint64(0) << quint64(0) << true;
        // 0x00400100 has bits set, but not the kernel thread bit, so testing for non-zero flags
        // would be wrong.
        QTest::newRow("user process") << 502 << qint64(1) << quint64(0x00400100) << false;
    }
    void kernelThreadsAreMarked() {
        QFETCH(qint32, pid);
        QFETCH(qint64, ppid);
        QFETCH(quint64, flags);
        QTemporaryDir dir;
        // The name looks like a kernel worker's in all rows, the user process included, so a check
        // by name would fail the last one.
        QVERIFY(writeFile(dir.path() + "/" + QString::number(pid) + "/stat",
                          statLine(pid, "kworker/0:1", ppid, flags)));
        ProcProcessTable table(dir.path());
        const auto info = table.taskInfo(pid);
        QVERIFY(info);
        QTEST(info->isKernelThread, "kernel");
    }

    // The folder's owner normally settles the uid. The status file has a say only when the folder
    // is root's and the table does not itself run as root; if it cannot be read then, the answer
    // stays 0.
    void ownerDecidesTheUser_data() {
        QTest::addColumn<quint32>("ownUid");
        QTest::addColumn<quint32>("owner");
        QTest::addColumn<QByteArray>("status"); // empty: no status file
        QTest::addColumn<qint64>("uid");        // -1: no task info
        QTest::newRow("ours") << kUs << kUs << QByteArray() << qint64(kUs);
        // Status says 1000 on purpose, against the owner's 1001, so the row fails if status is
        // consulted here.
        QTest::newRow("another user's")
            << kUs << kOther << QByteArray("Uid:\t1000\t1000\t1000\t1000\n") << qint64(kOther);
        // A non-dumpable process's folder belongs to root; status holds who it really runs as.
        QTest::newRow("ours, not dumpable")
            << kUs << 0u << QByteArray("Uid:\t1000\t1000\t1000\t1000\n") << qint64(kUs);
        QTest::newRow("root's") << kUs << 0u << QByteArray("Uid:\t0\t0\t0\t0\n") << qint64(0);
        QTest::newRow("root-owned, status unreadable") << kUs << 0u << QByteArray() << qint64(0);
        QTest::newRow("we are root: owner trusted")
            << 0u << 0u << QByteArray("Uid:\t1000\t1000\t1000\t1000\n") << qint64(0);
    }
    void ownerDecidesTheUser() {
        QFETCH(quint32, ownUid);
        QFETCH(quint32, owner);
        QFETCH(QByteArray, status);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.path() + "/77/stat", statLine(77, "agent")));
        if (!status.isEmpty()) QVERIFY(writeFile(dir.path() + "/77/status", status));
        ProcProcessTable::Options options;
        options.ownUid = ownUid;
        // Stands in for the owner of the folder, which in a temporary tree would be whoever runs
        // the test.
        options.ownerOf = [owner](qint32) { return std::optional<quint32>(owner); };
        ProcProcessTable table(dir.path(), options);
        QCOMPARE(table.ownUid(), ownUid);
        const auto info = table.taskInfo(77);
        QVERIFY(info);
        QTEST(qint64(info->uid), "uid");
    }

    // The stat line is valid, yet without an owner there is no task info at all. Filling in some
    // default uid would credit the process to the wrong user.
    void unknownOwnerGivesNothing() {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.path() + "/77/stat", statLine(77, "agent")));
        ProcProcessTable::Options options;
        options.ownerOf = [](qint32) { return std::optional<quint32>(); };
        ProcProcessTable table(dir.path(), options);
        QVERIFY(!table.taskInfo(77));
    }

    // What a listed process is (owner, kernel thread, start time) is read once; another user's
    // process and a kernel thread are not read again while their /proc entry stays, the user's own
    // have their times read on every pass, and an entry made anew is a new process.
    void aProcessIsKnownOncePerEntry() {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(writeFile(root + "/10/stat", statLine(10, "mine", 1, 4194304, 100, 20, 500)));
        QVERIFY(writeFile(root + "/11/stat", statLine(11, "theirs", 1, 4194304, 300, 0, 510)));
        QVERIFY(writeFile(root + "/12/stat", statLine(12, "kworker/1:0", 2, 0x00208040, 7, 0, 20)));
        // Records the pids whose owner was looked up, which is how the test sees whether a process
        // was read afresh. Both containers are captured by reference, so later changes to them
        // reach the table's callback.
        QList<qint32> asked;
        QHash<qint32, quint32> owners{{10, kUs}, {11, kOther}, {12, 0}};
        ProcProcessTable::Options options;
        options.ownUid = kUs;
        options.ownerOf = [&asked, &owners](qint32 pid) {
            asked << pid;
            return std::optional<quint32>(owners.value(pid));
        };
        ProcProcessTable table(root, options);
        // Lists first and then reads, as one sampling pass. The pids are sorted, so index 0, 1 and
        // 2 of the result are pids 10, 11 and 12.
        auto pass = [&table] {
            QList<qint32> pids = table.listPids();
            std::sort(pids.begin(), pids.end());
            QList<std::optional<TaskInfo>> infos;
            for (qint32 pid : pids)
                infos << table.taskInfo(pid);
            return infos;
        };
        QCOMPARE(pass().size(), 3);
        std::sort(asked.begin(), asked.end());
        // A pid asked about twice in the first pass would appear twice here.
        QCOMPARE(asked, QList<qint32>({10, 11, 12}));

        // Their stat files gone or changed: the others are what they were, ours moved on.
        asked.clear();
        // Only the file goes; folder 11 remains, so it is still the same entry.
        QVERIFY(QFile::remove(root + "/11/stat"));
        QVERIFY(writeFile(root + "/12/stat", "garbage"));
        // The start time stays at 500, which makes this the same process with more CPU time: 150 +
        // 30 = 180 ticks instead of 120.
        QVERIFY(writeFile(root + "/10/stat", statLine(10, "mine", 1, 4194304, 150, 30, 500)));
        const auto second = pass();
        // No owner was looked up in the second pass, not even for pid 10, whose times were read
        // again.
        QCOMPARE(asked, QList<qint32>());
        QCOMPARE(second[0]->cpuNanos, ProcProcessTable::ticksToNanos(180, ticksPerSecond()));
        QCOMPARE(second[1]->uid, kOther);
        // Still the 300 ticks of the first pass, though the stat file is gone.
        QCOMPARE(second[1]->cpuNanos, ProcProcessTable::ticksToNanos(300, ticksPerSecond()));
        QVERIFY(second[2]->isKernelThread);

        // Pid 11 exits and a process of ours gets the pid: a new entry (the old one is kept aside
        // meanwhile, so the new folder cannot get its inode number), read afresh.
        QVERIFY(QDir(root).rename(QStringLiteral("11"), QStringLiteral("exited")));
        QVERIFY(writeFile(root + "/11/stat", statLine(11, "newer", 1, 4194304, 5, 0, 900)));
        owners[11] = kUs;
        asked.clear();
        const auto third = pass();
        QVERIFY(QDir(root + "/exited").removeRecursively());
        // Only the replaced entry is asked about; 10 and 12 keep what was known of them.
        QCOMPARE(asked, QList<qint32>({11}));
        QCOMPARE(third[1]->uid, kUs);
        QCOMPARE(third[1]->startTime, quint64(900));
        // Our own process restarted in the same entry (a new start time): asked again.
        asked.clear();
        // The folder is the same as before, so the start time, 950 after 500, is the only sign of
        // a new process.
        QVERIFY(writeFile(root + "/10/stat", statLine(10, "mine", 1, 4194304, 1, 0, 950)));
        const auto fourth = pass();
        QCOMPARE(asked, QList<qint32>({10}));
        QCOMPARE(fourth[0]->startTime, quint64(950));
        // A pid asked for without a listing is read as it stands.
        ProcProcessTable unlisted(root, options);
        asked.clear();
        // This table shares the callback but has made no listing, so it knows nothing about pid 10
        // and has to ask.
        QVERIFY(unlisted.taskInfo(10));
        QCOMPARE(asked, QList<qint32>({10}));
    }

    // On the live /proc the user's processes' CPU times come from their CPU clocks: in
    // nanoseconds, the same total that stat gives in ticks.
    void liveCpuTimesComeFromTheProcessClock() {
        if (!QFileInfo::exists(QStringLiteral("/proc/self/stat"))) QSKIP("no /proc");
        ProcProcessTable clocks;
        QVERIFY(clocks.readsCpuClocks());
        ProcProcessTable::Options statOnly;
        // Makes this second table take its times from stat even on the live /proc, to compare the
        // two sources.
        statOnly.cpuClocks = false;
        ProcProcessTable ticks(QStringLiteral("/proc"), statOnly);
        QVERIFY(!ticks.readsCpuClocks());
        const qint32 self = static_cast<qint32>(::getpid());
        QVERIFY(clocks.listPids().contains(self));
        const auto before = clocks.taskInfo(self);
        QVERIFY(before);
        // Taken after the first reading, so all CPU time counted from here on lies inside the
        // difference between the two readings.
        timespec t0{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
        // volatile keeps the compiler from dropping a loop whose result is not used.
        volatile double sink = 0;
        for (;;) {
            for (int i = 0; i < 100000; ++i)
                sink = sink + std::sqrt(static_cast<double>(i));
            timespec t{};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            // Waits for 50 ms of CPU time, not of wall time, so a busy machine does not end the
            // loop early. The nanosecond part may be negative across a second: from 1.9 s to 2.0 s
            // it is 1e9 - 9e8 = 1e8.
            if ((t.tv_sec - t0.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec - t0.tv_nsec) > 50e6) break;
        }
        QVERIFY(clocks.listPids().contains(self));
        const auto after = clocks.taskInfo(self);
        const auto fromStat = ticks.taskInfo(self);
        timespec t1{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
        QVERIFY(after && fromStat);
        QCOMPARE(after->startTime, before->startTime);
        const double used = static_cast<double>(after->cpuNanos - before->cpuNanos);
        QVERIFY2(used >= 50e6, qPrintable(QString::number(used)));
        const double own = static_cast<double>(t1.tv_sec) * 1e9 + static_cast<double>(t1.tv_nsec);
        // The process's own clock was read last, so the table's figure cannot be above it unless
        // it counts something else.
        QVERIFY(static_cast<double>(after->cpuNanos) <= own);
        // stat rounds each of user and system time down to a tick.
        const double tickNanos = 1e9 / static_cast<double>(ticksPerSecond());
        // Two figures rounded down can leave stat almost two ticks behind, and the third tick is
        // slack. The lower bound allows for stat being read slightly later. At 100 Hz the
        // difference may lie between -10 and 30 ms.
        const double apart = static_cast<double>(after->cpuNanos) - static_cast<double>(fromStat->cpuNanos);
        QVERIFY2(apart > -tickNanos && apart < 3 * tickNanos, qPrintable(QString::number(apart)));

        // A process that is gone has no CPU time.
        const pid_t child = ::fork();
        // _exit() ends the child without running the exit handlers and flushing the output buffers
        // it inherited from the test.
        if (child == 0) ::_exit(0);
        QVERIFY(child > 0);
        ::waitpid(child, nullptr, 0);
        // The child has been waited for by now. Before that it would be a zombie, which still has
        // its entry in /proc.
        QVERIFY(!clocks.taskInfo(child));
    }

    void readsThisProcessFromTheRealProc() {
        if (!QFileInfo::exists(QStringLiteral("/proc/self/stat"))) QSKIP("no /proc");
        ProcProcessTable table;
        const qint32 self = static_cast<qint32>(::getpid());
        QCOMPARE(table.ownPid(), self);
        QCOMPARE(table.ownUid(), static_cast<quint32>(::geteuid()));
        QVERIFY(table.listPids().contains(self));
        const auto info = table.taskInfo(self);
        QVERIFY(info);
        QCOMPARE(info->uid, static_cast<quint32>(::geteuid()));
        QVERIFY(!info->isKernelThread);
        QVERIFY(info->startTime > 0);
        // Links are resolved because the kernel's exe link names the file actually run, not the
        // link it was started through.
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        // For a test binary with a name longer than 15 bytes this holds only because the cut name
        // is completed from the executable.
        QCOMPARE(table.name(self), std::optional<QString>(QFileInfo(exe).fileName()));
        QCOMPARE(table.path(self), std::optional<QString>(exe));
    }
};

// Provides main() with a QCoreApplication, which applicationFilePath() needs, and without a
// display. The moc include below it is needed because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestProcProcessTable)
#include "tst_procprocesstable.moc"
