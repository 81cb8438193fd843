/*
 * Checks the look and text rules of the user interface by running the real functions and comparing
 * their results with fixed values: colours, fonts, icons, time and status wording, control
 * geometry and screenshots. Tests with a _data twin are table driven: the twin fills rows, then
 * the test body runs once per row and fetches its columns by name. The theme is installed on the
 * application before the first test, and later tests read style, palette and font from there. One
 * temporary folder is shared by the tests that write desktop entries and icons, so each builds its
 * own paths below it. Pixel checks mostly draw into transparent images and read the alpha back.
 */
#include "FakeClock.h"
#include "base/Queue.h"
#include "history/DrainAnalysis.h"
#include "telemetry/PowerStore.h"
#include "ui/AppIcons.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Resources.h"
#include "ui/Screenshot.h"
#include "ui/TessalCopy.h"
#include "ui/Theme.h"
#include "ui/Tokens.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace tessal;
using namespace tessal::ui;

namespace {

// Every symbol a view names.
const QStringList kRequiredIcons = {
    QStringLiteral("battery.0"),           QStringLiteral("battery.25"),
    QStringLiteral("battery.50"),          QStringLiteral("battery.75"),
    QStringLiteral("battery.100"),         QStringLiteral("battery.0.bolt"),
    QStringLiteral("battery.25.bolt"),     QStringLiteral("battery.50.bolt"),
    QStringLiteral("battery.75.bolt"),     QStringLiteral("battery.100.bolt"),
    QStringLiteral("powerplug.fill"),      QStringLiteral("chevron.right"),
    QStringLiteral("chevron.down"),        QStringLiteral("circle.fill"),
    QStringLiteral("bolt.fill"),           QStringLiteral("leaf"),
    QStringLiteral("leaf.fill"),           QStringLiteral("cpu"),
    QStringLiteral("questionmark.circle"), QStringLiteral("arrow.up.right"),
    QStringLiteral("slider.horizontal.3"),
};

// Counts a pixel as soon as its alpha is above zero, so faint antialiased edges count as much as
// solid ones. The image needs an alpha channel: in an opaque format pixel() reports alpha 255
// everywhere and the result is just width times height.
int inkedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return n;
}

// Creates missing parent folders first. The result of mkpath() is not looked at, because a folder
// that could not be made shows up as a failed open() just after. A short write also gives false.
// The file is closed when f goes out of scope, so the data is on hand for whatever reads the path
// next.
bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The image is one flat colour, so scaling it does not change the colour in the middle.
// entryIconsResolve() relies on that: it asks for a 16 by 16 pixmap and tells by one centre pixel
// which file an icon came from.
bool writePng(const QString& path, QColor colour) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// Builds the state by hand, so a test can set flag combinations a real reading would seldom give,
// such as charging with onAC false. The two defaults describe the same time, 2:10 being 2 * 60 +
// 10 = 130 minutes. Rows that test a missing estimate override the text, the minutes or both.
PowerState view(bool present, bool charging, bool onAC, int level, QString timeText = QStringLiteral("2:10"),
                std::optional<int> minutes = 130) {
    PowerState v;
    v.batteryPresent = present;
    v.isCharging = charging;
    v.isOnAC = onAC;
    v.levelPercent = level;
    v.timeText = std::move(timeText);
    v.remainingMinutes = minutes;
    return v;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<int>)

class TestUiKit : public QObject {
    Q_OBJECT

    QTemporaryDir m_xdg;

private Q_SLOTS:
    // Qt Test calls this once before the other tests. If it fails, none of them run, which is
    // wanted here: without the temporary folder the entry tests have nowhere to write, and without
    // the theme the checks of the application's font, palette and style would read plain defaults.
    void initTestCase() {
        QVERIFY(m_xdg.isValid());
        installTheme(*qApp);
    }

    // Pins the design sizes, so changing a token is a deliberate act that also has to be made
    // here. Title and body share 13, and so differ only in how a view uses them, not in size.
    void typeAndSpaceTokens() {
        QCOMPARE(TessalType::hero, 28.0);
        QCOMPARE(TessalType::title, 13.0);
        QCOMPARE(TessalType::body, 13.0);
        QCOMPARE(TessalType::caption, 12.0);
        QCOMPARE(TessalType::micro, 11.0);
        QCOMPARE(TessalType::label, 10.0);
        QCOMPARE(TessalSpace::padH, 20.0);
        QCOMPARE(TessalSpace::padHTight, 16.0);
        QCOMPARE(TessalSpace::section, 14.0);
        QCOMPARE(TessalSpace::row, 8.0);
        QCOMPARE(TessalSpace::hairline, 16.0);
    }

