/*
 * Feeds hand-built log content to the last-hour drain analysis and to the reader that fetches the
 * end of a log file, then checks the numbers and sentences that come back. Small builders turn an
 * age in seconds into a stamped JSON record, and joined() turns records into file content. The
 * analysis tests pass that content through analyse(), which puts it in a temporary file and asks a
 * DrainLog whose clock stands at kNow. The tail tests call readDrainLogTail themselves and hand
 * its bytes to analyseDrainLog, so reading and judging can be checked apart.
 */
#include "FakeClock.h"
#include "base/Queue.h"
#include "history/DrainLog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace tessal;

namespace {

constexpr double kNow = 1'790'000'000; // 2026-09-21T14:13:20Z

using Lines = QList<QByteArray>;

// Compact output holds no raw line break, and a newline inside a string is escaped, so one record
// is one physical line of the file.
QByteArray line(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString at(double age) {
    return formatRecordTime(kNow - age);
}

// Records stamped age seconds before kNow (a negative age is in the future).
QByteArray power(double age, QJsonValue level, const QString& top = {}, QJsonValue topScore = 0) {
    // level and topScore come in as QJsonValue so that a row can store a fraction, text or an
    // out-of-range number where a whole number is expected.
    return line({{"t", at(age)},
                 {"kind", "power"},
                 {"level", level},
                 {"packageW", 6.5},
                 {"chargeW", -9.1},
                 {"charging", false},
                 {"top", top},
                 {"topScore", topScore}});
}

// cpu is the same in all these records because the expected shares follow from score alone.
QByteArray proc(double age, const QString& name, QJsonValue score) {
    return line({{"t", at(age)}, {"kind", "proc"}, {"name", name}, {"score", score}, {"cpu", 12.0}});
}

QByteArray eventRecord(double age, const QString& name) {
    return line({{"t", at(age)}, {"kind", "event"}, {"name", name}});
}

// The last record gets its newline too, so a row that needs a torn ending appends the extra bytes
// after this result.
QByteArray joined(const Lines& lines) {
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + "\n";
    return out;
}

// A failed check leaves only this helper, not the test that called it, though the test is still
// marked as failed. The file is closed on return, so the bytes are on disk before a log opens it.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The analysis as the app runs it: through a log over the file, with the clock at kNow.
DrainLog::WhyDrain analyse(const QByteArray& content) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drain.jsonl"));
    writeAll(path, content);
    test::FakeClock clock{1000.0, kNow};
    // Nothing is recorded through this log, so its hand-run queue needs no drain before the
    // question is asked.
    DrainLog log(path, clock, 14, std::make_shared<ManualExecutor>());
    return log.whyLastHour();
}

// Keeps the order of the culprits, so comparing the result checks the ranking as well as the
// names.
QStringList names(const DrainLog::WhyDrain& why) {
    QStringList out;
    for (const auto& c : why.culprits)
        out << c.name;
    return out;
}

// The summary for a drop of 0 with no process logged. Event notes are appended to it, which is why
// the event rows build on this text.
const QString kSteadyNoCulprit =
    QStringLiteral("Battery held steady over the last hour (or you were charging).");

} // namespace

