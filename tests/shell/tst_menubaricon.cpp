/*
 * Checks the battery glyph, its label and its tray icon by comparing strings, layout numbers and
 * the pixels of rendered images. Helpers first reduce an image to something comparable: the
 * colours of well-covered pixels, counts of covered rows or columns, contrast ratios, or
 * differences in alpha. A typical test asks layout() or trayLayout() where an element lies and
 * then examines that rectangle of the image, so both calls must be given the same size, ratio and
 * state. The legibility test and the picture sheets draw on one shared set of panels and battery
 * states. The sheets are also written to disk as PNG files.
 */
#include "shell/MenuBarBatteryIcon.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace tessal;
using Tint = BatteryMenuChrome::BatteryTint;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares channel by channel and leaves alpha out. The small tolerance takes up the rounding of
// colours stored premultiplied by their alpha.
bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colours of the well-covered pixels of a logical rectangle of an image.
QList<QColor> solidColours(const QImage& img, const QRectF& logical, int minAlpha = 200) {
    const qreal dpr = img.devicePixelRatio();
    // The logical rectangle is scaled to device pixels, widened to whole pixels and cut to the
    // image. At ratio 2 a strip 1.5 wide covers 3 pixel columns. An empty rectangle skips the
    // loops and gives an empty list.
    const QRect r = QRectF(logical.topLeft() * dpr, logical.size() * dpr).toAlignedRect() & img.rect();
    QList<QColor> out;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The default limit of 200 leaves out the blended pixels of smooth edges, whose colour
            // is less exact. Callers pass 1 to prove that nothing at all was painted somewhere.
            if (c.alpha() >= minAlpha) out << c;
        }
    }
    return out;
}

// Covered pixels along the symbol's middle row, drawn alone into a 27 x 13 box at scale 4.
int middleRowCoverage(const QString& symbol) {
    QImage img(27 * 4, 13 * 4, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(4);
    img.fill(Qt::transparent);
    {
        // The painter lives in its own block so that painting has ended before the pixels are
        // read.
        QPainter p(&img);
        MenuBarBatteryIcon::drawSymbol(p, symbol, QRectF(0, 0, 27, 13), Qt::black);
    }
    int covered = 0;
    for (int x = 0; x < img.width(); ++x) {
        // The image is 108 x 52 pixels, so this reads row 26. More than half covered counts as
        // covered.
        if (img.pixelColor(x, img.height() / 2).alpha() > 128) ++covered;
    }
    return covered;
}

// A background colour together with the ink a glyph would be given on it.
struct Panel {
    const char* name;
    QColor colour;
    GlyphInk ink;
};

// The panels a tray glyph meets: told light or dark, and untold (a halo) on either.
QList<Panel> panels() {
    // The halo ink is the same for both untold panels, since a glyph that was told nothing cannot
    // know which of them it is on.
    const GlyphInk halo(MenuBarBatteryIcon::defaultInk(), true);
    return {{"dark panel", QColor(0x24, 0x24, 0x26), GlyphInk(MenuBarBatteryIcon::defaultInk())},
            {"light panel", QColor(0xF2, 0xF2, 0xF2), GlyphInk(MenuBarBatteryIcon::lightPanelInk())},
            {"untold dark panel", QColor(0x24, 0x24, 0x26), halo},
            {"untold light panel", QColor(0xF2, 0xF2, 0xF2), halo}};
}

// The values are level, charging, on AC, present and, where given, low power. Between them they
// cover the four tints, a full battery and the plug.
std::vector<std::pair<const char*, BatteryGlyphState>> legibilityStates() {
    return {{"5 % critical", {5, false, false, true}},
            {"20 % charging", {20, true, true, true}},
            {"88 %", {88, false, false, true}},
            {"100 % full", {100, false, true, true}},
            {"57 % low power", {57, false, false, true, true}},
            {"no battery", {0, false, true, false}}};
}

// `pixels` is a copy, so resetting its ratio leaves the caller's glyph alone. With ratio 2 still
// set, a 32-pixel image would be painted 16 wide and no longer match the coordinates of the
// layout.
QImage onPanel(const QImage& glyph, const QColor& panel) {
    QImage out(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(panel);
    QImage pixels = glyph; // pixel for pixel, whatever the ratio
    pixels.setDevicePixelRatio(1);
    QPainter p(&out);
    p.drawImage(0, 0, pixels);
    return out;
}

// Relative luminance: each channel is first made linear, then weighted by how bright it looks. The
// weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor& c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(double(c.redF())) + 0.7152 * lin(double(c.greenF())) + 0.0722 * lin(double(c.blueF()));
}

// The luminance contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    // The lighter colour is put on top, so the order of the arguments does not matter. White
    // against black is (1 + 0.05) / (0 + 0.05) = 21.
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Drops the colours and keeps the coverage, so a comparison sees a difference in shape but not one
// in tint.
QImage alphaMask(const QImage& img) {
    return img.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_Alpha8);
}

// Counts pixels covered in one image and clear in the other; a difference of 128 or less, as along
// smooth edges, is ignored. The loops run over the size of `a`, so `b` must be as large.
int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 128 ? 1 : 0;
    return count;
}

} // namespace

// Lets the two types travel as columns of a test table. The macro has to stand outside the
// namespaces.
Q_DECLARE_METATYPE(BatteryGlyphState)
Q_DECLARE_METATYPE(GlyphInk)

