// The version manifest's two views and the version rules.

#include "update/VersionCompare.h"
#include "update/VersionManifest.h"

#include <QtTest>

using namespace tessal::update;

// Tables of inputs and expected results pin down how a manifest is decoded and how version strings
// are split, ranked, compared and labelled. Each _data slot supplies the rows for the slot it is
// named after, which runs once per row, and no state is shared. The tables build on each other:
// remoteVersion() picks the string to compare, and isNewer() weighs the numbers first, then the
// channel rank, then the text itself.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestVersion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decode_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("info");     // the checker's view decodes
        QTest::addColumn<bool>("manifest"); // the installer's view decodes
        // Compared only when the checker's view decodes, so the failing rows leave it empty.
        QTest::addColumn<QString>("remote");
        // Converts the text to QString because a value's type must match its column's type
        // exactly.
        const auto row = [](const char* name, const QByteArray& json, bool info, bool manifest,
                            const char* remote) {
            QTest::newRow(name) << json << info << manifest << QString::fromUtf8(remote);
        };
        row("latest only", R"({"latest":"v0.2.0"})", true, true, "v0.2.0");
        // Presence decides, not order: the beta is chosen although latest is higher.
        row("beta wins", R"({"latest":"v0.3.0","beta":"v0.2.0-Vorn-Beta"})", true, true, "v0.2.0-Vorn-Beta");
        row("beta null is absent", R"({"latest":"v0.2.0","beta":null})", true, true, "v0.2.0");
        row("beta a number", R"({"latest":"v0.2.0","beta":1})", false, false, "");
        row("no latest", R"({"beta":"v0.2.0"})", false, false, "");
        row("latest null", R"({"latest":null})", false, false, "");
        // A known key of the wrong type rejects the whole manifest, while an unknown key may hold
        // anything, as the next row shows.
        row("experimental wrong type", R"({"latest":"1","experimental":[]})", false, false, "");
        row("unknown keys ignored", R"({"latest":"1","notes":{"x":1},"beta":"2"})", true, true, "2");
        // The checker's view does not look at releases, so a mistake there still lets an update be
        // announced; the installer's view, which needs the archive names, refuses it.
        row("releases a number: only the installer cares", R"({"latest":"1","releases":3})", true, false,
            "1");
        row("releases null", R"({"latest":"1","releases":null})", true, true, "1");
        row("channel not an object", R"({"latest":"1","releases":{"beta":"x.zip"}})", true, false, "1");
        row("zip not a string", R"({"latest":"1","releases":{"stable":{"zip":5}}})", true, false, "1");
        row("zip null", R"({"latest":"1","releases":{"stable":{"zip":null}}})", true, true, "1");
        row("top-level array", R"([{"latest":"1"}])", false, false, "");
        row("trailing garbage", R"({"latest":"1"} x)", false, false, "");
        row("not JSON", "<html>Not Found</html>", false, false, "");
        row("empty", "", false, false, "");
        row("not UTF-8", "{\"latest\":\"v1\xff\"}", false, false, "");
        // Decoding does not trim or change case; leading spaces are dealt with when the numbers
        // are read.
        row("strings kept as they stand", R"({"latest":" V1.0 "})", true, true, " V1.0 ");
    }
    void decode() {
        QFETCH(QByteArray, json);
        QFETCH(bool, info);
        QFETCH(bool, manifest);
        QFETCH(QString, remote);
        const auto i = decodeVersionInfo(json);
        QCOMPARE(i.has_value(), info);
        QCOMPARE(decodeVersionManifest(json).has_value(), manifest);
        if (i) QCOMPARE(remoteVersion(*i), remote);
    }

    void manifestReleases() {
        // The two raw strings join into one document. An empty beta object is a channel without a
        // zip, which differs from the absent experimental one, and the number under the unknown
        // channel does no harm.
        const auto m = decodeVersionManifest(
            R"({"latest":"v0.2.0","beta":"v0.3.0-Vorn-Beta","releases":{"stable":{"zip":"Tessal-0.2.0.zip"},)"
            R"("beta":{},"other":{"zip":1}}})");
        QVERIFY(m && m->releases);
        QCOMPARE(m->releases->stable->zip, std::optional<QString>(QStringLiteral("Tessal-0.2.0.zip")));
        QVERIFY(m->releases->beta && !m->releases->beta->zip);
        QVERIFY(!m->releases->experimental);
    }

    // Leading spaces and tabs go, then one v, and each unbroken run of numeric characters counts
    // if it is all ASCII digits and fits 64 bits. Letters and punctuation only separate runs, so
    // v0.1.0-Vorn-Beta gives 0, 1, 0.
    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("numbers");
        QTest::newRow("build") << QStringLiteral("v0.1.0-Vorn-Beta") << QList<qint64>{0, 1, 0};
        QTest::newRow("two digits") << QStringLiteral("1.10") << QList<qint64>{1, 10};
        QTest::newRow("words only") << QStringLiteral("Beta") << QList<qint64>{};
        QTest::newRow("leading space and tab") << QStringLiteral(" \tv2.3") << QList<qint64>{2, 3};
        QTest::newRow("no-break space trimmed") << QStringLiteral("\u00A0v4") << QList<qint64>{4};
        // The unstripped v merely separates, so the numbers come out as if it had been removed.
        QTest::newRow("a line break is not trimmed: the v stays")
            << QStringLiteral("\nv5.1") << QList<qint64>{5, 1};
        QTest::newRow("capital V") << QStringLiteral("V7.2") << QList<qint64>{7, 2};
        QTest::newRow("only one v") << QStringLiteral("vv3") << QList<qint64>{3};
        QTest::newRow("superscript two is numeric, not a digit")
            << QStringLiteral("1.\u00B2.3") << QList<qint64>{1, 3};
        // The superscript belongs to the same run as the 2 before it, so both are lost and 1 and 3
        // remain.
        QTest::newRow("mixed run dropped whole") << QStringLiteral("1.2\u00B2.3") << QList<qint64>{1, 3};
        QTest::newRow("Arabic-Indic digits dropped") << QStringLiteral("\u0661.2") << QList<qint64>{2};
        QTest::newRow("Roman numeral") << QStringLiteral("\u2163.9") << QList<qint64>{9};
        QTest::newRow("largest 64-bit")
            << QStringLiteral("9223372036854775807") << QList<qint64>{9223372036854775807};
        // A run too large for 64 bits is left out, not clamped to the maximum, and its neighbours
        // keep their order.
        QTest::newRow("20 digits dropped")
            << QStringLiteral("1.12345678901234567890.2") << QList<qint64>{1, 2};
        // This character takes two UTF-16 units in a QString, so it has to be judged as a whole
        // code point.
        QTest::newRow("a numeral beyond the BMP dropped")
            << QStringLiteral("1.\U0001D7D8.2")
            << QList<qint64>{1, 2}; // MATHEMATICAL DOUBLE-STRUCK DIGIT ZERO
    }
    void numbers() {
        QFETCH(QString, text);
        QTEST(versionNumbers(text), "numbers");
    }

    void newer_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("newer");
        const auto row = [](const char* a, const char* b, bool newer) {
            QTest::addRow("%s than %s", a, b) << QString::fromUtf8(a) << QString::fromUtf8(b) << newer;
        };
        row("v0.1.0-Vorn-Beta", "v0.1.0-Vorn-Beta", false);
        // Compared as numbers, 10 beats 9; as text, 1.10 would sort before 1.9.
        row("1.10", "1.9", true);
        row("1.9", "1.10", false);
        row("0.2", "v0.1.9", true);
        // The numbers are equal, so the rank decides: experimental is 3 and beta 2. By the same
        // rule Final, at 1, is not newer than Beta.
        row("v0.1.0-Vorn-Experimental", "v0.1.0-Vorn-Beta", true);
        row("v0.1.0-Vorn-Final", "v0.1.0-Vorn-Beta", false);
        row("v0.1.0", "v0.1.0-Vorn-Beta", false);
        row("v0.1.0-Vorn-Beta", "v0.1.0-Vorn-Final", true);
        // Trailing zeros do not make two versions equal: the longer form counts as newer, and the
        // reverse row confirms it.
        row("1.0.0", "1", true);
        row("1", "1.0.0", false);
        // Neither spelling is newer than the other, so the final text comparison ignores case as
        // the rank does.
        row("v1.0-BETA", "v1.0-beta", false);
        row("v1.0-beta", "v1.0-BETA", false);
        row("\tv0.2", "v0.1", true);
        // Same numbers, same rank: the string comparison decides.
        row("v0.1.0-Vorn-Stable", "v0.1.0-Vorn-Final", true);
    }
    void newer() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(isNewer(a, b), "newer");
    }

    // The words are found anywhere in the text and in either case; when two are present the higher
    // rank wins, so beta-experimental gives 3.
    void rank_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rank");
        QTest::newRow("experimental") << QStringLiteral("v1-EXPERIMENTAL") << 3;
        QTest::newRow("beta") << QStringLiteral("v1-Beta") << 2;
        QTest::newRow("experimental beats beta") << QStringLiteral("beta-experimental") << 3;
        QTest::newRow("final") << QStringLiteral("v1-Final") << 1;
        QTest::newRow("stable") << QStringLiteral("stable") << 1;
        QTest::newRow("none") << QStringLiteral("v1.0") << 0;
    }
    void rank() {
        QFETCH(QString, text);
        QTEST(channelRank(text), "rank");
    }

    // Only the hyphen right before Beta, Experimental or Final, in exactly that case, becomes a
    // space; the one before Vorn stays, and Stable is not among the words.
    void label_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("label");
        QTest::newRow("beta") << QStringLiteral("v0.1.0-Vorn-Beta") << QStringLiteral("v0.1.0-Vorn Beta");
        QTest::newRow("experimental")
            << QStringLiteral("v0.2.0-Vorn-Experimental") << QStringLiteral("v0.2.0-Vorn Experimental");
        QTest::newRow("final") << QStringLiteral("v1.0.0-Final") << QStringLiteral("v1.0.0 Final");
        QTest::newRow("stable stays")
            << QStringLiteral("v1.0.0-Vorn-Stable") << QStringLiteral("v1.0.0-Vorn-Stable");
        QTest::newRow("lower case stays") << QStringLiteral("v1.0.0-beta") << QStringLiteral("v1.0.0-beta");
        QTest::newRow("every occurrence") << QStringLiteral("a-Beta-Beta") << QStringLiteral("a Beta Beta");
        QTest::newRow("plain") << QStringLiteral("v0.1.0") << QStringLiteral("v0.1.0");
    }
    void label() {
        QFETCH(QString, version);
        QTEST(displayLabel(version), "label");
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