// A slot ending in _data fills a table for the slot of the same name, which Qt Test then runs once
// per row. QFETCH finds a column by its name and type, so both slots must agree on them.
class TestDrainAnalysis : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutReadableFile_data() {
        QTest::addColumn<bool>("asFolder");
        QTest::newRow("no file") << false;
        QTest::newRow("a folder in its place") << true;
    }

    // A path that cannot be read as a file gives a different summary from a readable file without
    // usable records, which emptyOrUnusableFile covers.
    void withoutReadableFile() {
        QFETCH(bool, asFolder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drain.jsonl"));
        if (asFolder) QVERIFY(QDir().mkpath(path));
        test::FakeClock clock{1000.0, kNow};
        DrainLog log(path, clock, 14, std::make_shared<ManualExecutor>());
        const auto why = log.whyLastHour();
        QCOMPARE(why.dropPercent, 0);
        QCOMPARE(why.windowLabel, QStringLiteral("last hour"));
        QVERIFY(why.culprits.isEmpty());
        QCOMPARE(
            why.summary,
            QStringLiteral("Not enough local history yet \u2014 leave Tessal running while on battery."));
    }

    void emptyOrUnusableFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank lines") << QByteArray("\n\n\n");
        // Four lines, four reasons to skip: not JSON, an array instead of an object, a record
        // without a time, and bytes that are not UTF-8.
        QTest::newRow("nothing usable")
            << QByteArray("junk\n[1]\n{\"kind\":\"power\",\"level\":80}\n\xff\xfe\n");
        // Both samples lie beyond 3600 seconds, so the fall from 90 to 80 must not show up as a
        // drop of 10.
        QTest::newRow("only old records") << joined({power(4000, 90), power(3601, 80)});
    }

    void emptyOrUnusableFile() {
        QFETCH(QByteArray, content);
        const auto why = analyse(content);
        QCOMPARE(why.dropPercent, 0);
        QCOMPARE(why.windowLabel, QStringLiteral("last hour"));
        QVERIFY(why.culprits.isEmpty());
        QCOMPARE(why.summary, kSteadyNoCulprit);
    }

    // The drop is the earliest level in the window minus the latest, and 0 when the level rose.
    // Readings in between do not matter: 80, 77, 75 gives 80 - 75 = 5.
    void drop_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("drop");
        QTest::newRow("80 77 75") << joined({power(3000, 80), power(1500, 77), power(10, 75)}) << 5;
        QTest::newRow("charging 70 then 80") << joined({power(3000, 70), power(10, 80)}) << 0;
        // In file order this would run from 75 to 77, a rise, and give 0. Sorting by time first
        // gives 80 - 75 = 5.
        QTest::newRow("out of order") << joined({power(10, 75), power(3000, 80), power(1500, 77)}) << 5;
        QTest::newRow("one sample") << joined({power(100, 60)}) << 0;
        // Two samples share the newest second, and the one later in the file counts as last: 85 -
        // 78 = 7. The sort by time must therefore be stable.
        QTest::newRow("equal times keep file order")
            << joined({power(2000, 85), power(0, 80), power(0, 78)}) << 7;
        // The same samples swapped end on 80, so the drop is 5. The lowest reading, 78, is not
        // what counts.
        QTest::newRow("equal times, other order")
            << joined({power(2000, 85), power(0, 78), power(0, 80)}) << 5;
        // One second too old: 85 - 80 = 5, where counting the old sample would give 10.
        QTest::newRow("3601 s old ignored") << joined({power(3601, 90), power(1000, 85), power(0, 80)}) << 5;
        // The old edge of the window is inclusive, so the drop starts from 90.
        QTest::newRow("exactly 3600 s old counts")
            << joined({power(3600, 90), power(1000, 85), power(0, 80)}) << 10;
        // Up to 300 seconds ahead of the clock is accepted, so the drop is 85 - 78 = 7. The next
        // row is one second further ahead and is left out.
        QTest::newRow("slightly ahead counts") << joined({power(1000, 85), power(-300, 78)}) << 7;
        // A clock set back leaves records "from the future" behind; they are not the last hour.
        QTest::newRow("far ahead ignored") << joined({power(1000, 85), power(0, 80), power(-301, 10)}) << 5;
        // If 0 were taken for a missing level, one sample would remain and the drop would be 0
        // instead of 5.
        QTest::newRow("level 0 is a reading") << joined({power(1000, 5), power(0, 0)}) << 5;
        QTest::newRow("level above 100 ignored")
            << joined({power(1000, 85), power(500, 80), power(0, 150)}) << 5;
        // Used as a reading, -1 would make the drop 86.
        QTest::newRow("negative level ignored")
            << joined({power(1000, 85), power(500, 80), power(0, -1)}) << 5;
        QTest::newRow("fractional level ignored")
            << joined({power(1000, 85), power(500, 80), power(0, 70.5)}) << 5;
        // The text is not converted to a number; doing so would give 85 - 70 = 15.
        QTest::newRow("level as text ignored")
            << joined({power(1000, 85), power(500, 80), power(0, "70")}) << 5;
        // JSON has one number type, so 70.0 must pass as the whole level 70 while 70.5 in the row
        // above is refused.
        QTest::newRow("whole-valued real level") << joined({power(1000, 85), power(0, 70.0)}) << 15;
        // One bad line never hides the rest of the file.
        QTest::newRow("bad lines in between")
            << joined({power(3000, 90), "{\"t\":\"" + at(2000).toLatin1() + "\",\"name\":\"\xC3(\"}", "junk",
                       "[\"" + at(1900).toLatin1() + "\"]", "{\"kind\":\"power\",\"level\":50}",
                       "{\"t\":\"2026-09-21T14:00:00.5Z\",\"kind\":\"power\",\"level\":50}",
                       "{\"t\":7,\"kind\":\"power\",\"level\":50}", power(0, 84)})
            << 6;
        // The + binds before <<, so the torn bytes become part of the content and the file ends
        // without a newline.
        QTest::newRow("torn last line")
            << joined({power(3000, 90), power(60, 85)}) + "{\"t\":\"2026-09-2" << 5;
        QTest::newRow("record glued after a torn line")
            << "{\"kind\":\"pow\n" + joined({power(3000, 90), power(60, 85)}) << 5;
        // 16:13:00 at +02:00 is 14:13:00 UTC, 20 seconds before kNow, so this is the latest sample
        // and the drop is 90 - 81 = 9. Read as UTC it would lie two hours ahead and be ignored.
        QTest::newRow("zone offset") << joined({power(3000, 90),
                                                "{\"t\":\"2026-09-21T16:13:00+02:00\",\"kind\":\"power\","
                                                "\"level\":81}"})
                                     << 9;
    }

    void drop() {
        QFETCH(QByteArray, content);
        QFETCH(int, drop);
        QCOMPARE(analyse(content).dropPercent, drop);
    }

    // names, shares and notes run in parallel and must have equal lengths in a row. In the first
    // row A collects 10 + 10 + 10 = 30 and B 5, so the total is 35, and 30/35 is shown as 86%.
    void culprits_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<double>>("shares");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("summary");

        // A process that stayed on top counts once per proc record and again per power record.
        QTest::newRow("proc and power scores")
            << joined({proc(3000, "A", 10), proc(2900, "B", 5), power(2000, 84, "A", 10),
                       power(10, 80, "A", 10)})
            << QStringList{"A", "B"} << QList<double>{30.0 / 35, 5.0 / 35}
            << QStringList{"86% of attributed energy samples", "14% of attributed energy samples"}
            << "A was responsible for the largest share of energy use while battery dropped ~4% in the last "
               "hour.";
        // Only three culprits are returned, but the divisor is the sum of all five scores: a has
        // 50 of 150, shown as 33%. Dividing by the top three alone would give 50 of 120.
        QTest::newRow("top three of five, shares of all five")
            << joined({proc(3000, "e", 10), proc(2900, "b", 40), proc(2800, "a", 50), proc(2700, "d", 20),
                       proc(2600, "c", 30)})
            << QStringList{"a", "b", "c"} << QList<double>{50.0 / 150, 40.0 / 150, 30.0 / 150}
            << QStringList{"33% of attributed energy samples", "27% of attributed energy samples",
                           "20% of attributed energy samples"}
            << "Battery held steady. Highest energy activity still logged for reference.";
        // 7/8 and 1/8 are exact in binary, so 87.5 and 12.5 are true halves. Rounding half to even
        // gives 88 and 12, where rounding half up would give 13.
        QTest::newRow("printf rounding of halves")
            << joined({proc(100, "small", 1), proc(90, "big", 7)}) << QStringList{"big", "small"}
            << QList<double>{0.875, 0.125}
            << QStringList{"88% of attributed energy samples", "12% of attributed energy samples"}
            << "Battery held steady. Highest energy activity still logged for reference.";
        // Ties need a stable ranking, otherwise the order of equal culprits could change.
        QTest::newRow("equal scores in first-seen order")
            << joined({proc(100, "first", 2), proc(90, "second", 2)}) << QStringList{"first", "second"}
            << QList<double>{0.5, 0.5}
            << QStringList{"50% of attributed energy samples", "50% of attributed energy samples"}
            << "Battery held steady. Highest energy activity still logged for reference.";
        // The total is 0 here, so the share must be set to 0 without dividing; 0/0 would be NaN
        // and fail the comparison.
        QTest::newRow("nothing scored")
            << joined({proc(100, "idle", 0)}) << QStringList{"idle"} << QList<double>{0.0}
            << QStringList{"0% of attributed energy samples"}
            << "Battery held steady. Highest energy activity still logged for reference.";
        // A power record without a usable level contributes nothing, not even its top process;
        // an empty top name or a score of the wrong type is not counted either.
        QTest::newRow("unusable power records")
            << joined({power(3000, 90), power(2000, 80.5, "ghost", 100), power(1900, 200, "ghost", 100),
                       power(1800, 88, "", 50), power(1700, 87, "typed", "9"), proc(1600, "A", 5),
                       power(10, 85)})
            << QStringList{"A"} << QList<double>{1.0} << QStringList{"100% of attributed energy samples"}
            << "A was responsible for the largest share of energy use while battery dropped ~5% in the last "
               "hour.";
        // A text score, a numeric name and a missing name each drop their own record, which leaves
        // B with 2 of 2.
        QTest::newRow("proc records of the wrong shape")
            << joined({proc(100, "A", "12"),
                       line({{"t", at(90)}, {"kind", "proc"}, {"name", 5}, {"score", 3}, {"cpu", 1}}),
                       line({{"t", at(80)}, {"kind", "proc"}, {"score", 3}}), proc(70, "B", 2)})
            << QStringList{"B"} << QList<double>{1.0} << QStringList{"100% of attributed energy samples"}
            << "Battery held steady. Highest energy activity still logged for reference.";
        // Process records obey the same time limits as power records. Counting the other two would
        // cut the share of "now" from 1.0 to 1/101.
        QTest::newRow("outside the window")
            << joined({proc(3601, "old", 50), proc(-301, "ahead", 50), proc(100, "now", 1)})
            << QStringList{"now"} << QList<double>{1.0} << QStringList{"100% of attributed energy samples"}
            << "Battery held steady. Highest energy activity still logged for "
               "reference.";
        // 1e300 is finite and valid JSON, yet left in the sum it would press the share of A to
        // practically nothing.
        QTest::newRow("absurd score ignored")
            << joined({proc(100, "huge", 1e300), proc(90, "A", 3)}) << QStringList{"A"} << QList<double>{1.0}
            << QStringList{"100% of attributed energy samples"}
            << "Battery held steady. Highest energy activity still logged for "
               "reference.";
        QTest::newRow("drop without a culprit")
            << joined({power(3000, 90), power(10, 85)}) << QStringList{} << QList<double>{} << QStringList{}
            << "Battery dropped ~5% in the last hour, but no dominant process "
               "was logged yet.";
        // Markup and quotes stay (views show plain text); the newline would break the line.
        QTest::newRow("hostile name")
            << joined({proc(100, "a\"b\n<i>c</i>", 1), power(3000, 90), power(10, 88)})
            << QStringList{"a\"b\uFFFD<i>c</i>"} << QList<double>{1.0}
            << QStringList{"100% of attributed energy samples"}
            << "a\"b\uFFFD<i>c</i> was responsible for the largest share of energy use while battery dropped "
               "~2% "
               "in "
               "the last hour.";
    }

    void culprits() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, names);
        QFETCH(QList<double>, shares);
        QFETCH(QStringList, notes);
        QFETCH(QString, summary);
        const auto why = analyse(content);
        // The fetched column hides the helper of the same name, hence the leading ::. This check
        // also guards the loop below, because a list of another length ends the test before shares
        // and notes are indexed.
        QCOMPARE(::names(why), names);
        for (qsizetype i = 0; i < why.culprits.size(); ++i) {
            // Shares are quotients such as 30/35, so a tiny tolerance is allowed; the culprit's
            // name is printed on failure.
            QVERIFY2(qAbs(why.culprits[i].share - shares[i]) < 1e-12, qPrintable(why.culprits[i].name));
            QCOMPARE(why.culprits[i].note, notes[i]);
        }
        QCOMPARE(why.summary, summary);
    }

    // Notes follow the main sentence in a fixed order: display wakes from two upwards, display
    // sleeps from one upwards, then system sleep without a count.
    void eventNotes_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("summary");
        QTest::newRow("one display wake") << joined({eventRecord(100, "display_wake")}) << kSteadyNoCulprit;
        QTest::newRow("three wakes and a system sleep")
            << joined({eventRecord(900, "display_wake"), eventRecord(800, "system_sleep"),
                       eventRecord(700, "display_wake"), eventRecord(600, "display_wake")})
            << kSteadyNoCulprit + " Display woke 3\u00D7 in this window. System sleep recorded.";
        QTest::newRow("one display sleep")
            << joined({eventRecord(100, "display_sleep")}) << kSteadyNoCulprit + " Display slept 1\u00D7.";
        // The system sleep comes first in the file but last in the summary, so the notes do not
        // follow record order.
        QTest::newRow("all three, in their order")
            << joined({power(3000, 90), eventRecord(2900, "system_sleep"), eventRecord(2800, "display_sleep"),
                       eventRecord(2700, "display_wake"), eventRecord(2600, "display_sleep"),
                       eventRecord(2500, "display_wake"), proc(2400, "Xorg", 4), power(10, 87)})
            << "Xorg was responsible for the largest share of energy use while battery dropped ~3% in the "
               "last "
               "hour. Display woke 2\u00D7 in this window. Display slept 2\u00D7. System sleep recorded.";
        // Event names are matched with their case. If Display_Wake counted, there would be two
        // wakes and a note would appear.
        QTest::newRow("system wakes and others give no note")
            << joined({eventRecord(300, "system_wake"), eventRecord(200, "system_wake"),
                       eventRecord(100, "lid_open"), eventRecord(90, "Display_Wake"),
                       eventRecord(80, "display_wake")})
            << kSteadyNoCulprit;
        // With the wake from 3601 seconds ago included there would be two wakes and therefore a
        // note; the other outside events would each add one as well.
        QTest::newRow("events outside the window")
            << joined({eventRecord(3601, "display_wake"), eventRecord(3700, "system_sleep"),
                       eventRecord(100, "display_wake"), eventRecord(-400, "display_sleep")})
            << kSteadyNoCulprit;
    }

    void eventNotes() {
        QFETCH(QByteArray, content);
        QFETCH(QString, summary);
        QCOMPARE(analyse(content).summary, summary);
    }

    void culpritNamesCarryNoBidiControls() {
        // A log from another writer may hold any name; what is shown is neutralised.
        const QString evil = QString::fromUtf8("evil\u202Egnp.exe");
        // U+202E reverses the display of what follows, so the raw name would look like
        // "evilexe.png". Replacing the control keeps the real ending visible.
        const QString shown = "evil" + QString(QChar(QChar::ReplacementCharacter)) + "gnp.exe";
        const WhyDrain why = analyse(joined({power(600, 80, evil, 4), power(60, 78, evil, 4)}));
        QCOMPARE(names(why), QStringList{shown});
        QVERIFY(why.summary.startsWith(shown + " was responsible"));
    }

    // Chunks of 1, 7 and 64 bytes cut through records at many places, so lines must be put
    // together again across several reads.
    void tailRead_data() {
        QTest::addColumn<qint64>("chunk");
        QTest::newRow("1 byte") << qint64(1);
        QTest::newRow("7 bytes") << qint64(7);
        QTest::newRow("shorter than a line") << qint64(64);
        QTest::newRow("4 KiB") << qint64(4096);
        QTest::newRow("default") << kDrainTailChunk;
    }

    void tailRead() {
        // A day of history in time order, plus one record 50 minutes old written among
        // records 65 minutes old (behind the cutoff, but within the disorder margin) and a line
        // longer than the small chunks. Reading from the end must still find every record of the
        // hour, stop well before the start, and hand over whole lines only.
        QFETCH(qint64, chunk);
        Lines lines;
        int level = 100;
        for (int age = 24 * 3600; age > 66 * 60; age -= 30)
            lines << power(age, 100);
        lines << proc(66 * 60, QString(300, QLatin1Char('n')), 3);
        // Read from the end, the 65-minute record comes up before the 50-minute one. A reader that
        // stopped at the first record past the cutoff would miss the 96.
        lines << power(65 * 60 + 10, 99) << power(50 * 60, 96) << power(65 * 60, 99);
        // The level falls from 99 to 80 within the first 20 samples and then stays there, so the
        // latest reading is 80.
        for (int age = 40 * 60; age >= 0; age -= 30) {
            lines << power(age, level > 80 ? --level : level) << proc(age, "busy", 2);
        }
        const QByteArray whole = joined(lines);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drain.jsonl"));
        writeAll(path, whole);

        const auto tail = readDrainLogTail(path, kNow - kDrainWindowSeconds, chunk);
        QVERIFY(tail.has_value());
        QVERIFY(whole.endsWith(*tail));
        QVERIFY(tail->size() < whole.size() / 2);
        // The byte before the tail is a newline, so the tail starts at a line's beginning. The
        // size check above keeps this index in range.
        QCOMPARE(whole.at(whole.size() - tail->size() - 1), '\n');

        const auto fromTail = analyseDrainLog(*tail, kNow);
        const auto fromWhole = analyseDrainLog(whole, kNow);
        // The 50-minute record supplies the 96. Without it the first sample in the window would be
        // 99 and the drop 19.
        QCOMPARE(fromTail.dropPercent, 96 - 80);
        QCOMPARE(fromTail.dropPercent, fromWhole.dropPercent);
        QCOMPARE(fromTail.summary, fromWhole.summary);
        // The process with the long name is 66 minutes old, so it must not appear even if its line
        // is part of the tail.
        QCOMPARE(names(fromTail), QStringList{"busy"});
    }

    void tailReadIsLinearInALongLine_data() {
        // A crash can leave a long run of NUL bytes without a newline. 1 MiB read in 4 KiB steps.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("drop");
        Lines old;
        for (int age = 6 * 3600; age > 2 * 3600; age -= 30)
            old << power(age, 100);
        // Levels 90 and 84 give the drop of 6 expected in all three rows, wherever the NUL run
        // stands.
        const QByteArray recent = joined({power(1800, 90), proc(1700, "cc1plus", 5), power(60, 84)});
        QTest::newRow("between records") << joined(old) << "\n" + recent << 6;
        QTest::newRow("at the end") << joined(old) + recent << QByteArray() << 6;
        QTest::newRow("at the start") << QByteArray() << "\n" + recent << 6;
    }

    void tailReadIsLinearInALongLine() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, drop);
        // 1 MiB is 256 steps of 4096 bytes. Carrying the open line along would copy 1 + 2 + ... +
        // 256 = 32,896 blocks, which is where the figure further down comes from.
        constexpr qint64 kRun = 1 << 20;
        const QByteArray whole = before + QByteArray(kRun, '\0') + after;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drain.jsonl"));
        writeAll(path, whole);

        TailReadStats stats;
        const auto tail = readDrainLogTail(path, kNow - kDrainWindowSeconds, 4096, &stats);
        QVERIFY(tail.has_value());
        QVERIFY(whole.endsWith(*tail));
        // The recent records are too young to stop at, so the reader has to pass through the whole
        // run to find older ones or the start of the file.
        QVERIFY(tail->size() > kRun);
        QCOMPARE(analyseDrainLog(*tail, kNow).dropPercent, drop);
        // Each byte read is copied at most twice (into one block and into the result); carrying
        // the unfinished line along at every step would copy some 128 MiB here.
        QVERIFY(stats.bytesRead <= whole.size());
        QVERIFY2(stats.bytesCopied <= 2 * stats.bytesRead,
                 qPrintable(QString::number(stats.bytesCopied) + " copied for " +
                            QString::number(stats.bytesRead) + " read"));
    }

    void tailReadOfSmallFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        // This record is 9000 seconds old and still comes back, so whoever uses the tail must
        // filter by time, as analyseDrainLog does.
        QTest::newRow("one old line, no newline") << power(9000, 50);
        QTest::newRow("garbage only") << QByteArray(300, 'x') + "\n" + QByteArray(200, 'y');
        // Times far in the future do not end the backward read, although the analysis would ignore
        // these records.
        QTest::newRow("records far ahead") << joined({power(-90000, 50), power(-80000, 40)});
    }

    void tailReadOfSmallFiles() {
        // Nothing old enough to stop at: the whole file comes back.
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drain.jsonl"));
        writeAll(path, content);
        const auto tail = readDrainLogTail(path, kNow - kDrainWindowSeconds, 16);
        QVERIFY(tail.has_value());
        QCOMPARE(*tail, content);
    }
};

// The test class is declared in this source file, so the moc output included below is needed for
// its meta-object to link.
QTEST_GUILESS_MAIN(TestDrainAnalysis)
#include "tst_drainanalysis.moc"
