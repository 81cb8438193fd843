/*
 * Checks the text parsers beneath the power supply scan, with no files involved. Integers are
 * accepted whole or not at all, a uevent is read line by line with unusable lines passed over, and
 * an attribute file is reduced to its first line. The parsers take a view of bytes, so the tests
 * can feed them zero bytes, broken UTF-8 and text without a final newline.
 */
#include "platform/linux/UeventParse.h"

#include <QTest>

#include <optional>

using namespace tessal::platform;

// Lets the optional be used as a test data column. The macro has to stand outside any namespace
// and ahead of the first addColumn that names the type.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestUeventParse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesKernelIntegers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("zero") << QByteArray("0") << std::optional<qint64>(0);
        QTest::newRow("micro-volts") << QByteArray("12473000") << std::optional<qint64>(12473000);
        QTest::newRow("signed") << QByteArray("-1053000") << std::optional<qint64>(-1053000);
        QTest::newRow("plus sign") << QByteArray("+5") << std::optional<qint64>(5);
        // Blanks, tabs and carriage returns around the number are dropped, whereas a space between
        // digits, as in "1 2", makes the text invalid.
        QTest::newRow("padded") << QByteArray(" 42\t\r") << std::optional<qint64>(42);
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << std::optional<qint64>(INT64_MAX);
        // The lowest value has a magnitude one larger than INT64_MAX, so a parser that builds the
        // positive number first and negates it last would overflow here.
        QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << std::optional<qint64>(INT64_MIN);
        // Out-of-range numbers give no value; they are neither clamped to the limit nor wrapped
        // round.
        QTest::newRow("one past max") << QByteArray("9223372036854775808") << std::optional<qint64>();
        QTest::newRow("one past min") << QByteArray("-9223372036854775809") << std::optional<qint64>();
        QTest::newRow("twenty digits") << QByteArray("99999999999999999999") << std::optional<qint64>();
        QTest::newRow("empty") << QByteArray("") << std::optional<qint64>();
        QTest::newRow("sign alone") << QByteArray("-") << std::optional<qint64>();
        QTest::newRow("trailing junk") << QByteArray("12abc") << std::optional<qint64>();
        QTest::newRow("decimal") << QByteArray("1.5") << std::optional<qint64>();
        QTest::newRow("inner space") << QByteArray("1 2") << std::optional<qint64>();
        QTest::newRow("non-utf8") << QByteArray("5\xff") << std::optional<qint64>();
    }
    void parsesKernelIntegers() {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<qint64>, expected);
        // The view carries its own length and points into text, which has to stay alive during the
        // call.
        QCOMPARE(parseSupplyInt(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))),
                 expected);
    }

    void ueventParsingIgnoresWhatIsNotAnAssignment() {
        // The first CAPACITY line has no equals sign and must not block the proper one after it.
        // TYPE has blanks around both key and value, and both sides are trimmed before use.
        QByteArray text = QByteArrayLiteral("garbage line\n"
                                            "=novalue\n"
                                            "POWER_SUPPLY_=x\n"
                                            "POWER_SUPPLY_CAPACITY\n"
                                            "  POWER_SUPPLY_TYPE = Battery \r\n"
                                            "POWER_SUPPLY_CAPACITY= 77 \r\n"
                                            "\xff\xfe\xfd\n"
                                            "POWER_SUPPLY_MODEL_NAME=\xff\xfeweird=more\n"
                                            "POWER_SUPPLY_VOLTAGE_NOW=12x\n"
                                            "POWER_SUPPLY_SERIAL_NUMBER=\n"
                                            "POWER_SUPPLY_STATUS=\xc3\x28\n"
                                            "ACTION=change\n");
        // The count of 27 is the key, the equals sign and "10". With the zero byte after it, the
        // value is neither 10 nor 1000 but invalid.
        text += QByteArray("POWER_SUPPLY_CURRENT_NOW=10", 27) + '\0' + QByteArray("00\n");
        text += "POWER_SUPPLY_CHARGE_NOW=4000000"; // last line without a newline
        const PowerSupply s =
            parseUevent(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        QCOMPARE(s.type, QByteArray("Battery"));
        QVERIFY(s.isBattery());
        QCOMPARE(s.value(SupplyAttr::Capacity), std::optional<qint64>(77));
        QCOMPARE(s.value(SupplyAttr::VoltageNow), std::optional<qint64>());
        QCOMPARE(s.value(SupplyAttr::CurrentNow), std::optional<qint64>());
        QCOMPARE(s.value(SupplyAttr::ChargeNow), std::optional<qint64>(4000000));
        // The status bytes are not valid UTF-8, and text that matches no known status ends up as
        // Unknown.
        QCOMPARE(s.status, SupplyStatus::Unknown);
        // Without a PRESENT line a supply counts as present, and without a SCOPE line it is not
        // treated as a device's battery.
        QVERIFY(s.isPresent());
        QVERIFY(!s.isDeviceScope());
    }

    // The posted dumps, turned into power_supply folders: from their POWER_SUPPLY_ lines, and as
    // posted (prompts, fences, quoting and all) to show the wrapping is read as nothing.

    void attributeTextIsItsFirstLineTrimmed_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("kernel line") << QByteArray("Battery\n") << QByteArray("Battery");
        QTest::newRow("padded, no newline") << QByteArray(" \tMains \r") << QByteArray("Mains");
        // Text after the first newline is cut off before trimming, so System has no effect on the
        // result.
        QTest::newRow("second line ignored") << QByteArray("Device\nSystem\n") << QByteArray("Device");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }
    void attributeTextIsItsFirstLineTrimmed() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(
            parseAttributeText(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))),
            expected);
    }
};

QTEST_GUILESS_MAIN(TestUeventParse)
#include "tst_ueventparse.moc"
