/*
 * Exercises the JSON-backed settings store: typed reads and writes, change signals, damaged or odd
 * files, and use from several threads. Nearly every test works on the same settings.json path,
 * which init clears beforehand. A restart is imitated by building a second Settings object on that
 * path, so what it returns must have come from disk. Damage tests follow one course: put bytes or
 * an odd file in place, load, save once, then check both the new file and the copy kept under the
 * ".corrupt" name.
 */
#include "OddFiles.h"
#include "WarningCapture.h"
#include "base/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace tessal;

namespace {

using Writer = std::function<void(Settings&)>;

// Gives empty bytes for a missing or unreadable file too, so comparing with non-empty bytes also
// proves that the file exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A failed QVERIFY records the failure but returns only from this helper; the calling test goes
// on. The data reaches the disk when f is destroyed at the end, so callers may load the file
// straight away.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// What each typed reader gives for key "k", with defaults no writer below uses.
struct Reads {
    bool b;
    qint64 i;
    double d;
    QString s;
    QStringList list;
    // dateValue is called without a default, so absence shows as an empty optional.
    std::optional<double> date;
    // Compares doubles exactly, unlike QCOMPARE, which allows a small difference; a value that
    // loses its last digit on the way through JSON is caught.
    bool operator==(const Reads&) const = default;
};

// Reads the one key "k" through all six typed readers. The values are matched to the fields of
// Reads by position, so both must keep the same order.
Reads readAllTypes(const Settings& s) {
    return {s.boolValue(QStringLiteral("k"), true),
            s.intValue(QStringLiteral("k"), -77),
            s.doubleValue(QStringLiteral("k"), -7.5),
            s.stringValue(QStringLiteral("k"), QStringLiteral("def")),
            s.stringListValue(QStringLiteral("k"), {QStringLiteral("def")}),
            s.dateValue(QStringLiteral("k"))};
}

// Must repeat the defaults passed in readAllTypes. A writer that stored one of these values
// couldn't be told from a reader falling back, which is why the bool row stores false.
const Reads kDefaults{true, -77, -7.5, QStringLiteral("def"), {QStringLiteral("def")}, std::nullopt};

} // namespace

// Lets data columns carry these types through QMetaType; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Reads)

