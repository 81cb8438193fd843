/*
 * Feeds byte strings to decodeUtf8Strict and checks that well-formed UTF-8 comes back as text and
 * anything else as an empty optional. Each row of the _data slot holds the bytes, whether they
 * must decode and the text expected, and Qt Test runs the slot of the same name once per row.
 */
#include "net/Utf8.h"

#include <QTest>

using namespace tessal;

class TestUtf8 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesOnlyValidUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("{\"a\":1}") << true << QStringLiteral("{\"a\":1}");
        QTest::newRow("empty") << QByteArray("") << true << QString();
        QTest::newRow("two, three and four bytes")
            << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << true << QStringLiteral("é€😀");
        // The length 3 is passed on both sides because the embedded NUL would otherwise end the
        // strings after "a".
        QTest::newRow("NUL is a character")
            << QByteArray("a\0b", 3) << true << QString::fromUtf16(u"a\0b", 3);
        QTest::newRow("byte order mark kept")
            << QByteArray("\xef\xbb\xbfok") << true << QStringLiteral("\ufeffok");
        QTest::newRow("overlong slash, two bytes") << QByteArray("\xc0\xaf") << false << QString();
        QTest::newRow("overlong slash, three bytes") << QByteArray("\xe0\x80\xaf") << false << QString();
        QTest::newRow("overlong NUL") << QByteArray("\xc0\x80") << false << QString();
        // ED A0 80 has the shape of a three-byte sequence but yields U+D800, a UTF-16 half and no
        // character.
        QTest::newRow("lone high surrogate") << QByteArray("a\xed\xa0\x80") << false << QString();
        QTest::newRow("lone low surrogate") << QByteArray("\xed\xbf\xbf") << false << QString();
        QTest::newRow("truncated at the end") << QByteArray("ok\xe2\x82") << false << QString();
        // Split in two because a, b and c are hex digits: "\x9fabc" would be read as one escape.
        QTest::newRow("truncated in the middle") << QByteArray("\xf0\x9f"
                                                               "abc")
                                                 << false << QString();
        QTest::newRow("stray continuation byte") << QByteArray("a\x80z") << false << QString();
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false << QString();
        QTest::newRow("byte FF") << QByteArray("\xff") << false << QString();
        QTest::newRow("Latin-1 text") << QByteArray("caf\xe9") << false << QString();
    }
    void decodesOnlyValidUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(QString, text);
        const std::optional<QString> decoded = decodeUtf8Strict(bytes);
        QCOMPARE(decoded.has_value(), valid);
        // A mismatch above has already left the slot, so the optional holds a value here.
        if (valid) QCOMPARE(*decoded, text);
    }
};

QTEST_GUILESS_MAIN(TestUtf8)
#include "tst_utf8.moc"