    // Components are given as fractions from 0 to 1. The borders and labels are plain white that
    // differs only in alpha, so what they look like on screen depends on the background they are
    // drawn over.
    void paletteValues_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<double>("r");
        QTest::addColumn<double>("g");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("a");
        QTest::newRow("bg") << Palette::bg() << 0.05 << 0.05 << 0.08 << 1.0;
        QTest::newRow("card") << Palette::card() << 0.10 << 0.10 << 0.14 << 1.0;
        QTest::newRow("cardElevated") << Palette::cardElevated() << 0.14 << 0.14 << 0.18 << 1.0;
        QTest::newRow("border") << Palette::border() << 1.0 << 1.0 << 1.0 << 0.12;
        QTest::newRow("divider") << Palette::divider() << 1.0 << 1.0 << 1.0 << 0.08;
        QTest::newRow("labelPrimary") << Palette::labelPrimary() << 1.0 << 1.0 << 1.0 << 0.92;
        QTest::newRow("labelSecondary") << Palette::labelSecondary() << 1.0 << 1.0 << 1.0 << 0.55;
        QTest::newRow("labelTertiary") << Palette::labelTertiary() << 1.0 << 1.0 << 1.0 << 0.38;
        QTest::newRow("nGreen") << Palette::nGreen() << 0.10 << 1.00 << 0.50 << 1.0;
        QTest::newRow("nOrange") << Palette::nOrange() << 1.00 << 0.55 << 0.10 << 1.0;
        QTest::newRow("nPurple") << Palette::nPurple() << 0.72 << 0.45 << 1.00 << 1.0;
        QTest::newRow("nBlueish is white, not blue") << Palette::nBlueish() << 1.0 << 1.0 << 1.0 << 0.55;
    }
    void paletteValues() {
        QFETCH(QColor, colour);
        QFETCH(double, r);
        QFETCH(double, g);
        QFETCH(double, b);
        QFETCH(double, a);
        // QColor's own equality also compares the colour model, so a colour with the same
        // components but built as HSV would not equal an RGB one. The model is checked first,
        // before the components are read.
        QCOMPARE(colour.spec(), QColor::Rgb);
        // QColor keeps 16 bits per channel, a step of about 0.000015, so an exactly built colour
        // passes easily. A colour rounded to 8 bits does not: 0.05 * 255 = 12.75 becomes 13, and
        // 13 / 255 = 0.05098 is off by almost 0.001, ten times the tolerance.
        const double eps = 1e-4;
        QVERIFY2(std::abs(double(colour.redF()) - r) < eps,
                 qPrintable(QString::number(double(colour.redF()))));
        QVERIFY2(std::abs(double(colour.greenF()) - g) < eps,
                 qPrintable(QString::number(double(colour.greenF()))));
        QVERIFY2(std::abs(double(colour.blueF()) - b) < eps,
                 qPrintable(QString::number(double(colour.blueF()))));
        QVERIFY2(std::abs(double(colour.alphaF()) - a) < eps,
                 qPrintable(QString::number(double(colour.alphaF()))));
    }

    // Compares addresses, not just values, so the accessors have to return a reference to one
    // lasting object. An accessor returning a fresh QColor would not even compile here. nBlueish
    // and labelSecondary have equal values but must stay two objects, so that one can change
    // without the other.
    void paletteColoursAreBuiltOnce() {
        QCOMPARE(&Palette::card(), &Palette::card());
        QCOMPARE(&Palette::nBlueish(), &Palette::nBlueish());
        QCOMPARE(Palette::nBlueish(), Palette::labelSecondary());
        QVERIFY(&Palette::nBlueish() != &Palette::labelSecondary());
    }

    void bundledFaceIsRegistered() {
        QVERIFY(bundledFontLoaded());
        QCOMPARE(uiFontFamily(), QStringLiteral("Open Sans"));
        QVERIFY(QFontDatabase::families().contains(uiFontFamily()));
        // QFont::family() only repeats what was asked for, while QFontInfo reports the face that
        // was really chosen. Going through QFontInfo makes a silent fall back to a system font
        // fail here.
        QCOMPARE(QFontInfo(uiFont(13)).family(), uiFontFamily());
        QCOMPARE(QFontInfo(mono(36, QFont::DemiBold)).family(), uiFontFamily());
    }

    // Three weights come out, 400, 600 and 700, and any other request lands on one of them. Light
    // (300) goes up to 400, Medium (500) goes up to 600 and not down to 400, and Black (900) comes
    // down to 700. The weights are cast to int to match the column type.
    void weightsDrawTheBundledFaces_data() {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("drawn");
        QTest::newRow("light") << int(QFont::Light) << int(QFont::Normal);
        QTest::newRow("regular") << int(QFont::Normal) << int(QFont::Normal);
        QTest::newRow("medium") << int(QFont::Medium) << int(QFont::DemiBold);
        QTest::newRow("semibold") << int(QFont::DemiBold) << int(QFont::DemiBold);
        QTest::newRow("bold") << int(QFont::Bold) << int(QFont::Bold);
        QTest::newRow("black") << int(QFont::Black) << int(QFont::Bold);
    }
    void weightsDrawTheBundledFaces() {
        QFETCH(int, requested);
        QFETCH(int, drawn);
        // The mapping has to be done by uiFont() itself: the weight is read from the returned
        // QFont before the font database has any say. The two QFontInfo checks then show that the
        // database has a face of just that weight in the bundled family, so none needs to be
        // synthesised.
        const QFont font = uiFont(13, static_cast<QFont::Weight>(requested));
        QCOMPARE(int(font.weight()), drawn);
        // The face the font database actually picked has that weight.
        QCOMPARE(QFontInfo(font).weight(), drawn);
        QCOMPARE(QFontInfo(font).family(), uiFontFamily());
    }

    void digitsAreTabular_data() {
        QTest::addColumn<int>("weight");
        QTest::newRow("regular") << int(QFont::Normal);
        QTest::newRow("semibold") << int(QFont::DemiBold);
        QTest::newRow("bold") << int(QFont::Bold);
    }
    // Equal digit widths keep a running time or percentage from shifting as its figures change.
    // The single digits are measured first. The pair 11:11 and 88:88 then catches what they cannot
    // show, such as kerning between neighbouring figures or around the colon.
    void digitsAreTabular() {
        QFETCH(int, weight);
        const QFontMetricsF fm(uiFont(13, static_cast<QFont::Weight>(weight)));
        const qreal eight = fm.horizontalAdvance(QStringLiteral("8"));
        // Without this, a font that measures nothing would pass, since zero equals zero for each
        // digit below.
        QVERIFY(eight > 0);
        for (char d = '0'; d <= '9'; ++d)
            QCOMPARE(fm.horizontalAdvance(QString(QLatin1Char(d))), eight);
        QCOMPARE(fm.horizontalAdvance(QStringLiteral("11:11")),
                 fm.horizontalAdvance(QStringLiteral("88:88")));
    }

    void fractionalSizesAreDrawnExactly() {
        QCOMPARE(logicalPixelSize(uiFont(13)), 13.0);
        QCOMPARE(logicalPixelSize(uiFont(12.5)), 12.5);
        QCOMPARE(logicalPixelSize(mono(36)), 36.0);
        // Painted through drawText(), 12.5 lies between 12 and 13 on a scale-2 image, not on either.
        const QString text = QStringLiteral("HHHHHHHHHHHHHHHHHHHH");
        // Returns the rightmost device column holding any ink. The image is 800 by 80 pixels with
        // a ratio of 2, so the painter works in 400 by 40 logical units and half a logical pixel
        // can still move the edge. White on transparent lets alpha alone tell ink from background.
        const auto inkWidth = [&text](double size) {
            QImage image(QSize(400, 40) * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setPen(Qt::white);
            drawText(p, QRectF(0, 0, 400, 40), Qt::AlignLeft | Qt::AlignVCenter, text, uiFont(size));
            p.end();
            int right = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    right = qAlpha(image.pixel(x, y)) > 0 ? std::max(right, x) : right;
            }
            return right;
        };
        // The order is strict on purpose. If 12.5 were rounded on the way to the painter, its
        // width would equal that of 12 or of 13 and one of the two comparisons would fail. Twenty
        // letters in a row add up the small difference per letter until it is clearly more than
        // one column.
        const int w12 = inkWidth(12), w125 = inkWidth(12.5), w13 = inkWidth(13);
        QVERIFY2(w12 < w125 && w125 < w13,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(w12).arg(w125).arg(w13)));
        const qreal s12 = textSize(uiFont(12), text).width();
        const qreal s125 = textSize(uiFont(12.5), text).width();
        const qreal s13 = textSize(uiFont(13), text).width();
        QVERIFY(s12 < s125 && s125 < s13);
        // Measured widths grow in proportion to the size, so 12.5 has to fall halfway between 12
        // and 13, give or take rounding. This catches a size that is merely different, such as
        // 12.1, which the ordering above would let through.
        QVERIFY(std::abs(s125 - (s12 + s13) / 2) < 2);
    }

    // Two rules apply. A value that is no usable size, meaning zero, negative, NaN or infinite,
    // becomes the default of 13. A finite positive size is kept but clamped to the range 1 to 512,
    // so 0.01 gives 1 and 1e12 gives 512. Infinity therefore ends at 13 and not at the upper
    // limit.
    void badSizesAreSanitised_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("drawn");
        QTest::newRow("zero") << 0.0 << 13.0;
        QTest::newRow("negative") << -4.0 << 13.0;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 13.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 13.0;
        QTest::newRow("tiny") << 0.01 << 1.0;
        QTest::newRow("huge") << 1e12 << 512.0;
    }
    void badSizesAreSanitised() {
        QFETCH(double, size);
        QFETCH(double, drawn);
        QCOMPARE(logicalPixelSize(uiFont(size)), drawn);
    }

    void everyNamedIconExists() {
        // The comparison runs one way only: the set may hold more icons than the views need, but
        // each required name has to be in it. The fallback is checked too, because unknown names
        // are drawn with it.
        const QStringList names = iconNames();
        for (const QString& name : kRequiredIcons)
            QVERIFY2(names.contains(name), qPrintable(name));
        QVERIFY(hasIcon(fallbackIconName()));
        QVERIFY(!hasIcon(QString()));
    }

    void iconsRenderTinted_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qreal>("dpr");
        // The rows come from the icon set itself, so a newly added symbol is tested without a
        // change here. The scale is part of the row name, which keeps the two rows of one symbol
        // apart. It is written as qreal(1) because Qt Test insists that a value's type is exactly
        // that of its column.
        for (const QString& name : iconNames()) {
            QTest::newRow(qPrintable(name + QStringLiteral(" @1"))) << name << qreal(1);
            QTest::newRow(qPrintable(name + QStringLiteral(" @2"))) << name << qreal(2);
        }
    }
    void iconsRenderTinted() {
        QFETCH(QString, name);
        QFETCH(qreal, dpr);
        const QColor tint = Palette::nOrange();
        const QPixmap pm = icon(name, tint, QSize(18, 18), dpr);
        QCOMPARE(pm.devicePixelRatio(), dpr);
        // The requested size is logical, and the pixmap holds size times ratio: 18 by 18 at ratio
        // 2 is 36 by 36 pixels.
        QCOMPARE(pm.size(), QSize(18, 18) * dpr);
        const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(inkedPixels(image) > 0);
        // Every pixel with enough coverage to carry a colour is the tint.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb px = image.pixel(x, y);
                // Getting a colour back from a premultiplied pixel divides by its alpha, which
                // enlarges rounding errors. At alpha 10 one stored step is worth about 25 levels
                // of colour, at 128 only about 2, which is the tolerance used below. Fainter edge
                // pixels could thus fail even when tinted correctly.
                if (qAlpha(px) < 128) continue;
                QVERIFY2(std::abs(qRed(px) - tint.red()) <= 2 && std::abs(qGreen(px) - tint.green()) <= 2 &&
                             std::abs(qBlue(px) - tint.blue()) <= 2,
                         qPrintable(QStringLiteral("%1,%2 is %3").arg(x).arg(y).arg(px, 8, 16)));
            }
        }
    }

    void iconTintKeepsItsAlphaAndSizesAreSafe() {
        QColor half = Palette::labelPrimary();
        half.setAlphaF(0.5f);
        // At ratio 2 the 20 by 20 icon has 40 by 40 pixels, so (20, 20) is its centre and fully
        // covered by the circle. What is left there is the tint's own alpha: 0.5 * 255 = 127.5,
        // rounded to 128. A tint whose alpha was dropped would give 255.
        const QImage image = icon(QStringLiteral("circle.fill"), half, QSize(20, 20), 2).toImage();
        QCOMPARE(qAlpha(image.pixel(20, 20)), 128);

        // A non-square size centres the symbol; empty sizes and odd ratios never fail.
        const QPixmap wide = icon(QStringLiteral("circle.fill"), Qt::white, QSize(30, 20), 2);
        QCOMPARE(wide.size(), QSize(60, 40));
        // The image is 60 by 40, and a symbol 40 pixels square centred in it leaves 10 clear
        // columns on each side. Column 2 is in that margin and column 30 is the middle. A
        // stretched or left-aligned symbol would put ink nearer to the edge.
        QCOMPARE(qAlpha(wide.toImage().pixel(2, 20)), 0);
        QCOMPARE(qAlpha(wide.toImage().pixel(30, 20)), 255);
        // A size with no area gives a null pixmap, whether a side is zero or negative. A caller
        // that computes sizes from a layout can therefore get a null pixmap and has to be ready
        // for it.
        QVERIFY(icon(QStringLiteral("cpu"), Qt::white, QSize(0, 16), 2).isNull());
        QVERIFY(icon(QStringLiteral("cpu"), Qt::white, QSize(-3, -3), 2).isNull());
        const QPixmap nanDpr =
            icon(QStringLiteral("cpu"), Qt::white, QSize(16, 16), std::numeric_limits<qreal>::quiet_NaN());
        // A ratio that is not a number is treated as 1, which is why 16 by 16 comes back unscaled.
        QCOMPARE(nanDpr.size(), QSize(16, 16));
        // Unbounded, this request would be 100000 * 8 = 800000 pixels per side. Each side is
        // capped at 2048 device pixels instead, so a wild size costs a bounded amount of memory.
        QCOMPARE(icon(QStringLiteral("cpu"), Qt::white, QSize(100000, 100000), 8).size(), QSize(2048, 2048));
    }

    void batteryFillFollowsTheLevel() {
        int previous = -1;
        for (const char* level : {"0", "25", "50", "75", "100"}) {
            const QString name = QStringLiteral("battery.") + QLatin1String(level);
            // The outline is common to the five levels, so only the fill can make the count grow.
            // Requiring a strict increase from one level to the next catches two levels that share
            // a drawing as well as levels in the wrong order.
            const int ink = inkedPixels(icon(name, Qt::white, QSize(24, 24), 2).toImage());
            QVERIFY2(ink > previous, qPrintable(name));
            previous = ink;
            const QImage plain = icon(name, Qt::white, QSize(24, 24), 2).toImage();
            const QImage bolt = icon(name + QStringLiteral(".bolt"), Qt::white, QSize(24, 24), 2).toImage();
            QVERIFY2(plain != bolt, qPrintable(name));
        }
    }

    void unknownIconDrawsTheFallbackAndWarnsOnce() {
        const QImage fallback = icon(fallbackIconName(), Qt::white, QSize(16, 16), 2).toImage();
        // The order matters. ignoreMessage() uses up exactly one matching warning and fails the
        // test if none arrives, and failOnWarning() then turns a second one into a failure.
        // Together they demand one warning for repeated lookups. The name must not be asked for
        // earlier in this program, or its single warning would already be spent.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no icon named \"no\\.such\\.symbol\"")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("no icon named")));
        QCOMPARE(icon(QStringLiteral("no.such.symbol"), Qt::white, QSize(16, 16), 2).toImage(), fallback);
        QCOMPARE(icon(QStringLiteral("no.such.symbol"), Qt::white, QSize(16, 16), 2).toImage(), fallback);
        // Falls under failOnWarning() as well: building a set for the same unknown name must stay
        // silent and still give something that can be drawn.
        QVERIFY(!iconSet(QStringLiteral("no.such.symbol"), Qt::white).isNull());
    }

    void iconSetDrawsAtEverySize() {
        const QIcon set = iconSet(QStringLiteral("chevron.right"), Palette::labelTertiary());
        QVERIFY(!set.isNull());
        // QIcon may hand back a pixmap smaller than the one asked for when it has only fixed sizes
        // to offer. Comparing the size at 11, 16 and 32 shows that the set draws the symbol for
        // each request, for example 22 by 22 pixels for 11 at ratio 2.
        for (const int side : {11, 16, 32}) {
            const QPixmap pm = set.pixmap(QSize(side, side), 2.0);
            QCOMPARE(pm.size(), QSize(side, side) * 2);
            QVERIFY(inkedPixels(pm.toImage()) > 0);
        }
        const QImage normal = set.pixmap(QSize(16, 16), 1.0).toImage();
        const QImage disabled = set.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage();
        QVERIFY(normal != disabled);
        QVERIFY(!genericAppIcon().pixmap(QSize(24, 24)).isNull());
    }

    // The valid column separates two results that look alike. A line that cannot be split, such as
    // one with an open quote, gives no value at all, while an empty line gives a list with no
    // entries. The args column is not compared for rows that are not valid.
    void execLineSplitting_data() {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/foo --new %U") << true
                               << QStringList{QStringLiteral("/usr/bin/foo"), QStringLiteral("--new"),
                                              QStringLiteral("%U")};
        QTest::newRow("quoted path with spaces")
            << QStringLiteral("\"/opt/My App/run\" -x") << true
            << QStringList{QStringLiteral("/opt/My App/run"), QStringLiteral("-x")};
        // After C++ has read the literal, the line holds a backslash before the quote, before a
        // backslash and before the dollar sign. Each of those backslashes is dropped and the
        // character after it kept, and the escaped quote does not end the argument.
        QTest::newRow("escapes inside quotes")
            << QStringLiteral("\"/opt/a\\\"b\\\\c\\$d\" x") << true
            << QStringList{QStringLiteral("/opt/a\"b\\c$d"), QStringLiteral("x")};
        // An empty pair of quotes is an argument of its own. Dropping it would move bar from the
        // third place to the second and change what the program is told.
        QTest::newRow("empty quoted argument")
            << QStringLiteral("foo \"\" bar") << true
            << QStringList{QStringLiteral("foo"), QString(), QStringLiteral("bar")};
        QTest::newRow("runs of blanks") << QStringLiteral("  foo \t bar  ") << true
                                        << QStringList{QStringLiteral("foo"), QStringLiteral("bar")};
        QTest::newRow("open quote") << QStringLiteral("\"/opt/broken -x") << false << QStringList();
        QTest::newRow("empty") << QString() << true << QStringList();
    }
    void execLineSplitting() {
        QFETCH(QString, exec);
        QFETCH(bool, valid);
        QFETCH(QStringList, args);
        const std::optional<QStringList> got = splitExecLine(exec);
        QCOMPARE(got.has_value(), valid);
        // The optional may be read only when it holds a value, so the list is compared just for
        // the valid rows.
        if (valid) QCOMPARE(*got, args);
    }

    void desktopEntryParsing_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("iconName");
        QTest::addColumn<QString>("wmClass");
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=X\n";
        QTest::newRow("plain") << head + "Exec=/usr/bin/foo %F\nIcon=foo\nStartupWMClass=Foo\n"
                               << true << QStringLiteral("/usr/bin/foo") << QStringLiteral("foo")
                               << QStringLiteral("Foo");
        // This entry has no Type key and is still accepted, whereas Type=Link below is refused.
        // Blanks around the equals sign and at the end of the value go away, and so does the
        // carriage return, which would otherwise end up in the icon name.
        QTest::newRow("blanks around = and CRLF")
            << QByteArray("# comment\r\n[Desktop Entry]\r\nExec = bar -q\r\nIcon =  bar-icon \r\n") << true
            << QStringLiteral("bar") << QStringLiteral("bar-icon") << QString();
        QTest::newRow("localised keys ignored, first key wins")
            << head + "Icon[de]=de-icon\nIcon=real\nIcon=later\nExec=a\n"
            << true << QStringLiteral("a") << QStringLiteral("real") << QString();
        QTest::newRow("only the first group")
            << head + "Exec=main\n[Desktop Action new]\nExec=other\nIcon=other\n"
            << true << QStringLiteral("main") << QString() << QString();
        // A line that opens a bracket without closing it starts no new group, so the Icon line
        // after it still counts for the main entry. The proper header further down does end the
        // group, and the icon named other is not taken.
        QTest::newRow("broken header line passed over")
            << head + "Exec=main\n[Desktop Action\nIcon=still-main\n[Desktop Action new]\nIcon=other\n"
            << true << QStringLiteral("main") << QStringLiteral("still-main") << QString();
        // The program is the first word that does not belong to env itself. A=1 is passed over as
        // an assignment, and -u is passed over together with its value B, so the path that follows
        // is what counts.
        QTest::newRow("env prefix") << head + "Exec=env A=1 -u B /opt/eta/eta --x\n"
                                    << true << QStringLiteral("/opt/eta/eta") << QString() << QString();
        // Taking the first word would make each application started this way look like the same
        // program. The value of --command is what is really run, so it wins over both the launcher
        // and the application id.
        QTest::newRow("flatpak command")
            << head +
                   "Exec=/usr/bin/flatpak run --branch=stable --command=gimp-2.10 org.gimp.GIMP @@u %U @@\n"
            << true << QStringLiteral("gimp-2.10") << QString() << QString();
        // Two layers of escapes are undone in turn. The eight backslashes in the source are four
        // in the file, the desktop entry's string rules make them two, and the quoting rules of
        // Exec make them one. The \s turns into a space in the first layer, so it works in Icon
        // too, which has no second layer.
        QTest::newRow("string escapes")
            << head + "Exec=\"/opt/a\\\\\\\\b/c\\sd\"\nIcon=x\\sy\n"
            << true << QStringLiteral("/opt/a\\b/c d") << QStringLiteral("x y") << QString();
        QTest::newRow("link entry") << QByteArray("[Desktop Entry]\nType=Link\nURL=https://example.org\n")
                                    << false << QString() << QString() << QString();
        QTest::newRow("no group") << QByteArray("Exec=foo\nIcon=foo\n") << false << QString() << QString()
                                  << QString();
        QTest::newRow("other group first")
            << QByteArray("[Something]\nExec=foo\n") << false << QString() << QString() << QString();
        // Bytes that are no valid UTF-8 do not make the entry invalid. Each bad byte becomes one
        // replacement character: two at the start of Exec and one in Icon, where a lead byte has
        // nothing following it.
        QTest::newRow("not UTF-8") << head + "Exec=\xff\xfe/bin/x\nIcon=\xc3\n"
                                   << true << QStringLiteral("\uFFFD\uFFFD/bin/x") << QStringLiteral("\uFFFD")
                                   << QString();
    }
    void desktopEntryParsing() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QString, program);
        QFETCH(QString, iconName);
        QFETCH(QString, wmClass);
        const std::optional<DesktopEntry> e = parseDesktopEntry(text);
        QCOMPARE(e.has_value(), valid);
        // The remaining checks read through the optional, which is empty for refused entries, so
        // those rows end here.
        if (!valid) return;
        QCOMPARE(e->program, program);
        QCOMPARE(e->icon, iconName);
        QCOMPARE(e->startupWMClass, wmClass);
    }

    // A home and a shared data folder, a bin folder with links, and entries of every matching kind.
    void desktopEntryMatching_data() {
        // The files are written here and not in the test body, because this runs once while the
        // body runs for each row. The rows then share one tree and only read it.
        const QString root = m_xdg.path();
        const QString home = root + QStringLiteral("/home");
        const QString shared = root + QStringLiteral("/shared");
        const QString apps = shared + QStringLiteral("/applications/");
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=X\n";
        // QVERIFY returns from the function it is in, which here is the lambda alone. A failed
        // write is recorded as a failure, but the remaining entries are still written.
        const auto entry = [&](const QString& path, const QByteArray& body) {
            QVERIFY(writeFile(path, head + body));
        };

        entry(home + QStringLiteral("/applications/alpha.desktop"),
              "Exec=" + root.toUtf8() + "/opt/alpha/bin/alpha --flag %U\nIcon=" + root.toUtf8() +
                  "/icons/alpha.png\n");
        // Has the same file name as the entry in the home folder, which comes first in the
        // resolver's list and hides this one. The test body checks the icon as well as the id,
        // since the id alone could not tell the two apart.
        entry(apps + QStringLiteral("alpha.desktop"), "Exec=/nowhere/shadowed\nIcon=shadowed\n");
        entry(apps + QStringLiteral("beta.desktop"), "Exec=beta %F\nIcon=tessaltest-beta\n");
        entry(apps + QStringLiteral("gamma.desktop"),
              "Exec=\"" + root.toUtf8() + "/opt/Gamma App/gamma run\" --x\nIcon=g\n");
        // Neither the file name nor the program name resembles DeltaWindow, so the row that looks
        // for deltawindow can succeed only through StartupWMClass. The next entry works the same
        // way: its program is a shell, which leaves the desktop file's name as the only link.
        entry(apps + QStringLiteral("delta.desktop"), "Exec=launch-delta\nStartupWMClass=DeltaWindow\n");
        entry(apps + QStringLiteral("org.example.Epsilon.desktop"), "Exec=sh -c \"epsilon-start\"\nIcon=e\n");
        entry(apps + QStringLiteral("hidden.desktop"), "Hidden=true\nExec=/opt/hid/hidden-app\nIcon=h\n");
        entry(apps + QStringLiteral("quiet.desktop"), "NoDisplay=true\nExec=/opt/quiet/quiet-app\nIcon=q\n");
        entry(apps + QStringLiteral("kde/zeta.desktop"), "Exec=/opt/zeta/zeta\nIcon=z\n");
        entry(apps + QStringLiteral("eta.desktop"), "Exec=env GDK_BACKEND=x11 /opt/eta/eta\nIcon=eta\n");
        entry(apps + QStringLiteral("theta.desktop"), "Exec=" + root.toUtf8() + "/bin/theta\nIcon=t\n");
        entry(apps + QStringLiteral("iota.desktop"), "Exec=iota\nIcon=i\n");
        entry(apps + QStringLiteral("kappa.desktop"), "Exec=/opt/kappa/averyverylongprogramname\nIcon=k\n");
        entry(apps + QStringLiteral("lambda.desktop"),
              "TryExec=lambda-real\nExec=/usr/lib/lambda/wrapper.sh\nIcon=l\n");
        QVERIFY(writeFile(
            apps + QStringLiteral("link.desktop"),
            "[Desktop Entry]\nType=Link\nName=L\nExec=/opt/link/link\nURL=file:///opt/link/link\n"));
        // Several entries for one program: an icon first, then a visible entry, whatever the file order.
        entry(apps + QStringLiteral("mu-helper.desktop"),
              "NoDisplay=true\nExec=/opt/mu/mu --helper\nIcon=mu\n");
        // In plain byte order mu-helper sorts before mu, since a hyphen comes before a full stop,
        // and nu-a sorts before nu-b. In both pairs the entry that must win is the later one, so
        // simply taking the first file would fail. nu-b also shows that having an icon outweighs
        // being visible.
        entry(apps + QStringLiteral("mu.desktop"), "Exec=/opt/mu/mu\nIcon=mu\n");
        entry(apps + QStringLiteral("nu-a.desktop"), "Exec=/opt/nu/nu\n");
        entry(apps + QStringLiteral("nu-b.desktop"), "NoDisplay=true\nExec=/opt/nu/nu\nIcon=nu\n");
        entry(apps + QStringLiteral("python-tool.desktop"), "Exec=python3 /opt/tool/tool.py\nIcon=p\n");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bin")));
        // theta: the entry names a link; the running program is the file the link points at.
        QVERIFY(writeFile(root + QStringLiteral("/lib/theta-real"), "#!"));
        // QFile::link() does not replace an existing file, so this step depends on the temporary
        // folder being new for each run of the program.
        QVERIFY(QFile::link(root + QStringLiteral("/lib/theta-real"), root + QStringLiteral("/bin/theta")));
        // iota: a bare name found in the bin folder, a link to the real program.
        QVERIFY(writeFile(root + QStringLiteral("/lib/iota-bin"), "#!"));
        // iota is to be found like a command, by bare name in the bin folder, so its target is
        // given the owner's execute permission. The target for theta goes without it, as that
        // entry spells out the full path.
        QFile::setPermissions(root + QStringLiteral("/lib/iota-bin"),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QVERIFY(QFile::link(root + QStringLiteral("/lib/iota-bin"), root + QStringLiteral("/bin/iota")));

        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        // An empty id in the last column stands for no match. The exe and name columns are what is
        // known about a running process, and rows leave one of them empty to show that the other
        // is enough by itself.
        QTest::newRow("absolute Exec path") << root + QStringLiteral("/opt/alpha/bin/alpha")
                                            << QStringLiteral("alpha") << QStringLiteral("alpha.desktop");
        // The two clues point to different entries here, the path to alpha and the process name to
        // beta. The full path is the stronger one, as any program may call itself beta.
        QTest::newRow("path beats another entry's name")
            << root + QStringLiteral("/opt/alpha/bin/alpha") << QStringLiteral("beta")
            << QStringLiteral("alpha.desktop");
        // Linux adds this suffix to the path of a running program whose file was removed or
        // replaced, as happens during an update. It has to be taken off before comparing, or an
        // updated program would lose its icon until restarted.
        QTest::newRow("replaced binary") << root + QStringLiteral("/opt/alpha/bin/alpha (deleted)")
                                         << QString() << QStringLiteral("alpha.desktop");
        QTest::newRow("bare Exec by executable name")
            << QStringLiteral("/usr/lib/beta/beta") << QStringLiteral("x") << QStringLiteral("beta.desktop");
        QTest::newRow("bare Exec by process name")
            << QString() << QStringLiteral("beta") << QStringLiteral("beta.desktop");
        QTest::newRow("quoted Exec with args")
            << root + QStringLiteral("/opt/Gamma App/gamma run") << QStringLiteral("gamma run")
            << QStringLiteral("gamma.desktop");
        QTest::newRow("StartupWMClass, any case")
            << QString() << QStringLiteral("deltawindow") << QStringLiteral("delta.desktop");
        QTest::newRow("desktop file name")
            << QStringLiteral("/usr/bin/whatever") << QStringLiteral("ORG.EXAMPLE.EPSILON")
            << QStringLiteral("org.example.Epsilon.desktop");
        QTest::newRow("Hidden entry")
            << QStringLiteral("/opt/hid/hidden-app") << QString() << QStringLiteral("hidden.desktop");
        QTest::newRow("NoDisplay entry")
            << QStringLiteral("/opt/quiet/quiet-app") << QString() << QStringLiteral("quiet.desktop");
        // An entry in a subfolder gets an id in which the slash becomes a hyphen, so
        // kde/zeta.desktop is known as kde-zeta.desktop.
        QTest::newRow("entry in a subfolder")
            << QStringLiteral("/opt/zeta/zeta") << QString() << QStringLiteral("kde-zeta.desktop");
        QTest::newRow("env prefix") << QStringLiteral("/opt/eta/eta") << QString()
                                    << QStringLiteral("eta.desktop");
        QTest::newRow("Exec through a link")
            << root + QStringLiteral("/lib/theta-real") << QString() << QStringLiteral("theta.desktop");
        QTest::newRow("bare name found in the bin folder")
            << root + QStringLiteral("/lib/iota-bin") << QString() << QStringLiteral("iota.desktop");
        // Linux keeps only the first 15 characters of a process name, and averyverylongpr is
        // exactly 15 long. A name of that length may thus be the start of a longer program name
        // and is compared as a prefix.
        QTest::newRow("kernel-cut process name")
            << QString() << QStringLiteral("averyverylongpr") << QStringLiteral("kappa.desktop");
        // One character shorter, at 14, the name cannot have been cut by the kernel. It is
        // therefore complete, and a prefix match would be a wrong guess.
        QTest::newRow("short prefix is no match")
            << QString() << QStringLiteral("averyverylongp") << QString();
        QTest::newRow("TryExec name")
            << QString() << QStringLiteral("lambda-real") << QStringLiteral("lambda.desktop");
        QTest::newRow("visible entry preferred")
            << QStringLiteral("/opt/mu/mu") << QString() << QStringLiteral("mu.desktop");
        QTest::newRow("entry with an icon preferred")
            << QStringLiteral("/opt/nu/nu") << QString() << QStringLiteral("nu-b.desktop");
        QTest::newRow("shell never matches by name")
            << QStringLiteral("/bin/sh") << QStringLiteral("sh") << QString();
        // An entry does name python3 as its program, but many unrelated scripts run under that
        // same name. Matching it would put one tool's icon on all of them, so no match is the
        // right answer here.
        QTest::newRow("interpreter never matches by name")
            << QStringLiteral("/usr/bin/python3") << QStringLiteral("python3") << QString();
        QTest::newRow("link entries are not apps")
            << QStringLiteral("/opt/link/link") << QStringLiteral("link") << QString();
        QTest::newRow("unknown") << QStringLiteral("/opt/none/none") << QStringLiteral("none") << QString();
        QTest::newRow("nothing to go on") << QString() << QString() << QString();
    }
    void desktopEntryMatching() {
        QFETCH(QString, exe);
        QFETCH(QString, name);
        QFETCH(QString, id);
        const QString root = m_xdg.path();
        // A new resolver for each row keeps one row's lookups from affecting the next. The folders
        // are handed in, which keeps the applications installed on the test machine out of the
        // result.
        AppIconResolver resolver({root + QStringLiteral("/home"), root + QStringLiteral("/shared")},
                                 {root + QStringLiteral("/bin")});
        const std::optional<DesktopEntry> e = resolver.match(exe, name);
        QCOMPARE(e ? e->id : QString(), id);
        // Reading e is fine at this point: had nothing matched, the id comparison above would have
        // failed and left the function.
        if (id == QLatin1String("alpha.desktop"))
            QCOMPARE(e->icon, root + QStringLiteral("/icons/alpha.png"));
    }

    void entryIconsResolve() {
        const QString root = m_xdg.path();
        // A data folder apart from the one used for matching, so the entries and their count here
        // do not depend on whether that test ran before.
        const QString data = root + QStringLiteral("/icondata");
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=X\n";
        QVERIFY(writePng(root + QStringLiteral("/icons/omega.png"), Qt::red));
        QVERIFY(
            writePng(data + QStringLiteral("/icons/hicolor/48x48/apps/tessaltest-themed.png"), Qt::green));
        QVERIFY(writePng(data + QStringLiteral("/pixmaps/tessaltest-pixmap.png"), Qt::blue));
        QVERIFY(
            writeFile(data + QStringLiteral("/applications/omega.desktop"),
                      head + "Exec=/opt/omega\nHidden=true\nIcon=" + root.toUtf8() + "/icons/omega.png\n"));
        QVERIFY(writeFile(data + QStringLiteral("/applications/themed.desktop"),
                          head + "Exec=/opt/themed\nNoDisplay=true\nIcon=tessaltest-themed\n"));
        QVERIFY(writeFile(data + QStringLiteral("/applications/pix.desktop"),
                          head + "Exec=/opt/pix\nIcon=tessaltest-pixmap.png\n"));
        QVERIFY(
            writeFile(data + QStringLiteral("/applications/noicon.desktop"), head + "Exec=/opt/noicon\n"));
        QVERIFY(writeFile(data + QStringLiteral("/applications/missing.desktop"),
                          head + "Exec=/opt/missing\nIcon=/no/such/file.png\n"));
        AppIconResolver resolver({data}, {});
        // Copies of a QIcon share one cache key, so an equal key shows that the very same generic
        // icon came back. Comparing pixels would be weaker, since another icon could happen to
        // look alike.
        const qint64 generic = genericAppIcon().cacheKey();
        const auto colourOf = [](const QIcon& icon) {
            return icon.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8);
        };

        // The three colours stand for three ways to name an icon: a full path, a theme name and a
        // file in the pixmaps folder written with its ending. The first two entries are hidden
        // from menus and must still supply their icon.
        QCOMPARE(colourOf(resolver.icon(QStringLiteral("/opt/omega"), QString())), QColor(Qt::red));
        QCOMPARE(colourOf(resolver.icon(QStringLiteral("/opt/themed"), QString())), QColor(Qt::green));
        QCOMPARE(colourOf(resolver.icon(QStringLiteral("/opt/pix"), QString())), QColor(Qt::blue));
        // From here on each lookup ends at the generic icon, for a different reason: an entry
        // without an icon, an icon file that does not exist, a program with no entry, and nothing
        // known at all. Callers thus get something to draw in these cases.
        QCOMPARE(resolver.icon(QStringLiteral("/opt/noicon"), QString()).cacheKey(), generic);
        QCOMPARE(resolver.icon(QStringLiteral("/opt/missing"), QString()).cacheKey(), generic);
        QCOMPARE(resolver.icon(QStringLiteral("/opt/unknown"), QStringLiteral("unknown")).cacheKey(),
                 generic);
        QCOMPARE(resolver.icon(QString(), QString()).cacheKey(), generic);

        // The tree is read once: an entry added later is not seen by this resolver.
        const qsizetype count = resolver.entryCount();
        QVERIFY(writeFile(data + QStringLiteral("/applications/late.desktop"),
                          head + "Exec=/opt/late\nIcon=x\n"));
        QCOMPARE(resolver.entryCount(), count);
        QVERIFY(!resolver.match(QStringLiteral("/opt/late"), QString()));
        QVERIFY(!resolver.icon(QString(), QStringLiteral("tessal-no-such-process")).isNull());
    }

    // The rows fix the order of the questions. No battery comes first, whatever else is set, then
    // charging, even with onAC false. On battery, a drop of 5 points is fast and 4 is not. On AC,
    // only a level of 100 reads as full, so 99 is still plugged in, and the drop plays no part.
    void statusChip_data() {
        QTest::addColumn<PowerState>("power");
        QTest::addColumn<int>("drop");
        QTest::addColumn<QString>("chip");
        QTest::newRow("no battery, whatever the flags")
            << view(false, true, false, 100) << 30 << QStringLiteral("Desktop");
        QTest::newRow("charging while AC reads false")
            << view(true, true, false, 40) << 30 << QStringLiteral("Charging");
        QTest::newRow("on battery, 4 points")
            << view(true, false, false, 60) << 4 << QStringLiteral("On battery");
        QTest::newRow("on battery, 5 points")
            << view(true, false, false, 60) << 5 << QStringLiteral("Draining fast");
        QTest::newRow("on AC at 99") << view(true, false, true, 99) << 0 << QStringLiteral("Plugged in");
        QTest::newRow("on AC at 100") << view(true, false, true, 100) << 0 << QStringLiteral("Full");
        QTest::newRow("on AC ignores the drop")
            << view(true, false, true, 50) << 20 << QStringLiteral("Plugged in");
    }
    void statusChip() {
        QFETCH(PowerState, power);
        QFETCH(int, drop);
        QFETCH(QString, chip);
        WhyDrain why;
        why.dropPercent = drop;
        QCOMPARE(TessalCopy::statusChip(power, why), chip);
    }

    // On battery or charging, a time is shown only if the minutes are known and the text is not
    // the placeholder. Either one missing gives the estimating text, so 130 minutes with
    // placeholder text still reads as an estimate. On AC without charging the text passes through
    // unchanged, even the placeholder.
    void friendlyTime_data() {
        const QString calc = QStringLiteral("Calculating\u2026");
        QTest::addColumn<PowerState>("power");
        QTest::addColumn<QString>("text");
        QTest::newRow("no battery") << view(false, true, false, 50, calc, std::nullopt)
                                    << QStringLiteral("Running on power adapter");
        QTest::newRow("on battery, known")
            << view(true, false, false, 50, QStringLiteral("2:10"), 130) << QStringLiteral("2:10");
        QTest::newRow("on battery, no minutes")
            << view(true, false, false, 50, QStringLiteral("2:10"), std::nullopt)
            << QStringLiteral("Estimating time left\u2026");
        QTest::newRow("on battery, placeholder text")
            << view(true, false, false, 50, calc, 130) << QStringLiteral("Estimating time left\u2026");
        QTest::newRow("charging, missing")
            << view(true, true, true, 50, calc, std::nullopt) << QStringLiteral("Estimating time left\u2026");
        QTest::newRow("charging, known")
            << view(true, true, true, 50, QStringLiteral("0:45"), 45) << QStringLiteral("0:45");
        QTest::newRow("on AC not charging, missing")
            << view(true, false, true, 80, calc, std::nullopt) << calc;
        QTest::newRow("on AC not charging, other text")
            << view(true, false, true, 80, QStringLiteral("—"), std::nullopt) << QStringLiteral("—");
    }
    void friendlyTime() {
        QFETCH(PowerState, power);
        QFETCH(QString, text);
        QCOMPARE(TessalCopy::friendlyTime(power), text);
    }

    void textsReadTheStoresState() {
        // The store is given only a pointer to the clock. The clock is declared first and so is
        // destroyed last, after the store that uses it.
        test::FakeClock clock;
        PowerStore::Deps deps;
        deps.clock = &clock;
        deps.workQueue = std::make_shared<ManualExecutor>();
        deps.mainQueue = std::make_shared<ManualExecutor>();
        // Stub readers that return empty results keep the store away from the test machine's own
        // battery and sensors. The values compared below come from the result passed to apply(),
        // with no polling round needed in between.
        deps.readers.readBattery = [](bool) { return BatSnap(); };
        deps.readers.readPackageWattsDetailed = [] { return PackageReading(); };
        deps.readers.readCoreShares = [] { return CoreShares(); };
        PowerStore store(std::move(deps));
        PowerPollResult r;
        r.snap.present = true;
        r.snap.level = 42;
        r.snap.charging = true;
        // Charging with onAC false is the case where the two flags disagree. The chip must read
        // Charging at the end, which shows that the status text works on the store's real state
        // just as it does on the hand-built one.
        r.snap.onAC = false;
        r.snap.minutes = 75;
        store.apply(r);
        const PowerState& v = store.state();
        QCOMPARE(v.batteryPresent, true);
        QCOMPARE(v.levelPercent, 42);
        QCOMPARE(v.isCharging, store.isCharging());
        QCOMPARE(v.isOnAC, store.isOnAC());
        QCOMPARE(v.timeText, store.timeText());
        QCOMPARE(v.remainingMinutes, store.remainingMinutes());
        WhyDrain why;
        QCOMPARE(TessalCopy::statusChip(store.state(), why), QStringLiteral("Charging"));
    }

    void fixedTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fullWindow") << TessalCopy::fullWindow() << QStringLiteral("Full Window");
        QTest::newRow("batteryMenu") << TessalCopy::batteryMenu() << QStringLiteral("Battery Menu");
        QTest::newRow("powerDraw") << TessalCopy::powerDraw() << QStringLiteral("Processor power draw");
        // The curly apostrophe, and further down the ellipsis and the middle dot, are spelled out
        // as UTF-8 bytes. A plain apostrophe or three full stops in the text would look nearly the
        // same on screen but fail here.
        QTest::newRow("whatsUsingPower")
            << TessalCopy::whatsUsingPower() << QString::fromUtf8("What\xe2\x80\x99s using power");
        QTest::newRow("whyBatteryDropped")
            << TessalCopy::whyBatteryDropped() << QStringLiteral("Why did battery drop?");
        QTest::newRow("useTessalAsBattery")
            << TessalCopy::useTessalAsBattery() << QStringLiteral("Use Tessal as the battery icon");
        QTest::newRow("nothingHeavy")
            << TessalCopy::nothingHeavy() << QStringLiteral("Nothing heavy running right now");
        QTest::newRow("whyCold")
            << TessalCopy::whyCold()
            << QStringLiteral("Keep Tessal open for about 15 minutes so it can learn your drain pattern.");
        QTest::newRow("estimatingTime")
            << TessalCopy::estimatingTime() << QString::fromUtf8("Estimating time left\xe2\x80\xa6");
        QTest::newRow("localOnly") << TessalCopy::localOnly()
                                   << QString::fromUtf8("Local only \xc2\xb7 no telemetry");
        QTest::newRow("clickMenuDoubleWindow")
            << TessalCopy::clickMenuDoubleWindow()
            << QString::fromUtf8("Click: menu \xc2\xb7 Double-click: full window");
    }
    void fixedTexts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // The flat controls are drawn by the app's style, not by style sheets: their geometry is what
    // the sheets gave them, and a click lands where the control shows.
    void flatControls() {
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, 100);
        bar.setPageStep(50);
        styleSlimScrollBar(&bar, 6);
        QCOMPARE(bar.sizeHint().width(), 6);
        bar.resize(6, 220);
        QStyleOptionSlider opt;
        // initFrom() copies only what widgets have in common, such as the rectangle and the
        // palette. Range, page step and position belong to the slider option and have to be set by
        // hand, or the handle would be worked out from defaults.
        opt.initFrom(&bar);
        opt.orientation = Qt::Vertical;
        opt.minimum = bar.minimum();
        opt.maximum = bar.maximum();
        opt.pageStep = bar.pageStep();
        opt.sliderPosition = 0;
        // Captures the option by reference, so a later call gives the handle for whatever position
        // is set by then.
        auto handle = [&] {
            return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
        };
        // 10 px clear at both ends, 1 px on the trailing side, a third of the track for half a page.
        QCOMPARE(handle(), QRect(0, 10, 5, 66));
        // At the end of the range the handle must touch the lower margin: 220 high less 10 clear
        // leaves 209 as the last row. The track is 200 long and the handle takes 50 / (100 + 50)
        // of it, which is 66 rounded down, so it now starts at 144. That is why the hit test at 20
        // below falls above the handle.
        opt.sliderPosition = 100;
        QCOMPARE(handle().bottom(), 209);
        // Above the handle pages up; there are no arrow buttons.
        QCOMPARE(bar.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, QPoint(2, 20), &bar),
                 QStyle::SC_ScrollBarSubPage);
        QCOMPARE(bar.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, QPoint(2, 4), &bar),
                 QStyle::SC_None);

        QSlider slider(Qt::Horizontal);
        slider.setRange(5, 25);
        styleThinSlider(&slider, SystemColor::accent());
        QCOMPARE(slider.sizeHint().height(), 16);
        slider.resize(200, 16);
        // Tests both ends of the range, because the knob must stay wholly inside the control. Its
        // left edge is at 0 for the value 5 and its right edge at 199 for 25, the last column of a
        // slider 200 wide.
        for (int value : {5, 25}) {
            slider.setValue(value);
            QStyleOptionSlider so;
            so.initFrom(&slider);
            so.orientation = Qt::Horizontal;
            so.minimum = 5;
            so.maximum = 25;
            so.sliderPosition = value;
            const QRect knob =
                slider.style()->subControlRect(QStyle::CC_Slider, &so, QStyle::SC_SliderHandle, &slider);
            QCOMPARE(knob.size(), QSize(16, 16));
            QCOMPARE(value == 5 ? knob.left() : knob.right(), value == 5 ? 0 : 199);
        }

        QPushButton link(QStringLiteral("Get key..."));
        // An unstyled button with the same text serves as the measure. The difference in width
        // between the two can then come only from the link styling, which may add no more than 8
        // pixels to the text.
        QPushButton plain(QStringLiteral("Get key..."));
        styleLinkButton(&link);
        const int text = link.fontMetrics().horizontalAdvance(link.text());
        QVERIFY2(link.sizeHint().width() <= text + 8, qPrintable(QString::number(link.sizeHint().width())));
        QVERIFY(link.sizeHint().width() < plain.sizeHint().width());
    }

    void themeIsDarkFusion() {
        // The application's style has to be a proxy wrapped around Fusion. The base style is asked
        // for its name, which shows what the proxy hands over to for everything it does not draw
        // itself.
        const auto* style = qobject_cast<const QProxyStyle*>(qApp->style());
        QVERIFY(style);
        QCOMPARE(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), SystemColor::windowBackground());
        QCOMPARE(QApplication::palette().color(QPalette::WindowText), SystemColor::label());
        // Lightness runs from 0 to 255, so this keeps the background of input fields in the
        // darkest quarter without fixing an exact colour.
        QVERIFY(QApplication::palette().color(QPalette::Base).lightness() < 64);
        QCOMPARE(QApplication::font().family(), uiFontFamily());
    }

    void widgetScreenshotIsDrawnAtScaleTwo() {
        QWidget card;
        applyDarkTheme(&card);
        // The palette is changed after applyDarkTheme(), so the card colour is laid over the
        // theme's and not the other way round.
        QPalette pal = card.palette();
        pal.setColor(QPalette::Window, Palette::card());
        card.setPalette(pal);
        auto* layout = new QVBoxLayout(&card);
        auto* label = new QLabel(QStringLiteral("Battery 87 %"));
        label->setFont(uiFont(TessalType::hero, QFont::DemiBold));
        layout->addWidget(label);
        card.resize(220, 80);

        const QString path = saveScreenshot(&card, QStringLiteral("ui-widget-sample"));
        QVERIFY(!path.isEmpty());
        const QImage image(path);
        QCOMPARE(image.size(), QSize(440, 160));
        // Pixel (2, 2) is one logical pixel in from the corner, inside the layout's margin and
        // clear of the label, so it shows the bare background. Finding the card colour there means
        // the widget's own palette made it into the picture.
        QCOMPARE(image.pixel(2, 2), Palette::card().rgb());

        // A name that would lead out of the screenshot folder is refused: an empty path comes back
        // and a warning is logged. ignoreMessage() has to come before the call, and it also fails
        // the test if the warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not written")));
        QVERIFY(saveScreenshot(&card, QStringLiteral("../escape")).isEmpty());
    }

    // The whole symbol set on the card colour, for people to look at: screens/ui-icons.png.
    void iconSheetScreenshot() {
        const QStringList names = iconNames();
        const int cellW = 112;
        const int cellH = 84;
        const int columns = 6;
        // Rounds up, so a last row that is only partly filled still gets its space. With 21 names
        // this is (21 + 5) / 6 = 4 rows, where plain division would give 3 and cut off the last
        // icons.
        const int rows = static_cast<int>((names.size() + columns - 1) / columns);
        const QSize logical(columns * cellW, rows * cellH + 36);
        // The image is allocated in device pixels, and the ratio set next lets the rest of the
        // drawing use logical units. Icons are asked for at the same scale, so they are drawn
        // sharp and not enlarged.
        QImage sheet(logical * kScreenshotScale, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(kScreenshotScale);
        sheet.fill(Palette::card());
        QPainter p(&sheet);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<QColor> tints = {Palette::labelPrimary(), Palette::nGreen(), Palette::nOrange(),
                                     Palette::nPurple()};
        for (qsizetype i = 0; i < names.size(); ++i) {
            // Places the icons row by row. Index 7 with six columns is column 1 of row 1, which
            // puts its cell at x = 112 and y = 84.
            const int x = static_cast<int>(i % columns) * cellW;
            const int y = static_cast<int>(i / columns) * cellH;
            p.fillRect(QRect(x + 4, y + 4, cellW - 8, cellH - 8), Palette::cardElevated());
            const QColor tint = tints[static_cast<int>(i % tints.size())];
            p.drawPixmap(x + 22, y + 12, icon(names[i], tint, QSize(32, 32), kScreenshotScale));
            p.drawPixmap(x + 64, y + 20,
                         icon(names[i], Palette::labelSecondary(), QSize(16, 16), kScreenshotScale));
            p.setPen(Palette::labelSecondary());
            drawText(p, QRectF(x + 4, y + 52, cellW - 8, 24), Qt::AlignCenter, names[i],
                     uiFont(TessalType::micro));
        }
        // A row of digits in each weight, to show the face and its even figures.
        const int textY = rows * cellH + 6;
        int textX = 8;
        p.setPen(Palette::labelPrimary());
        for (const QFont::Weight w : {QFont::Normal, QFont::DemiBold, QFont::Bold}) {
            drawText(p, QRectF(textX, textY, 140, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("1:11 8:88 87%"), uiFont(TessalType::caption, w));
            textX += 140;
        }
        drawText(p, QRectF(textX, textY, 140, 24), Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("12.5 px text"), uiFont(12.5));
        textX += 140;
        p.drawPixmap(textX, textY, genericAppIcon().pixmap(QSize(24, 24), kScreenshotScale));
        // The painter has to let go of the image before it is saved, so that the drawing is
        // finished and the image is no longer in use.
        p.end();
        const QString path = saveScreenshot(sheet, QStringLiteral("ui-icons"));
        QVERIFY(!path.isEmpty());
        // Reads the file back to show that it was really written. The factor is a plain 2 and not
        // the constant used for drawing, so changing the screenshot scale makes this test fail.
        QCOMPARE(QImage(path).size(), logical * 2);
    }
};

// Supplies main() with a QApplication, which fonts, pixmaps and widgets need before they can be
// used. The class is declared in a .cpp file, so its generated moc code has to be included after
// it.
QTEST_MAIN(TestUiKit)
#include "tst_uikit.moc"