class TestSettings : public QObject {
    Q_OBJECT
private:
    // One folder for the whole class; init empties it, so tests can reuse the same file name.
    QTemporaryDir m_dir;
    QString path(const QString& name = QStringLiteral("settings.json")) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // QtTest calls this before each test function and each data row, so no row sees the settings
    // or ".corrupt" files of the one before.
    void init() {
        QVERIFY(m_dir.isValid());
        // Links, FIFOs, devices and folders too.
        for (const QString& name :
             QDir(m_dir.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
            // QFile::remove can't delete a folder, and the odd-file test leaves one behind, so
            // folders take the recursive way.
            if (test::kindAt(m_dir.filePath(name)) == S_IFDIR)
                QDir(m_dir.filePath(name)).removeRecursively();
            else
                QFile::remove(m_dir.filePath(name));
        }
    }

    void eachTypeReadsBackOnlyAsItselfAlsoAfterRestart_data() {
        QTest::addColumn<Writer>("write");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<Reads>("expected");
        // Starts from kDefaults and changes one field, so a row also claims that the five other
        // readers fall back. For "int 5", i becomes 5 while d must stay -7.5: an integer is not
        // handed out as a double.
        auto expect = [](auto change) {
            Reads r = kDefaults;
            change(r);
            return r;
        };
        // The lambdas below use these two without capturing them, which C++ allows only because
        // they are const integers with constant initialisers.
        const qint64 big = std::numeric_limits<qint64>::max();
        const qint64 small = std::numeric_limits<qint64>::min();
        QTest::newRow("bool false") << Writer([](Settings& s) { s.setBool(QStringLiteral("k"), false); })
                                    << "bool" << expect([](Reads& r) { r.b = false; });
        QTest::newRow("int 5") << Writer([](Settings& s) { s.setInt(QStringLiteral("k"), 5); }) << "int"
                               << expect([](Reads& r) { r.i = 5; });
        // Beyond 2^53 a JSON number read as a double would lose the low digits.
        QTest::newRow("int max") << Writer([](Settings& s) { s.setInt(QStringLiteral("k"), big); }) << "int"
                                 << expect([](Reads& r) { r.i = big; });
        QTest::newRow("int min") << Writer([](Settings& s) { s.setInt(QStringLiteral("k"), small); }) << "int"
                                 << expect([](Reads& r) { r.i = small; });
        // A whole double must stay a double, not come back as the integer 5.
        QTest::newRow("double 5.0") << Writer([](Settings& s) { s.setDouble(QStringLiteral("k"), 5.0); })
                                    << "double" << expect([](Reads& r) { r.d = 5.0; });
        QTest::newRow("double 0.1") << Writer([](Settings& s) { s.setDouble(QStringLiteral("k"), 0.1); })
                                    << "double" << expect([](Reads& r) { r.d = 0.1; });
        // The smallest positive double: too few digits or a rounding step in the file format would
        // turn it into 0.
        QTest::newRow("double tiny") << Writer([](Settings& s) {
            s.setDouble(QStringLiteral("k"), 4.9e-324);
        }) << "double" << expect([](Reads& r) { r.d = 4.9e-324; });
        QTest::newRow("string unicode")
            << Writer([](Settings& s) { s.setString(QStringLiteral("k"), QStringLiteral("Wät \"€\" 😀\n")); })
            << "string" << expect([](Reads& r) { r.s = QStringLiteral("Wät \"€\" 😀\n"); });
        // An empty string that was stored must read as empty, not as the default "def" that an
        // absent key gives.
        QTest::newRow("string empty")
            << Writer([](Settings& s) { s.setString(QStringLiteral("k"), QString()); }) << "string"
            << expect([](Reads& r) { r.s = QString(); });
        // A number written as text stays text.
        QTest::newRow("string digits")
            << Writer([](Settings& s) { s.setString(QStringLiteral("k"), QStringLiteral("5")); }) << "string"
            << expect([](Reads& r) { r.s = QStringLiteral("5"); });
        // The empty element in the middle must survive, so joining and splitting with empty parts
        // skipped would fail here.
        QTest::newRow("string list") << Writer([](Settings& s) {
            s.setStringList(QStringLiteral("k"), {"a", "", "ü"});
        }) << "stringList" << expect([](Reads& r) {
            r.list = QStringList{"a", "", "ü"};
        });
        // The fraction .125 is exact in binary, so the equality check is fair, and storing whole
        // seconds would fail it.
        QTest::newRow("date") << Writer([](Settings& s) { s.setDate(QStringLiteral("k"), 1714557600.125); })
                              << "date" << expect([](Reads& r) { r.date = 1714557600.125; });
    }

    // The same checks run twice, on the object that wrote and on a new one. The inner block
    // destroys the first object before the second loads, so the second pass sees only what is in
    // the file.
    void eachTypeReadsBackOnlyAsItselfAlsoAfterRestart() {
        QFETCH(Writer, write);
        QFETCH(QString, typeName);
        QFETCH(Reads, expected);
        {
            Settings s(path());
            write(s);
            QCOMPARE(s.rawType(QStringLiteral("k")), typeName);
            QVERIFY(readAllTypes(s) == expected);
        }
        Settings restarted(path());
        QCOMPARE(restarted.rawType(QStringLiteral("k")), typeName);
        QVERIFY(readAllTypes(restarted) == expected);
        QCOMPARE(restarted.keys(), QStringList{QStringLiteral("k")});
    }

    void absentKeyReadsAsDefaults() {
        Settings s(path());
        QVERIFY(!s.contains(QStringLiteral("k")));
        QVERIFY(!s.rawType(QStringLiteral("k")));
        QVERIFY(readAllTypes(s) == kDefaults);
        QVERIFY(!QFile::exists(path())); // reading never creates the file
    }

    void changedOnlyForRealChanges() {
        Settings s(path());
        QSignalSpy spy(&s, &Settings::changed);
        s.setInt(QStringLiteral("a"), 5);
        QCOMPARE(spy.count(), 1);
        // takeFirst also empties the spy, so the counts below begin again at 0 and reach 3: one
        // each for the double, the date and the removal.
        QCOMPARE(spy.takeFirst().at(0).toString(), QStringLiteral("a"));

        // An equal write neither signals nor touches the file: removing the file shows it.
        QVERIFY(QFile::remove(path()));
        s.setInt(QStringLiteral("a"), 5);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QFile::exists(path()));

        // The same number as another type is a change.
        s.setDouble(QStringLiteral("a"), 5.0);
        QCOMPARE(spy.count(), 1);
        // Date and double both hold 5.0 here, so only the type differs, and that alone must count
        // as a change.
        s.setDate(QStringLiteral("a"), 5.0);
        QCOMPARE(spy.count(), 2);
        QVERIFY(QFile::exists(path()));

        s.remove(QStringLiteral("absent"));
        QCOMPARE(spy.count(), 2);
        s.remove(QStringLiteral("a"));
        QCOMPARE(spy.count(), 3);
        // The removal must reach the disk as well as memory, so a new object is asked.
        QVERIFY(!Settings(path()).contains(QStringLiteral("a")));
    }