class TestMenuBarIcon : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void label_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("watts");
        QTest::addColumn<int>("minutes"); // -1 unknown
        QTest::addColumn<bool>("wattsMode");
        QTest::addColumn<QString>("expected");

        // 143 minutes are 2 x 60 + 23. Under an hour figure the minutes take two digits, as in the
        // next row, where 123 gives 2h 03m.
        QTest::newRow("2h 23m") << 57 << false << false << true << 7.2 << 143 << false << "57% 2h 23m";
        QTest::newRow("2h 03m") << 57 << false << false << true << 7.2 << 123 << false << "57% 2h 03m";
        QTest::newRow("59m") << 57 << false << false << true << 7.2 << 59 << false << "57% 59m";
        // The hour form begins at exactly 60; 59 above is still plain minutes.
        QTest::newRow("60 is 1h 00m") << 57 << false << false << true << 7.2 << 60 << false << "57% 1h 00m";
        QTest::newRow("45m") << 12 << false << false << true << 7.2 << 45 << false << "12% 45m";
        QTest::newRow("1m") << 12 << false << false << true << 7.2 << 1 << false << "12% 1m";
        // The largest number of minutes still taken as an estimate: 1092 x 60 + 14 = 65534. One
        // more counts as no estimate, as a row below shows.
        QTest::newRow("65534 still shown")
            << 57 << false << false << true << 7.2 << 65534 << false << "57% 1092h 14m";
        // 0, a missing value and 65535 have the same outcome: the time is left out and the
        // percentage stands alone.
        QTest::newRow("0 minutes") << 57 << false << false << true << 7.2 << 0 << false << "57%";
        QTest::newRow("unknown minutes") << 57 << false << false << true << 7.2 << -1 << false << "57%";
        QTest::newRow("65535 minutes") << 57 << false << false << true << 7.2 << 65535 << false << "57%";
        QTest::newRow("charging to full") << 57 << true << true << true << 7.2 << 40 << false << "57% 40m";
        QTest::newRow("charging, no estimate") << 57 << true << true << true << 7.2 << -1 << false << "57%";
        // On AC without charging the 30 minutes are ignored. A level of 100 reads Full; 96 and 80
        // read AC.
        QTest::newRow("full on AC") << 100 << false << true << true << 7.2 << 30 << false << "100% Full";
        QTest::newRow("96 on AC") << 96 << false << true << true << 7.2 << 30 << false << "96% AC";
        QTest::newRow("80 on AC") << 80 << false << true << true << 7.2 << -1 << false << "80% AC";
        // Without a battery there is no percentage: the label is AC, or in watts mode the bare
        // power.
        QTest::newRow("no battery") << 0 << false << true << false << 12.0 << -1 << false << "AC";
        QTest::newRow("no battery, watts") << 0 << false << true << false << 12.0 << -1 << true << "12W";
        QTest::newRow("watts") << 57 << false << false << true << 7.2 << 143 << true << "57% 7.2W";
        // The number of decimals is chosen from the value before rounding: 9.96 is below 10, keeps
        // one decimal and rounds to 10.0, while 10.0 itself gets none.
        QTest::newRow("9.96 keeps a decimal")
            << 57 << false << false << true << 9.96 << 143 << true << "57% 10.0W";
        QTest::newRow("10 has none") << 57 << false << false << true << 10.0 << 143 << true << "57% 10W";
        QTest::newRow("12.4") << 57 << false << false << true << 12.4 << 143 << true << "57% 12W";
        // As printf rounds: the exact binary value, ties to even.
        QTest::newRow("tie 12.5") << 57 << false << false << true << 12.5 << 143 << true << "57% 12W";
        QTest::newRow("tie 0.25") << 57 << false << false << true << 0.25 << 143 << true << "57% 0.2W";
        // Values that are not finite read as 0 W. A huge finite one is capped at 99999, which
        // keeps the label short.
        QTest::newRow("not a number") << 57 << false << false << true << kNaN << 143 << true << "57% 0W";
        QTest::newRow("infinite") << 57 << false << false << true << kInf << 143 << true << "57% 0W";
        QTest::newRow("absurd") << 57 << false << false << true << 1e300 << 143 << true << "57% 99999W";
    }

    void label() {
        QFETCH(int, level);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(bool, present);
        QFETCH(double, watts);
        QFETCH(int, minutes);
        QFETCH(bool, wattsMode);
        QFETCH(QString, expected);
        // The table's -1 becomes an absent value. 0 and 65535 are passed on as they are, so
        // label() itself has to discard them.
        const std::optional<int> m = minutes < 0 ? std::nullopt : std::optional<int>(minutes);
        const auto mode = wattsMode ? MenuBarDisplayMode::watts : MenuBarDisplayMode::percent;
        QCOMPARE(MenuBarBatteryIcon::label(level, charging, onAC, present, watts, m, mode), expected);
    }

    void labelIgnoresTheUsersLocale() {
        const QLocale saved;
        // German writes a decimal comma. Both the Qt default and the C library's locale are
        // switched, since number formatting may follow either; where the locale is not installed,
        // setlocale() changes nothing.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_ALL, "de_DE.UTF-8"); // when installed
        const QString text =
            MenuBarBatteryIcon::label(57, false, false, true, 7.2, 143, MenuBarDisplayMode::watts);
        // Both locales are put back before the comparison, because a failing QCOMPARE returns at
        // once and would leave German set for the tests that follow.
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(saved);
        QCOMPARE(text, QStringLiteral("57% 7.2W"));
    }

    void fontSizeFollowsLabelLength_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<qreal>("pixelSize");
        // Seven characters take the smaller size and six the larger, so the change lies between
        // these two rows.
        QTest::newRow("7 characters") << "57% 45m" << 11.5;
        QTest::newRow("6 characters") << "57% 9m" << 12.5;
        QTest::newRow("100% Full") << "100% Full" << 11.5;
        QTest::newRow("AC") << "AC" << 12.5;
    }

    void fontSizeFollowsLabelLength() {
        QFETCH(QString, label);
        QFETCH(qreal, pixelSize);
        QCOMPARE(MenuBarBatteryIcon::labelFontPixelSize(label), pixelSize);
        // layout() has to choose the same size, or the measured width and the painted text would
        // drift apart.
        QCOMPARE(MenuBarBatteryIcon::layout(QStringLiteral("battery.50"), label).fontPixelSize, pixelSize);
        // The fractional size is really used: text at 12.5 is wider than at 11.5.
        QVERIFY(MenuBarBatteryIcon::measureText(label, 12.5).width() >
                MenuBarBatteryIcon::measureText(label, 11.5).width());
    }

    void digitsAreTabular() {
        // Labels that differ only in digits keep their width, so the item does not jitter.
        const qreal w = MenuBarBatteryIcon::measureText(QStringLiteral("11% 1h 11m"), 11.5).width();
        // Both labels have digits, signs and spaces in the same places. In a font with
        // proportional digits a 1 tends to be narrower than an 8, so this pair would show the
        // difference.
        QCOMPARE(MenuBarBatteryIcon::measureText(QStringLiteral("88% 8h 08m"), 11.5).width(), w);
    }

    void imageSize_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("wattsMode");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<qreal>("dpr");

        // 57 is drawn with the 50 symbol: the picture knows a few fill steps, while the exact
        // level is left to the text.
        QTest::newRow("battery") << 57 << false << false << true << false << "battery.50" << QSizeF(27, 13)
                                 << 1.0;
        QTest::newRow("charging") << 96 << true << true << true << false << "battery.100.bolt"
                                  << QSizeF(27, 13) << 1.0;
        QTest::newRow("full on AC") << 100 << false << true << true << false << "battery.100"
                                    << QSizeF(27, 13) << 2.0;
        // On AC and not yet full the bolt shows even though charging is false; at 100, in the row
        // above, it is gone.
        QTest::newRow("topping up on AC")
            << 96 << false << true << true << false << "battery.100.bolt" << QSizeF(27, 13) << 1.0;
        // The plug is narrower than the box allows: its box is widened to 22.
        QTest::newRow("no battery") << 0 << false << true << false << false << "powerplug.fill"
                                    << QSizeF(22, 17) << 1.0;
        QTest::newRow("no battery, watts, 1.5x")
            << 0 << false << true << false << true << "powerplug.fill" << QSizeF(22, 17) << 1.5;
    }

    void imageSize() {
        QFETCH(int, level);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(bool, present);
        QFETCH(bool, wattsMode);
        QFETCH(QString, symbol);
        QFETCH(QSizeF, box);
        QFETCH(qreal, dpr);
        const auto mode = wattsMode ? MenuBarDisplayMode::watts : MenuBarDisplayMode::percent;

        QCOMPARE(BatteryMenuChrome::batterySymbol(level, charging, onAC, present), symbol);
        const QString text = MenuBarBatteryIcon::label(level, charging, onAC, present, 12.0, 143, mode);
        const auto l = MenuBarBatteryIcon::layout(symbol, text);
        QCOMPARE(l.symbolBox, box);
        const QSizeF measured =
            MenuBarBatteryIcon::measureText(text, MenuBarBatteryIcon::labelFontPixelSize(text));
        // Left margin 2, symbol, gap 5, text, right margin 2 and one spare pixel, rounded up as a
        // sum. For the 27-wide battery that is 37 plus the text. The height is fixed at 20.
        const int width = static_cast<int>(std::ceil(2 + box.width() + 5 + measured.width() + 2 + 1));
        QCOMPARE(l.imageSize, QSize(width, 20));
        // The symbol is centred vertically on whole pixels, the label starts 5 after it.
        QCOMPARE(l.symbolRect.left(), 2.0);
        // The space below the symbol is rounded down, so an odd pixel goes above it. For height 13
        // that is floor(3.5) = 3 below and 20 - 3 - 13 = 4 above; for the plug's 17 it is 1 below
        // and 2 above.
        QCOMPARE(l.symbolRect.top(), 20 - std::floor((20 - box.height()) / 2) - box.height());
        QCOMPARE(l.textTopLeft.x(), 2 + box.width() + 5);

        const QImage img = MenuBarBatteryIcon::image(level, charging, onAC, present, 12.0, 143, mode,
                                                     MenuBarBatteryIcon::defaultInk(), dpr, false);
        QVERIFY(!img.isNull());
        QCOMPARE(img.devicePixelRatio(), dpr);
        // Device pixels are rounded up so that a fractional ratio cuts nothing off: a width of 71
        // at 1.5 needs 107 pixels, not 106.
        QCOMPARE(img.size(),
                 QSize(static_cast<int>(std::ceil(width * dpr)), static_cast<int>(std::ceil(20 * dpr))));
    }

    void symbolBoxIsClamped() {
        // Our own symbols already lie inside 22...34 x 13...18 (the plug only after widening).
        for (const QString& name : {QStringLiteral("battery.0"), QStringLiteral("battery.75.bolt"),
                                    QStringLiteral("powerplug.fill")}) {
            const QSizeF box = MenuBarBatteryIcon::layout(name, QStringLiteral("57%")).symbolBox;
            // The limits are inclusive, and the symbols do touch them: the batteries are 13 high,
            // the least allowed, and the plug is 22 wide, also the least.
            QVERIFY2(box.width() >= 22 && box.width() <= 34 && box.height() >= 13 && box.height() <= 18,
                     qPrintable(name));
        }
    }

    void colours_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("onAC");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("lowPower");
        QTest::addColumn<QColor>("ink");
        // The tint travels as an int and is cast back in the test.
        QTest::addColumn<int>("tint");

        const QColor grey = MenuBarBatteryIcon::defaultInk();
        const QColor dark(0x20, 0x20, 0x20);
        QTest::newRow("on battery: template")
            << 57 << false << false << true << false << grey << int(Tint::normal);
        QTest::newRow("template, dark ink")
            << 57 << false << false << true << false << dark << int(Tint::normal);
        QTest::newRow("full on AC: template")
            << 100 << false << true << true << false << grey << int(Tint::normal);
        // Low power is on in this row, yet the glyph stays untinted: with no battery there is
        // nothing to warn about.
        QTest::newRow("no battery: template")
            << 0 << false << true << false << true << grey << int(Tint::normal);
        // Low power is on here as well, so the row also proves that charging comes before it.
        QTest::newRow("charging: green") << 57 << true << true << true << true << grey << int(Tint::charging);
        QTest::newRow("low power: yellow")
            << 57 << false << false << true << true << grey << int(Tint::lowPower);
        // The threshold is inclusive: 20 is critical at the default percentage, and 21 in the next
        // row is not.
        QTest::newRow("at the critical percent: red")
            << 20 << false << false << true << false << grey << int(Tint::critical);
        QTest::newRow("above it: template")
            << 21 << false << false << true << false << grey << int(Tint::normal);
        // External power keeps even a level of 3 from turning red.
        QTest::newRow("on AC at 3 %: template")
            << 3 << false << true << true << false << grey << int(Tint::normal);
    }

    void colours() {
        QFETCH(int, level);
        QFETCH(bool, charging);
        QFETCH(bool, onAC);
        QFETCH(bool, present);
        QFETCH(bool, lowPower);
        QFETCH(QColor, ink);
        QFETCH(int, tint);
        const auto expectedTint = static_cast<Tint>(tint);
        QCOMPARE(BatteryMenuChrome::batteryTint(level, charging, onAC, present, lowPower,
                                                kCriticalBatteryPercentDefault),
                 expectedTint);

        const QImage img = MenuBarBatteryIcon::image(level, charging, onAC, present, 7.2, 143,
                                                     MenuBarDisplayMode::percent, ink, 2.0, lowPower);
        const bool isTemplate = expectedTint == Tint::normal;
        // The image carries its template flag as a text entry, "1" or "0". It must be "1" exactly
        // when no tint applies.
        QCOMPARE(img.text(QStringLiteral("template")),
                 isTemplate ? QStringLiteral("1") : QStringLiteral("0"));

        const QString symbol = BatteryMenuChrome::batterySymbol(level, charging, onAC, present);
        const QString text =
            MenuBarBatteryIcon::label(level, charging, onAC, present, 7.2, 143, MenuBarDisplayMode::percent);
        const auto l = MenuBarBatteryIcon::layout(symbol, text);
        // An untinted glyph uses the given ink for symbol and text alike. A tinted one paints the
        // symbol in the tint and the text in white.
        const QColor symbolInk = isTemplate ? ink : BatteryMenuChrome::tintColor(expectedTint);
        const QColor textInk = isTemplate ? ink : QColor(Qt::white);

        const QList<QColor> symbolPixels = solidColours(img, l.symbolRect);
        QVERIFY(!symbolPixels.isEmpty());
        for (const QColor& c : symbolPixels)
            QVERIFY2(near(c, symbolInk), qPrintable(c.name()));

        const QRectF textArea(l.textTopLeft, QSizeF(l.textWidth, l.textHeight));
        // White text at 0.92 reaches an alpha of about 235 where fully covered, so the limit for
        // tinted glyphs is lowered from 200 to 180 to keep enough pixels.
        const QList<QColor> textPixels = solidColours(img, textArea, isTemplate ? 200 : 180);
        QVERIFY(!textPixels.isEmpty());
        int maxAlpha = 0;
        for (const QColor& c : textPixels) {
            QVERIFY2(near(c, textInk), qPrintable(c.name()));
            // The strongest pixel stands for the text's real opacity, because weaker ones are only
            // partly covered. 0.92 x 255 rounds to 235, and 2 either way is accepted.
            maxAlpha = std::max(maxAlpha, c.alpha());
        }
        // Tinted glyphs write their text in white at 0.92.
        if (!isTemplate) QVERIFY(std::abs(maxAlpha - qRound(0.92 * 255)) <= 2);
        // Nothing is drawn between the symbol and the text, nor in the 2 px margin on the left.
        QVERIFY(solidColours(img, QRectF(0, 0, 1.5, 20), 1).isEmpty());
    }

    // The covered length of the middle row serves as a measure of the fill and has to grow
    // strictly from each step to the next, so no two steps can look alike there.
    void fillFollowsLevelBucket() {
        const int empty = middleRowCoverage(QStringLiteral("battery.0"));
        int previous = empty;
        for (const char* name : {"battery.25", "battery.50", "battery.75", "battery.100"}) {
            const int covered = middleRowCoverage(QString::fromLatin1(name));
            QVERIFY2(covered > previous, name);
            previous = covered;
        }
        // A bolt shows: it cuts its halo out of the fill.
        QVERIFY(middleRowCoverage(QStringLiteral("battery.100.bolt")) !=
                middleRowCoverage(QStringLiteral("battery.100")));
        // An empty battery has no fill for the bolt to cut into, so here the bolt can only add
        // covered pixels. On the full one just a change is asked for.
        QVERIFY(middleRowCoverage(QStringLiteral("battery.0.bolt")) > empty);
        QVERIFY(middleRowCoverage(QStringLiteral("powerplug.fill")) > 0);
    }

    void unknownSymbolsAreNotDrawn() {
        // Near misses of real names: a level without a symbol, a missing number, a doubled suffix
        // and a bolt by itself. canDrawSymbol() and drawSymbol() must agree in refusing them.
        for (const QString& name : {QStringLiteral("battery.60"), QStringLiteral("battery."), QString(),
                                    QStringLiteral("battery.100.bolt.bolt"), QStringLiteral("bolt")}) {
            QVERIFY2(!MenuBarBatteryIcon::canDrawSymbol(name), qPrintable(name));
            QImage img(30, 20, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            QVERIFY(!MenuBarBatteryIcon::drawSymbol(p, name, QRectF(0, 0, 27, 13), Qt::black));
        }
    }

    void textOnlyImage() {
        const QString text = QStringLiteral("57% 2h 03m");
        const QImage img = MenuBarBatteryIcon::textOnlyImage(text, QColor(Qt::red), false, 2.0);
        // 4 units on either side of the text, measured at size 12; the height is 16.
        const qreal width = std::ceil(MenuBarBatteryIcon::measureText(text, 12).width() + 8);
        // The size is compared in logical units. At ratio 2 the image has twice as many pixels
        // each way.
        QCOMPARE(img.deviceIndependentSize(), QSizeF(width, 16));
        QCOMPARE(img.text(QStringLiteral("template")), QStringLiteral("0"));
        const QList<QColor> pixels = solidColours(img, QRectF(0, 0, width, 16));
        QVERIFY(!pixels.isEmpty());
        for (const QColor& c : pixels)
            QVERIFY(near(c, Qt::red));
        // The text starts at x = 4.
        QVERIFY(solidColours(img, QRectF(0, 0, 3.5, 16), 1).isEmpty());
    }

    void absurdInputStaysSmall() {
        // Extremes of level, power, minutes and ratio at once. A ratio of 1e9 taken literally
        // would ask for an image too large to allocate, which comes out null, so the ratio has to
        // be limited: the result must exist and stay under 16384 pixels wide.
        const QImage img = MenuBarBatteryIcon::image(
            std::numeric_limits<int>::max(), false, false, true, 1e300, std::numeric_limits<int>::min(),
            MenuBarDisplayMode::watts, MenuBarBatteryIcon::defaultInk(), 1e9, false);
        QVERIFY(!img.isNull());
        QVERIFY(img.width() < 2048 * 8);
        // Negative minutes are handed over as a present value here, not as an absent one, and must
        // still add no time.
        QCOMPARE(MenuBarBatteryIcon::label(57, false, false, true, 0, std::numeric_limits<int>::min(),
                                           MenuBarDisplayMode::percent),
                 QStringLiteral("57%"));
    }

    void trayGlyphStandsOutOnItsPanel_data() {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QColor>("panel");
        QTest::newRow("light") << int(platform::ColorScheme::light) << QColor(0xF2, 0xF2, 0xF2);
        QTest::newRow("dark") << int(platform::ColorScheme::dark) << QColor(0x24, 0x24, 0x26);
    }

    void trayGlyphStandsOutOnItsPanel() {
        // Every state at every tray size, on the panel of its scheme: the normal glyph and the
        // digits must differ clearly from the panel (the tinted symbols carry their own colour).
        QFETCH(int, scheme);
        QFETCH(QColor, panel);
        // The second colour is invalid and so gives no hint, which leaves the scheme to decide the
        // ink.
        const QColor ink = MenuBarBatteryIcon::inkFor(platform::ColorScheme(scheme), QColor());
        const QList<BatteryGlyphState> states{
            {57, false, false, true, false}, {100, false, true, true, false}, {57, true, true, true, false},
            {12, false, false, true, false}, {57, false, false, true, true},  {0, false, true, false, false}};
        const QList<int> sizes = MenuBarBatteryIcon::trayIconSizes();
        QImage sheet(sizes.size() * 72, states.size() * 72, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(panel);
        QPainter sp(&sheet);
        for (int row = 0; row < states.size(); ++row) {
            for (int col = 0; col < sizes.size(); ++col) {
                const int s = sizes[col];
                QImage on(s, s, QImage::Format_ARGB32_Premultiplied);
                on.fill(panel);
                // The unnamed painter ends with this statement, so `on` can be read and copied
                // straight away.
                QPainter(&on).drawImage(0, 0, MenuBarBatteryIcon::trayImage(s, states[row], ink));
                sp.drawImage(col * 72 + (72 - s) / 2, row * 72 + (72 - s) / 2, on);
                if (states[row].tint() != Tint::normal) continue;
                // The most distinct pixel: a glyph drawn in the panel's own colour has none.
                int contrast = 0;
                // This `contrast` is a difference in grey from 0 to 255, not the ratio of the
                // function with the same name. On the dark panel, grey 36, some pixel must be
                // lighter than 186; on the light one, grey 242, some pixel must be darker than 92.
                for (int y = 0; y < s; ++y)
                    for (int x = 0; x < s; ++x)
                        contrast = std::max(contrast, std::abs(qGray(on.pixel(x, y)) - qGray(panel.rgb())));
                QVERIFY2(contrast > 150,
                         qPrintable(QStringLiteral("size %1 row %2: %3").arg(s).arg(row).arg(contrast)));
            }
        }
        sp.end();
    }

    void trayIcon() {
        const BatteryGlyphState charging{57, true, true, true, false};
        const QIcon icon = MenuBarBatteryIcon::trayIcon(charging);
        // The exact list matters because other tests loop over it, and the digits begin at its
        // second size.
        QCOMPARE(MenuBarBatteryIcon::trayIconSizes(), (QList<int>{16, 20, 22, 24, 32, 48, 64}));
        for (int s : MenuBarBatteryIcon::trayIconSizes())
            QVERIFY(icon.availableSizes().contains(QSize(s, s)));

        const QColor green = BatteryMenuChrome::tintColor(Tint::charging);
        for (int s : MenuBarBatteryIcon::trayIconSizes()) {
            const QImage img = MenuBarBatteryIcon::trayImage(s, charging);
            QCOMPARE(img.size(), QSize(s, s));
            // Ratio 1.0 matches the image above, which was drawn at the default ratio: its size is
            // s x s pixels. Only then do the layout's rectangles fit its pixels.
            const auto l = MenuBarBatteryIcon::trayLayout(s, 1.0, charging);
            // The battery and its bolt are in the tint.
            const QList<QColor> battery = solidColours(img, l.battery);
            QVERIFY(!battery.isEmpty());
            for (const QColor& c : battery)
                QVERIFY2(near(c, green), qPrintable(c.name()));
            QVERIFY(!solidColours(img, l.mark).isEmpty());
            // From 20 px on the level is written under the battery, in the ink.
            QCOMPARE(!l.digits.isEmpty(), s >= 20);
            // At 16 there is no rectangle for digits to look into. At the larger sizes they keep
            // the default ink although the battery above them is green.
            if (s >= 20) {
                const QList<QColor> digits = solidColours(img, l.digits);
                QVERIFY(!digits.isEmpty());
                for (const QColor& c : digits)
                    QVERIFY2(near(c, MenuBarBatteryIcon::defaultInk(), 3), qPrintable(c.name()));
            }
        }
        // The level's digits make a difference; the plug has no number.
        QVERIFY(MenuBarBatteryIcon::trayImage(32, {57, false, false, true, false}) !=
                MenuBarBatteryIcon::trayImage(32, {58, false, false, true, false}));
        // The two states differ in level alone, so a level that still influenced the plug would
        // show up here.
        QCOMPARE(MenuBarBatteryIcon::trayImage(32, {57, false, true, false, false}),
                 MenuBarBatteryIcon::trayImage(32, {12, false, true, false, false}));
        // A template tray glyph is drawn in the ink.
        const QImage normal =
            MenuBarBatteryIcon::trayImage(48, {57, false, false, true, false}, QColor(Qt::blue));
        // The whole image is searched: with a plain colour as ink, no well-covered pixel of
        // another colour, such as a halo, may appear.
        for (const QColor& c : solidColours(normal, QRectF(0, 0, 48, 48)))
            QVERIFY(near(c, Qt::blue));
    }

    void trayIconIsDrawnForEachSlot() {
        // What a tray paints into its slot is the pixmap drawn for that size and pixel ratio,
        // never another size scaled.
        const BatteryGlyphState state{88, false, false, true, false};
        const GlyphInk ink(MenuBarBatteryIcon::lightPanelInk());
        const QIcon icon = MenuBarBatteryIcon::trayIcon(state, ink);
        for (qreal dpr : MenuBarBatteryIcon::trayDevicePixelRatios()) {
            for (int s : {16, 20, 22, 24, 32, 48}) {
                // The slot has the size in device pixels, for example 32 for a 16 slot at ratio 2.
                // Its ratio is set before painting, because the icon picks its pixmap by the ratio
                // of the device it paints on.
                QImage slot(qRound(s * dpr), qRound(s * dpr), QImage::Format_ARGB32_Premultiplied);
                slot.setDevicePixelRatio(dpr);
                slot.fill(Qt::transparent);
                {
                    QPainter p(&slot);
                    icon.paint(&p, QRect(0, 0, s, s));
                }
                // Images are equal only if their pixels match exactly, so even a slight rescaling
                // would fail.
                QVERIFY2(slot == MenuBarBatteryIcon::trayImage(s, state, ink, dpr),
                         qPrintable(QStringLiteral("%1 px at %2").arg(s).arg(dpr)));
            }
        }
    }

    void trayInk_data() {
        // Together the rows fix an order of trust: a colour named by the tray comes first, then a
        // panel known to be dark, then the scheme, then the brightness of the palette. With none
        // of these, the default ink is drawn with a halo.
        QTest::addColumn<QColor>("tray"); // invalid: the tray says nothing
        QTest::addColumn<int>("scheme");
        QTest::addColumn<bool>("alwaysDark");
        QTest::addColumn<QColor>("palette");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<bool>("outline");

        using platform::ColorScheme;
        const QColor none;
        // These two are named after the panel they are meant for, not after their own shade:
        // `light` is the ink for a light panel.
        const QColor light = MenuBarBatteryIcon::lightPanelInk();
        const QColor dark = MenuBarBatteryIcon::defaultInk();
        const QColor trayInk(0x33, 0x22, 0x11);
        const QColor lightWindow(0xEF, 0xEF, 0xEF);
        const QColor darkWindow(0x30, 0x30, 0x30);
        QTest::newRow("tray colours over everything")
            << trayInk << int(ColorScheme::dark) << true << darkWindow << trayInk << false;
        QTest::newRow("tray colours alone")
            << trayInk << int(ColorScheme::noPreference) << false << none << trayInk << false;
        QTest::newRow("scheme dark") << none << int(ColorScheme::dark) << false << lightWindow << dark
                                     << false;
        QTest::newRow("scheme light")
            << none << int(ColorScheme::light) << false << darkWindow << light << false;
        // The panel's known darkness overrules both the light scheme and a light window colour.
        QTest::newRow("always-dark panel in the light scheme")
            << none << int(ColorScheme::light) << true << lightWindow << dark << false;
        QTest::newRow("always-dark panel, no scheme")
            << none << int(ColorScheme::noPreference) << true << none << dark << false;
        QTest::newRow("light palette")
            << none << int(ColorScheme::noPreference) << false << lightWindow << light << false;
        QTest::newRow("dark palette")
            << none << int(ColorScheme::noPreference) << false << darkWindow << dark << false;
        QTest::newRow("nothing known: halo")
            << none << int(ColorScheme::noPreference) << false << none << dark << true;
    }

    void trayInk() {
        QFETCH(QColor, tray);
        QFETCH(int, scheme);
        QFETCH(bool, alwaysDark);
        QFETCH(QColor, palette);
        QFETCH(QColor, ink);
        QFETCH(bool, outline);
        InkClues clues;
        // An invalid colour in the table leaves this clue unset. The palette below is assigned
        // even when invalid, so inkFor() itself has to take an invalid window colour as unknown.
        if (tray.isValid()) clues.trayForeground = tray;
        clues.scheme = platform::ColorScheme(scheme);
        clues.panelAlwaysDark = alwaysDark;
        clues.desktopWindow = palette;
        const GlyphInk decided = MenuBarBatteryIcon::inkFor(clues);
        QCOMPARE(decided.color, ink);
        QCOMPARE(decided.outline, outline);
    }

    void trayGlyphIsLegible_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<BatteryGlyphState>("state");
        QTest::addColumn<GlyphInk>("ink");
        QTest::addColumn<QColor>("panel");

        // 4 panels x 6 states x 2 ratios x 6 sizes give 288 rows. Each name spells out its
        // combination, so a failure tells which picture to look at.
        for (const Panel& panel : panels()) {
            for (const auto& [name, state] : legibilityStates()) {
                for (qreal dpr : {1.0, 2.0}) {
                    for (int s : {16, 20, 22, 24, 32, 48}) {
                        QTest::addRow("%s, %s, %d px at %g", panel.name, name, s, dpr)
                            << s << dpr << state << panel.ink << panel.colour;
                    }
                }
            }
        }
    }

    void trayGlyphIsLegible() {
        QFETCH(int, size);
        QFETCH(qreal, dpr);
        QFETCH(BatteryGlyphState, state);
        QFETCH(GlyphInk, ink);
        QFETCH(QColor, panel);
        const QImage glyph = MenuBarBatteryIcon::trayImage(size, state, ink, dpr);
        const int px = qRound(size * dpr);
        QCOMPARE(glyph.size(), QSize(px, px));
        QCOMPARE(glyph.devicePixelRatio(), dpr);
        // Given the ratio, the layout answers in device pixels: its rectangles are used on the
        // glyph's pixels directly, without scaling.
        const auto l = MenuBarBatteryIcon::trayLayout(size, dpr, state);
        // `shown` is the glyph blended onto the panel, as an eye would see it. Contrast is
        // measured there, while the ink is looked for in the bare glyph, whose alpha is still
        // known.
        const QImage shown = onPanel(glyph, panel);

        // Pixels in the ink's own colour, well covered.
        auto inkRows = [&](const QRect& box) {
            // Counts the rows holding at least one nearly opaque pixel close to the ink, which
            // gives the visible height of a shape without counting a halo or a tint of another
            // colour.
            int rows = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                bool any = false;
                for (int x = box.left(); x <= box.right() && !any; ++x) {
                    const QColor c = glyph.pixelColor(x, y);
                    any = c.alpha() >= 230 && near(c, ink.color, 24);
                }
                rows += any ? 1 : 0;
            }
            return rows;
        };

        auto bestContrast = [&](const QRect& box) {
            // Takes the best pixel rather than an average, so thin strokes with blended edges are
            // not marked down. An empty rectangle gives 0.
            double best = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    best = std::max(best, contrast(shown.pixelColor(x, y), panel));
            return best;
        };
        // Handled before the size, because the plug has no digits at any size. Its ink has to
        // reach over more than 0.4 of the height, which means at least 7 rows of 16.
        if (!state.present) {
            // The plug has no number, and is in the full ink.
            QVERIFY(l.digits.isEmpty());
            QVERIFY(inkRows(glyph.rect()) > 0.4 * px);
            QVERIFY(bestContrast(glyph.rect()) >= 7.0);
            return;
        }
        // Below 20 pixels there is no room for a number, so the checks on digits further down
        // would not apply.
        if (size < 20) {
            QVERIFY(l.digits.isEmpty());
            // Only the battery: a tinted one carries no ink at all.
            if (state.tint() != Tint::normal) QCOMPARE(inkRows(glyph.rect()), 0);
            QVERIFY(!l.battery.isEmpty());
            return;
        }
        // The number is the largest element, at least 60 % of the slot high, in the full ink.
        QVERIFY(!l.digits.isEmpty());
        // The digits must lie inside the slot, or the tray would cut them off.
        QVERIFY(l.digits.width() <= px && l.digits.bottom() < px && l.digits.top() >= 0);
        // The box is widened by one row above and below, in case the strokes reach past it, then
        // cut to the image so that no pixel outside is read. At 20 pixels at least 12 rows must
        // hold ink.
        const int rows = inkRows(l.digits.adjusted(0, -1, 0, 1) & glyph.rect());
        QVERIFY2(rows >= 0.6 * px, qPrintable(QStringLiteral("%1 rows of %2").arg(rows).arg(px)));
        QVERIFY(l.digits.height() > l.battery.height());
        // And it stands out from the panel.
        const double best = bestContrast(l.digits);
        QVERIFY2(best >= 7.0, qPrintable(QString::number(best)));
    }

    void smallTrayMarksStayDistinct_data() {
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("16 px") << 1.0;
        QTest::newRow("16 px at 2x") << 2.0;
    }

    void smallTrayMarksStayDistinct() {
        // With no room for digits, charging and a low level still show, each in its own shape.
        QFETCH(qreal, dpr);
        const GlyphInk ink;
        // The last value, 5, is the critical percentage. It keeps level 12 normal here, while the
        // same level counts as critical by default in `low`. The two pictures thus share their
        // level and differ just in the mark.
        const QImage plain =
            alphaMask(MenuBarBatteryIcon::trayImage(16, {12, false, false, true, false, 5}, ink, dpr));
        const QImage charging =
            alphaMask(MenuBarBatteryIcon::trayImage(16, {12, true, true, true}, ink, dpr));
        const QImage low = alphaMask(MenuBarBatteryIcon::trayImage(16, {12, false, false, true}, ink, dpr));
        QCOMPARE(BatteryGlyphState({12, false, false, true}).tint(), Tint::critical);
        // A twentieth of the area must differ. For 256 pixels the limit is 12, so at least 13 are
        // needed; for 1024 it is 51, so at least 52.
        const int area = qRound(16 * dpr) * qRound(16 * dpr);
        QVERIFY2(differingPixels(charging, low) > area / 20, "charging and low look alike");
        QVERIFY2(differingPixels(charging, plain) > area / 20, "the bolt does not show");
        QVERIFY2(differingPixels(low, plain) > area / 20, "the low mark does not show");
    }

    void traySheets() {
        // One sheet per slot size for people to look at: every state on each panel, at 1x and 2x,
        // each pixel drawn 4 x 4.
        constexpr int kZoom = 4;
        const QList<Panel> ps = panels();
        const auto states = legibilityStates();
        // Saving an image does not create folders, so the folder is made first.
        QDir().mkpath(QStringLiteral(TESSAL_SCREENS_DIR));
        for (int s : {16, 20, 22, 24, 32, 48}) {
            // A cell is 160 pixels wide for size 16, while the enlarged glyph takes 64, which
            // leaves panel colour around it. The sheet has 12 columns, six states at two ratios,
            // and a row for each panel.
            const int cell = (2 * s + 8) * kZoom;
            QImage sheet(cell * static_cast<int>(states.size()) * 2, cell * static_cast<int>(ps.size()),
                         QImage::Format_ARGB32_Premultiplied);
            sheet.fill(Qt::white);
            QPainter p(&sheet);
            for (int row = 0; row < ps.size(); ++row) {
                for (int i = 0; i < static_cast<int>(states.size()); ++i) {
                    for (int k = 0; k < 2; ++k) {
                        const qreal dpr = k + 1.0;
                        const QImage shown =
                            onPanel(MenuBarBatteryIcon::trayImage(
                                        s, states[static_cast<std::size_t>(i)].second, ps[row].ink, dpr),
                                    ps[row].colour);
                        // The two ratios of a state sit side by side: state 1 at 2x is column 2 x
                        // 1 + 1 = 3.
                        const QRect r((2 * i + k) * cell, row * cell, cell, cell);
                        p.fillRect(r, ps[row].colour);
                        // 1x shows each pixel as a 4 x 4 block, 2x as 2 x 2: same logical size.
                        const int side = s * kZoom;
                        // The fast transformation repeats pixels without blending, so the enlarged
                        // picture shows exactly what was drawn.
                        p.drawImage(QRect(r.center() - QPoint(side / 2, side / 2), QSize(side, side)),
                                    shown.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation));
                    }
                }
            }
            // Painting ends before the sheet is saved. A sheet that cannot be written fails the
            // test.
            p.end();
            const QString file = QStringLiteral(TESSAL_SCREENS_DIR "/tray-glyph-%1.png").arg(s);
            QVERIFY2(sheet.save(file), qPrintable(file));
        }
    }
};

// Needs the variant with a GUI application, since fonts, icons and pixmaps depend on one.
QTEST_MAIN(TestMenuBarIcon)
#include "tst_menubaricon.moc"
