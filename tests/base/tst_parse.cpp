/*
 * Checks the decimal parser and the ASCII trimmer on text held as string views. The parser returns
 * an empty optional unless the whole text is one number, and three options loosen it: trimming
 * spaces, accepting a leading plus, and saturating at the limits of the type instead of failing.
 * The tables cover 64-bit signed and unsigned values with various options, and direct calls cover
 * narrower types and the trimmer.
 */
#include "base/Parse.h"

#include <QTest>

#include <cstdint>
#include <optional>

using namespace tessal;

// Lets the test tables hold optionals, so that a row can expect "no number" as well as a value.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<quint64>)

namespace {

// Passes the size explicitly, so a NUL inside the text stays part of it. The view borrows the
// array's bytes, so the array must outlive it.
std::string_view view(const QByteArray& b) {
    return {b.constData(), static_cast<std::size_t>(b.size())};
}

} // namespace

class TestParse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signedDecimals_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<bool>("plus");
        QTest::addColumn<bool>("saturate");
        QTest::addColumn<std::optional<qint64>>("expected");
        const std::optional<qint64> none;
        // Strict: digits and a leading '-' only.
        QTest::newRow("strict") << QByteArray("-1053000") << false << false << false
                                << std::optional<qint64>(-1053000);
        // A signed type accepts a negative zero and gives 0; the unsigned table below expects the
        // same text to fail.
        QTest::newRow("strict zero") << QByteArray("-0") << false << false << false
                                     << std::optional<qint64>(0);
        QTest::newRow("strict plus") << QByteArray("+5") << false << false << false << none;
        QTest::newRow("strict space") << QByteArray(" 5") << false << false << false << none;
        QTest::newRow("strict trailing newline") << QByteArray("5\n") << false << false << false << none;
        QTest::newRow("strict empty") << QByteArray("") << false << false << false << none;
        QTest::newRow("strict sign alone") << QByteArray("-") << false << false << false << none;
        QTest::newRow("strict two signs") << QByteArray("--5") << false << false << false << none;
        QTest::newRow("strict hex") << QByteArray("0x10") << false << false << false << none;
        QTest::newRow("strict decimal point") << QByteArray("1.5") << false << false << false << none;
        // This is one more than the largest qint64, and without saturation it gives no value
        // instead of wrapping round.
        QTest::newRow("strict past max")
            << QByteArray("9223372036854775808") << false << false << false << none;
        // The smallest value has no positive counterpart in qint64, so reading the digits as a
        // positive qint64 and negating afterwards would fail here.
        QTest::newRow("strict min") << QByteArray("-9223372036854775808") << false << false << false
                                    << std::optional<qint64>(INT64_MIN);
        // Kernel attributes: trimmed, either sign.
        QTest::newRow("attr padded") << QByteArray(" \t42\r\n\v\f") << true << true << false
                                     << std::optional<qint64>(42);
        QTest::newRow("attr plus") << QByteArray("+5") << true << true << false << std::optional<qint64>(5);
        // Only one sign is allowed. Merely skipping the plus and parsing the rest would read this
        // as -5.
        QTest::newRow("attr plus minus") << QByteArray("+-5") << true << true << false << none;
        QTest::newRow("attr minus plus") << QByteArray("-+5") << true << true << false << none;
        QTest::newRow("attr plus alone") << QByteArray("+") << true << true << false << none;
        QTest::newRow("attr blank") << QByteArray("  ") << true << true << false << none;
        // Trimming touches only the ends; a space between digits still makes the text invalid.
        QTest::newRow("attr inner space") << QByteArray("1 2") << true << true << false << none;
        QTest::newRow("attr past min") << QByteArray("-9223372036854775809") << true << true << false << none;
        // /proc figures: saturating.
        QTest::newRow("saturate high") << QByteArray("99999999999999999999") << false << false << true
                                       << std::optional<qint64>(INT64_MAX);
        QTest::newRow("saturate low") << QByteArray("-99999999999999999999") << false << false << true
                                      << std::optional<qint64>(INT64_MIN);
        // Saturation covers numbers that are too large, not malformed ones. The parser must look
        // past the digits that overflow to find the trailing x.
        QTest::newRow("saturate junk still fails")
            << QByteArray("99999999999999999999x") << false << false << true << none;
    }
    void signedDecimals() {
        QFETCH(QByteArray, text);
        QFETCH(bool, trim);
        QFETCH(bool, plus);
        QFETCH(bool, saturate);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(
            parseDecimal<qint64>(view(text), {.trimSpace = trim, .allowPlus = plus, .saturate = saturate}),
            expected);
    }

    void unsignedDecimals_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<bool>("saturate");
        QTest::addColumn<std::optional<quint64>>("expected");
        const std::optional<quint64> none;
        QTest::newRow("counter") << QByteArray("2469474853\n") << true << false
                                 << std::optional<quint64>(2469474853u);
        QTest::newRow("max") << QByteArray("18446744073709551615") << false << false
                             << std::optional<quint64>(UINT64_MAX);
        // One past the largest quint64: it fails here, while the next row gives the same digits
        // with saturation and expects the maximum.
        QTest::newRow("past max") << QByteArray("18446744073709551616") << true << false << none;
        QTest::newRow("past max saturates")
            << QByteArray("18446744073709551616") << false << true << std::optional<quint64>(UINT64_MAX);
        // A negative number is not treated as an overflow at the low end: even with saturation it
        // fails and does not become 0.
        QTest::newRow("minus") << QByteArray("-1") << false << true << none;
        QTest::newRow("minus zero") << QByteArray("-0") << false << false << none;
        QTest::newRow("plus") << QByteArray("+1") << true << false << none;
        QTest::newRow("leading zeros") << QByteArray("0007") << false << false << std::optional<quint64>(7);
        QTest::newRow("untrimmed space") << QByteArray("7 ") << false << false << none;
        // The escape \000 takes exactly three octal digits, so the bytes are '1', NUL and '2'. The
        // length is given because the constructor would otherwise stop at the NUL and leave a
        // valid "1".
        QTest::newRow("nul inside") << QByteArray("1\0002", 3) << true << false << none;
    }
    void unsignedDecimals() {
        QFETCH(QByteArray, text);
        QFETCH(bool, trim);
        QFETCH(bool, saturate);
        QFETCH(std::optional<quint64>, expected);
        // allowPlus is left at its default, which is why the "plus" row expects no value.
        QCOMPARE(parseDecimal<quint64>(view(text), {.trimSpace = trim, .saturate = saturate}), expected);
    }

    void narrowTypesKeepTheirRange() {
        QCOMPARE(parseDecimal<qint32>("2147483647"), std::optional<qint32>(2147483647));
        // The limits are those of the requested type, not of a 64-bit intermediate: 2147483648 is
        // one past the qint32 maximum and fails.
        QCOMPARE(parseDecimal<qint32>("2147483648"), std::optional<qint32>());
        QCOMPARE(parseDecimal<quint32>("4294967295"), std::optional<quint32>(4294967295u));
        QCOMPARE(parseDecimal<quint32>("4294967296"), std::optional<quint32>());
        // Saturation also stops at the limit of the narrow type, giving 4294967295.
        QCOMPARE(parseDecimal<quint32>("4294967296", {.saturate = true}),
                 std::optional<quint32>(4294967295u));
        // A minus sign gives no value and does not wrap to a large unsigned number.
        QCOMPARE(parseDecimal<unsigned>("-5"), std::optional<unsigned>());
    }

    void trimsAsciiSpaceOnly() {
        // All six ASCII space characters are removed from both ends, in either order, while the
        // space between a and b stays.
        QCOMPARE(trimmedAscii(" \t\r\n\v\fa b\f\v\n\r\t "), std::string_view("a b"));
        QCOMPARE(trimmedAscii("\xa0x\xa0"), std::string_view("\xa0x\xa0")); // no-break space is not ASCII
        // Text made only of spaces trims to an empty view.
        QCOMPARE(trimmedAscii("   "), std::string_view());
    }
};

QTEST_GUILESS_MAIN(TestParse)
#include "tst_parse.moc"