    // JSON has no notation for NaN or infinity, so such a write is ignored. Storing 0.5 first
    // shows that the earlier value stays; the key "d" shows that no entry is created either.
    void nonFiniteDoublesAreNotStored() {
        Settings s(path());
        s.setDouble(QStringLiteral("k"), 0.5);
        QSignalSpy spy(&s, &Settings::changed);
        s.setDouble(QStringLiteral("k"), std::nan(""));
        s.setDouble(QStringLiteral("k"), std::numeric_limits<double>::infinity());
        s.setDate(QStringLiteral("d"), -std::numeric_limits<double>::infinity());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(Settings(path()).doubleValue(QStringLiteral("k")), 0.5);
        QVERIFY(!Settings(path()).contains(QStringLiteral("d")));
    }

    void writeCreatesMissingFolders() {
        const QString nested = m_dir.filePath(QStringLiteral("a/b/c/settings.json"));
        Settings s(nested);
        s.setBool(QStringLiteral("k"), true);
        QVERIFY(QFile::exists(nested));
        QVERIFY(Settings(nested).boolValue(QStringLiteral("k"), false));
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("a"))).removeRecursively());
    }

    void damagedFileLoadsEmptyAndIsKeptAside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("keysLoaded");
        QTest::newRow("not json") << QByteArray("hello = 1\n") << QStringList();
        QTest::newRow("invalid utf-8")
            << QByteArray("{\"k\": {\"type\": \"string\", \"value\": \"\xff\xfe\xc0\"}}") << QStringList();
        // The length is given because the first byte is NUL: without it QByteArray would stop
        // there and the row would test an empty file.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff{}", 6) << QStringList();
        QTest::newRow("truncated") << QByteArray("{\"k\": {\"type\": \"int\", \"val") << QStringList();
        QTest::newRow("array root") << QByteArray("[1, 2]") << QStringList();
        // Readable entries survive; the ones that make no sense are dropped but kept on disk.
        QTest::newRow("mixed entries") << QByteArray(R"({"good": {"type": "int", "value": 3},
                              "fraction": {"type": "int", "value": 3.5},
                              "huge": {"type": "int", "value": 1e30},
                              "mismatch": {"type": "bool", "value": "yes"},
                              "unknown": {"type": "colour", "value": "red"},
                              "list": {"type": "stringList", "value": ["a", 1]},
                              "bare": 7})")
                                       << QStringList{QStringLiteral("good")};
    }

    // Follows the file through load, first save, second save and restart. Loading must leave the
    // disk alone, so a program that only reads settings never moves a damaged file; the move waits
    // for the first write.
    void damagedFileLoadsEmptyAndIsKeptAside() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, keysLoaded);
        writeAll(path(), bytes);
        {
            Settings s(path());
            QCOMPARE(s.keys(), keysLoaded);
            QVERIFY(readAllTypes(s) == kDefaults);
            // Loading alone changes nothing on disk.
            QCOMPARE(readAll(path()), bytes);
            QVERIFY(!QFile::exists(path(QStringLiteral("settings.json.corrupt"))));

            s.setString(QStringLiteral("new"), QStringLiteral("v"));
            // The copy must match byte for byte: in the "mixed entries" row it is the only place
            // where the dropped entries survive.
            QCOMPARE(readAll(path(QStringLiteral("settings.json.corrupt"))), bytes);
            // Only the first write moves the old file aside.
            s.setString(QStringLiteral("new"), QStringLiteral("w"));
            QCOMPARE(readAll(path(QStringLiteral("settings.json.corrupt"))), bytes);
        }
        Settings restarted(path());
        QCOMPARE(restarted.stringValue(QStringLiteral("new")), QStringLiteral("w"));
        // Entries that could be read are written back with the new key: "mixed entries" ends with
        // good and new, the other rows with new alone.
        QCOMPARE(restarted.keys(), (keysLoaded + QStringList{QStringLiteral("new")}));
        QVERIFY(QJsonDocument::fromJson(readAll(path())).isObject());
    }

    void everyDamagedFileIsKept() {
        // Three damaged files in a row, each replaced by a good one: all three copies survive.
        const QList<QByteArray> damaged = {"first {", "second [", "third }"};
        for (const QByteArray& bytes : damaged) {
            writeAll(path(), bytes);
            // A new object each round, because the damage is noticed on loading and the old file
            // is moved on the first write after that.
            Settings s(path());
            s.setBool(QStringLiteral("k"), true);
            QVERIFY(Settings(path()).boolValue(QStringLiteral("k")));
        }
        // The oldest copy keeps the plain name and later ones get .1 and .2, so an existing copy
        // is never overwritten.
        QCOMPARE(readAll(path(QStringLiteral("settings.json.corrupt"))), damaged[0]);
        QCOMPARE(readAll(path(QStringLiteral("settings.json.corrupt.1"))), damaged[1]);
        QCOMPARE(readAll(path(QStringLiteral("settings.json.corrupt.2"))), damaged[2]);
    }

    void oversizedFileIsDamaged_data() {
        QTest::addColumn<int>("valueBytes");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("well below the cap") << 100000 << true;
        // The value alone is 1048576 bytes and the JSON around it adds 38, so the file ends up
        // just above 1 MiB.
        QTest::newRow("above 1 MiB") << (1 << 20) << false;
        QTest::newRow("50 MB") << 50000000 << false;
    }

    void oversizedFileIsDamaged() {
        // A valid file whose one value is huge: loading it whole would cost its size in memory.
        QFETCH(int, valueBytes);
        QFETCH(bool, loaded);
        const QByteArray bytes =
            "{\"k\": {\"type\": \"string\", \"value\": \"" + QByteArray(valueBytes, 'x') + "\"}}";
        writeAll(path(), bytes);
        {
            Settings s(path());
            QCOMPARE(s.contains(QStringLiteral("k")), loaded);
            // Any write will do: it moves a file judged too large aside, and must keep "k" when
            // the file was loaded.
            s.setBool(QStringLiteral("other"), true);
        }
        const QString aside = path(QStringLiteral("settings.json.corrupt"));
        QCOMPARE(QFile::exists(aside), !loaded);
        if (!loaded) QCOMPARE(readAll(aside), bytes);
        Settings restarted(path());
        QVERIFY(restarted.boolValue(QStringLiteral("other")));
        // In the loaded case all 100000 characters must have survived the rewrite; otherwise the
        // key is absent and reads as an empty string of size 0.
        QCOMPARE(restarted.stringValue(QStringLiteral("k")).size(), loaded ? valueBytes : 0);
    }

    // A file of nothing but white space isn't valid JSON either, but it holds nothing worth
    // keeping, so no ".corrupt" copy may appear.
    void emptyFileIsJustEmpty() {
        writeAll(path(), "  \n");
        Settings s(path());
        QVERIFY(s.keys().isEmpty());
        s.setBool(QStringLiteral("k"), true);
        QVERIFY(!QFile::exists(path(QStringLiteral("settings.json.corrupt"))));
    }

    void unreadableFileIsKeptAside() {
        writeAll(path(), R"({"k": {"type": "int", "value": 1}})");
        QFile::setPermissions(path(), QFileDevice::WriteOwner);
        // Root can read the file despite its permissions, so the failure can't be produced there
        // and the test is skipped.
        if (QFile(path()).open(QIODevice::ReadOnly)) QSKIP("running with privileges that read any file");
        Settings s(path());
        QVERIFY(!s.contains(QStringLiteral("k")));
        s.setInt(QStringLiteral("other"), 2);
        const QString aside = path(QStringLiteral("settings.json.corrupt"));
        QVERIFY(QFile::exists(aside));
        // The moved file still lacks read permission, so it has to be granted before the bytes can
        // be compared.
        QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readAll(aside), QByteArray(R"({"k": {"type": "int", "value": 1}})"));
        QCOMPARE(Settings(path()).intValue(QStringLiteral("other")), 2);
    }

    void oddFileIsKeptAsideUntouched_data() {
        QTest::addColumn<test::OddFile>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to another file") << test::OddFile::SymbolicLink << "it is a symbolic link";
        QTest::newRow("FIFO") << test::OddFile::Fifo << "it is a FIFO";
        QTest::newRow("folder") << test::OddFile::Folder << "it is a folder";
        // Only the start of the message is checked for a device, since the rest is left open.
        QTest::newRow("device") << test::OddFile::Device << "it is a";
    }

    void oddFileIsKeptAsideUntouched() {
        // Loading neither blocks nor reads through; the first save moves the odd thing aside as it
        // is and writes a file of its own; the user's file behind a link keeps its bytes.
        QFETCH(test::OddFile, kind);
        QFETCH(QString, reason);
        const QString userFile = path(QStringLiteral("dotfiles.json"));
        const QByteArray userBytes = R"({"k": {"type": "int", "value": 1}})";
        writeAll(userFile, userBytes);
        QVERIFY(test::makeOddFile(kind, path(), userFile));
        // Taken before Settings touches the path, to show later that the thing itself was moved
        // and not a copy of what it leads to.
        const mode_t oddKind = test::kindAt(path());

        // Must exist before the Settings object does, since loading may already warn.
        test::WarningCapture warnings{QByteArrayLiteral("tessalvorn.settings")};
        std::unique_ptr<Settings> s;
        // Opening a FIFO for reading blocks until a writer appears, and reading a device may never
        // end. The time limit turns such a hang into a failed check. The object is created inside
        // so that loading is timed too, and held outside for the checks that follow.
        QVERIFY(test::finishesWithin(10000, [&] {
            s = std::make_unique<Settings>(path());
            s->setInt(QStringLiteral("other"), 2);
            s->setInt(QStringLiteral("other"), 3);
        }));
        // The linked file holds a valid "k" of 1, so finding it here would mean that the link was
        // followed.
        QVERIFY(!s->contains(QStringLiteral("k")));
        // Two saves but one warning: after the first, the path holds an ordinary file and there is
        // nothing left to report.
        QCOMPARE(warnings.count(reason), 1);
        QCOMPARE(readAll(userFile), userBytes);
        QCOMPARE(test::kindAt(path(QStringLiteral("settings.json.corrupt"))), oddKind);
        QCOMPARE(test::kindAt(path()), mode_t(S_IFREG));
        QCOMPARE(Settings(path()).intValue(QStringLiteral("other")), 3);
    }

    void reloadSeesAnotherWriter() {
        Settings a(path());
        Settings b(path());
        a.setInt(QStringLiteral("k"), 9);
        // b loaded before a wrote and answers from its own copy, so it sees the new value only
        // after reload.
        QVERIFY(!b.contains(QStringLiteral("k")));
        b.reload();
        QCOMPARE(b.intValue(QStringLiteral("k")), 9);
    }

    // Each thread writes its own key and reads its neighbour's, with thread 3 reading t0, so each
    // key has one writer and one foreign reader at work on the same object.
    void concurrentReadersAndWriters() {
        Settings s(path());
        constexpr int kThreads = 4;
        constexpr int kWrites = 50;
        std::vector<std::thread> threads;
        std::atomic<int> badReads{0};
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&s, &badReads, t] {
                const QString key = QStringLiteral("t%1").arg(t);
                for (int i = 1; i <= kWrites; ++i) {
                    s.setInt(key, i);
                    // A reader on another thread never sees a half-written value.
                    const qint64 seen = s.intValue(QStringLiteral("t%1").arg((t + 1) % kThreads), 0);
                    // Counted here and checked after the join, because a failing QVERIFY in the
                    // lambda would leave only the lambda.
                    if (seen < 0 || seen > kWrites) ++badReads;
                }
            });
        }
        for (auto& th : threads)
            th.join();
        QCOMPARE(badReads.load(), 0);
        // All four keys must hold their last value, 50, on disk: a save built from an outdated
        // copy would have lost another thread's write.
        Settings restarted(path());
        for (int t = 0; t < kThreads; ++t)
            QCOMPARE(restarted.intValue(QStringLiteral("t%1").arg(t)), kWrites);
    }

    void defaultFileIsInTheConfigFolder() {
        // The folder in front depends on the user's environment, so only the end is fixed. No
        // Settings object is opened on this path, which keeps the test away from the user's own
        // file.
        QVERIFY(Settings::defaultFilePath().endsWith(QStringLiteral("/tessalvorn/settings.json")));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
