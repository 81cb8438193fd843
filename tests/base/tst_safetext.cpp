/*
 * Runs a table of strings through safeText and compares each result with the expected text.
 * Direction controls, control characters, line separators and broken surrogates must each become
 * one replacement character, while markup, accents and emoji pass unchanged. Each expected text is
 * then run through safeText again, so a replacement must itself be left alone.
 */
#include "base/SafeText.h"

#include <QTest>

using namespace tessal;

class TestSafeText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void neutralisesWhatReordersOrBreaksText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString r = QString(QChar(QChar::ReplacementCharacter));
        QTest::newRow("plain") << "firefox-esr"
                               << "firefox-esr";
        QTest::newRow("spaces, markup and accents kept")
            << QString::fromUtf8("Web Content <b>&amp; caf\u00e9")
            << QString::fromUtf8("Web Content <b>&amp; caf\u00e9");
        QTest::newRow("right-to-left override")
            << QString::fromUtf8("evil\u202Egnp.exe") << "evil" + r + "gnp.exe";
        QTest::newRow("every embedding and override") << QString::fromUtf8("a\u202Ab\u202Bc\u202Cd\u202De")
                                                      << "a" + r + "b" + r + "c" + r + "d" + r + "e";
        QTest::newRow("isolates") << QString::fromUtf8("\u2066x\u2067y\u2068z\u2069")
                                  << r + "x" + r + "y" + r + "z" + r;
        QTest::newRow("marks") << QString::fromUtf8("\u200Ea\u200Fb\u061Cc") << r + "a" + r + "b" + r + "c";
        QTest::newRow("C0 controls") << QStringLiteral("a\tb\nc\rd") + QChar(0) + QChar(0x1f)
                                     << "a" + r + "b" + r + "c" + r + "d" + r + r;
        QTest::newRow("DEL and C1 controls")
            << QStringLiteral("a") + QChar(0x7f) + QChar(0x85) + QChar(0x9f) + "b"
            << "a" + r + r + r + "b";
        QTest::newRow("line and paragraph separators")
            << QString::fromUtf8("a\u2028b\u2029c") << "a" + r + "b" + r + "c";
        QTest::newRow("emoji kept") << QString::fromUtf8("\xF0\x9F\x98\x80 ok")
                                    << QString::fromUtf8("\xF0\x9F\x98\x80 ok");
        // The high surrogate is followed by "y" and the low one ends the text, so neither has a
        // partner and each is replaced on its own.
        QTest::newRow("lone surrogates")
            << QStringLiteral("x") + QChar(0xD800) + "y" + QChar(0xDC00) << "x" + r + "y" + r;
        // The emoji takes two UTF-16 units; both must still be copied as a pair after an earlier
        // character was replaced.
        QTest::newRow("pair after a replacement")
            << QString::fromUtf8("\u202E\xF0\x9F\x98\x80") << r + QString::fromUtf8("\xF0\x9F\x98\x80");
        // left(2) drops U+2029 and "x". The two code points kept sit directly before and after the
        // isolates U+2066 to U+2069, so a range one too wide at either end fails here.
        QTest::newRow("near but allowed")
            << QString::fromUtf8("\u2065\u206A\u2029x").left(2) << QString::fromUtf8("\u2065\u206A");
        QTest::newRow("empty") << ""
                               << "";
    }

    void neutralisesWhatReordersOrBreaksText() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(safeText(text), expected);
        QCOMPARE(safeText(expected), expected); // nothing left to change
    }
};

QTEST_GUILESS_MAIN(TestSafeText)
#include "tst_safetext.moc"
