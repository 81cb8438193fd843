/*
 * Checks the dashboard's card widgets from the outside: the title, chart and text-fitting helpers
 * first, then rows, whole cards, buttons and a rendered picture. The helpers are compared with
 * tables of exact results, and the widgets are driven by clicks, accessibility calls and writes to
 * the settings store. Each test that needs a store takes a new one, so an expansion flag saved in
 * one test cannot reach another. Most card tests start from one sample state and then look at the
 * card, its header and the store, which have to agree after each change. The theme is installed
 * once before the rest, as the pixel checks compare against its colours.
 */
#include "base/Settings.h"
#include "ui/CardLayout.h"
#include "ui/Fonts.h"
#include "ui/MenuHairline.h"
#include "ui/MinimalButton.h"
#include "ui/MonitorRow.h"
#include "ui/MonitorSection.h"
#include "ui/MonitorSectionHeader.h"
#include "ui/Screenshot.h"
#include "ui/Sparkline.h"
#include "ui/Theme.h"
#include "ui/Tokens.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using namespace tessal;
using namespace tessal::ui;

namespace {

// The store key shared by the card and the test around it: tests write or read the flag under this
// key and then check that a card built with it agrees.
const QString kKey = QStringLiteral("tessalvorn.dash.section.power");

// A missing sparkline (nullopt) and an empty list are different inputs, and
// bodyFollowsTheExpansion passes both. The default means no chart.
MonitorSectionState cardState(const QString& key, bool defaultExpanded,
                              std::optional<QList<double>> sparkline = std::nullopt) {
    MonitorSectionState s;
    s.title = QStringLiteral("power");
    s.accent = Palette::nGreen();
    s.summary = QStringLiteral("8.4 W");
    s.sparkline = std::move(sparkline);
    s.storageKey = key;
    s.defaultExpanded = defaultExpanded;
    s.icon = QStringLiteral("bolt.fill");
    return s;
}

// Flattens points to text such as "0,32 50,16 100,0", so a failed comparison prints the whole
// series. arg() writes a double with six significant digits, which hides rounding noise and leaves
// whole numbers without a decimal point; 32032 still prints in full.
QString joined(const QList<QPointF>& points) {
    QStringList parts;
    for (const QPointF& p : points)
        parts << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row, so renaming one
// means renaming both.
class TestCards : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Never reset: one test object serves the whole run, so the number keeps rising across tests
    // and table rows.
    int m_files = 0;

    // Every call names a new file (s1.json, s2.json and so on) in the temporary directory, so the
    // store starts with no keys. Cards hold on to the store by reference; callers declare it
    // before the card or window, so that it is destroyed after them.
    std::unique_ptr<Settings> freshSettings() {
        return std::make_unique<Settings>(m_dir.filePath(QStringLiteral("s%1.json").arg(++m_files)));
    }

private Q_SLOTS:
    // Qt Test calls this before any other slot, and a failure here stops the run. The _data slots
    // that measure fonts also run after it.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        installTheme(*qApp);
    }

    void titleIsCapitalised_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("why card") << QStringLiteral("Why did battery drop?")
                                  << QStringLiteral("Why Did Battery Drop?");
        QTest::newRow("apostrophe") << QStringLiteral("What\u2019s using power")
                                    << QStringLiteral("What\u2019s Using Power");
        // Only the first letter of a word is raised and the others are lowered, so "mODE" becomes
        // "Mode" and an acronym would not survive.
        QTest::newRow("rest lowered") << QStringLiteral("ENERGY mODE") << QStringLiteral("Energy Mode");
        // Tabs and line breaks separate words just as spaces do, and they come through unchanged,
        // including the \r\n pair.
        QTest::newRow("tabs and breaks") << QStringLiteral("a\tb\nc\r\nd") << QStringLiteral("A\tB\nC\r\nD");
        QTest::newRow("spaces kept") << QStringLiteral("  two  words ") << QStringLiteral("  Two  Words ");
        QTest::newRow("hyphen is inside a word")
            << QStringLiteral("low-power mode") << QStringLiteral("Low-power Mode");
        // The first character of the word is "<", which has no upper case, so the "b" after it
        // stays small and the text is unchanged.
        QTest::newRow("markup stays text") << QStringLiteral("<b>bold</b>") << QStringLiteral("<b>bold</b>");
        QTest::newRow("digits") << QStringLiteral("10 MIN") << QStringLiteral("10 Min");
        QTest::newRow("empty") << QString() << QString();
    }
    void titleIsCapitalised() {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QCOMPARE(capitalisedTitle(title), shown);
    }

    // The expected points follow x = i / (n - 1) * width and y = height - value / top * height,
    // where top is the largest value but at least 0.001. For {0, 5, 10} in 100 by 32, the middle
    // point is x = 1 / 2 * 100 = 50 and y = 32 - 5 / 10 * 32 = 16.
    void sparklinePoints_data() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QString>("points");
        QTest::newRow("rising") << QList<double>{0, 5, 10} << QSizeF(100, 32)
                                << QStringLiteral("0,32 50,16 100,0");
        QTest::newRow("two values span the width")
            << QList<double>{4, 2} << QSizeF(80, 20) << QStringLiteral("0,0 80,10");
        // The floor under top matters here: with a top of 0 the division would be 0 / 0.
        QTest::newRow("all zero on the bottom edge")
            << QList<double>{0, 0, 0} << QSizeF(10, 32) << QStringLiteral("0,32 5,32 10,32");
        // The largest value is 0, so top becomes 0.001 and y = 32 + 1 / 0.001 * 32 = 32032.
        // Negative values are not clamped to the frame.
        QTest::newRow("negative below the frame")
            << QList<double>{-1, 0} << QSizeF(10, 32) << QStringLiteral("0,32032 10,32");
        // Dividing by 0.001 instead of 0.0005 puts the peak at half height: 10 - 0.5 * 10 = 5.
        QTest::newRow("tiny top is lifted")
            << QList<double>{0.0005, 0} << QSizeF(10, 10) << QStringLiteral("0,5 10,10");
        QTest::newRow("not clamped above")
            << QList<double>{2, 1} << QSizeF(10, 10) << QStringLiteral("0,0 10,5");
        QTest::newRow("empty is one zero") << QList<double>{} << QSizeF(100, 32) << QStringLiteral("0,32");
        // One point has no step between values, so x stays 0 instead of dividing by n - 1 = 0. The
        // value is its own top, which gives y = 0.
        QTest::newRow("single value") << QList<double>{7} << QSizeF(100, 32) << QStringLiteral("0,0");
        // The NaN must be replaced before the largest value is taken as well as before plotting;
        // top is then 4, and the first point lands on the bottom edge at 8.
        QTest::newRow("not a number counts as zero")
            << QList<double>{nan, 4} << QSizeF(10, 8) << QStringLiteral("0,8 10,0");
    }
    void sparklinePoints() {
        QFETCH(QList<double>, values);
        QFETCH(QSizeF, size);
        QFETCH(QString, points);
        // The ui:: prefix is required: inside this class the plain name finds the test slot, which
        // hides the function.
        QCOMPARE(joined(ui::sparklinePoints(values, size)), points);
        // A path holds one move followed by one line per further value, so three values give three
        // elements. An empty series still gives one, for its single zero point.
        QCOMPARE(sparklinePath(values, size).elementCount(), std::max<qsizetype>(values.size(), 1));
    }

    // What the widget strokes: a flat zero series along the bottom, one value draws nothing.
    void sparklineDraws() {
        Sparkline flat({0, 0, 0}, Palette::nGreen());
        flat.resize(100, 32);
        QImage image = renderWidget(&flat);
        // The flat line runs along the bottom, so the centre pixel is free of it and gives the
        // background colour. The same colour is the reference for the second image below.
        const QRgb background = image.pixel(image.width() / 2, image.height() / 2);
        QVERIFY(image.pixel(image.width() / 2, image.height() - 1) != background);
        QCOMPARE(image.pixel(image.width() / 2, 4), background);

        Sparkline single({5});
        single.resize(100, 32);
        image = renderWidget(&single);
        // Every pixel is compared, because a lone point drawn as a dot could appear anywhere and a
        // few samples might miss it.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixel(x, y), background);
        }
    }

    void rowValueFits_data() {
        const QFont font = uiFont(13, QFont::Medium);
        // The column widths are built from measured text instead of fixed pixels, so the rows keep
        // their meaning whichever font the platform supplies.
        const double word = textSize(font, QStringLiteral("mmmm")).width();
        const double two = textSize(font, QStringLiteral("mmmm mmmm")).width();
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");
        QTest::newRow("one line") << QStringLiteral("8.4 W") << 200.0 << 1.0 << 1 << false;
        // One and a half words of room cannot hold both words on a line. Wrapping comes before
        // shrinking, so the scale stays at 1.
        QTest::newRow("wraps onto two") << QStringLiteral("mmmm mmmm") << word * 1.5 << 1.0 << 2 << false;
        // Three words need two of them on one line, which fits once the scale is at or below about
        // 0.925. The expected 0.9 shows that the scale comes down in steps and does not settle on
        // the exact fit.
        QTest::newRow("shrinks to fit two")
            << QStringLiteral("mmmm mmmm mmmm") << two * 0.925 << 0.9 << 2 << false;
        // Six words at little more than one word per line cannot fit on two lines even at the
        // smallest scale, so the text is cut only after shrinking is used up.
        QTest::newRow("shrinks then cuts") << QStringLiteral("mmmm mmmm mmmm mmmm mmmm mmmm") << word * 1.2
                                           << kRowValueMinScale << 2 << true;
        // An empty value still counts as one line, not zero.
        QTest::newRow("empty") << QString() << 50.0 << 1.0 << 1 << false;
    }
    void rowValueFits() {
        QFETCH(QString, text);
        QFETCH(double, width);
        QFETCH(double, scale);
        QFETCH(int, lines);
        QFETCH(bool, elided);
        const RowValueFit fit = fitRowValue(text, uiFont(13, QFont::Medium), width);
        // The scale is a computed fraction, so it is compared with a relative tolerance; on
        // failure the actual value is printed.
        QVERIFY2(qFuzzyCompare(fit.scale, scale), qPrintable(QString::number(fit.scale)));
        QCOMPARE(fit.lines.size(), lines);
        QCOMPARE(fit.elided, elided);
        if (elided) {
            // The first line keeps its whole word; the cut falls on the last line, which ends in
            // an ellipsis.
            QCOMPARE(fit.lines.first(), QStringLiteral("mmmm"));
            QVERIFY(fit.lines.last().endsWith(QChar(0x2026)));
        } else {
            // Lines break at spaces, so joining them with one space must give back the full text
            // with no word lost.
            QCOMPARE(fit.lines.join(QLatin1Char(' ')), text);
        }
    }

    void rowGrowsWithItsValueAndReadsAsOneText() {
        MonitorRow row(QStringLiteral("Time left"), QStringLiteral("2:10"));
        const int oneLine = row.heightForWidth(220);
        row.setValue(QStringLiteral("About two hours and ten minutes at the current draw"));
        QVERIFY(row.heightForWidth(220) > oneLine);
        // The value may take two lines at most, so the row stays under three times its one-line
        // height, however long the text.
        QVERIFY(row.heightForWidth(220) < oneLine * 3);
        // The height a layout must keep comes from the width it gives, not from the narrowest form.
        QCOMPARE(row.minimumSizeHint().height(), oneLine);
        auto settings = freshSettings();
        // The card gets its own row made from the same texts, since the first one lives on the
        // stack and is queried again below. A card has to pass the wrapping height of its content
        // on to its layout.
        MonitorSection card(cardState(QString(), true), *settings, new MonitorRow(row.label(), row.value()));
        QVERIFY(card.heightForWidth(240) > card.heightForWidth(900));

        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&row);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::StaticText);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Time left"));
        QCOMPARE(a->text(QAccessible::Value), row.value());
        // With no children, a screen reader meets the label and value as one item, not as two
        // separate texts.
        QCOMPARE(a->childCount(), 0);
    }

    void expansionStartsFromTheStore_data() {
        QTest::addColumn<bool>("defaultExpanded");
        QTest::addColumn<QString>("stored"); // "", "true", "false", "text"
        QTest::addColumn<bool>("expanded");
        QTest::newRow("never written, default open") << true << QString() << true;
        QTest::newRow("never written, default closed") << false << QString() << false;
        QTest::newRow("stored closed wins") << true << QStringLiteral("false") << false;
        QTest::newRow("stored open wins") << false << QStringLiteral("true") << true;
        // The stored string is "yes", which must not be converted to true: the default is closed,
        // so such a conversion would open the card and fail the row.
        QTest::newRow("another type reads as default") << false << QStringLiteral("text") << false;
    }
    void expansionStartsFromTheStore() {
        QFETCH(bool, defaultExpanded);
        QFETCH(QString, stored);
        QFETCH(bool, expanded);
        auto settings = freshSettings();
        if (stored == QLatin1String("text"))
            settings->setString(kKey, QStringLiteral("yes"));
        else if (!stored.isEmpty())
            settings->setBool(kKey, stored == QLatin1String("true"));
        MonitorSection card(cardState(kKey, defaultExpanded), *settings, new QWidget);
        QCOMPARE(card.isExpanded(), expanded);
        // The header has its own expanded flag, which has to match the card from construction on,
        // before any toggle.
        QCOMPARE(card.header()->expanded(), expanded);
    }

    void toggleIsStoredAndSurvivesARestart() {
        auto settings = freshSettings();
        {
            MonitorSection card(cardState(kKey, true), *settings, nullptr);
            QVERIFY(!settings->contains(kKey)); // nothing stored until the user toggles
            QTest::mouseClick(card.header(), Qt::LeftButton);
            QVERIFY(!card.isExpanded());
            QCOMPARE(settings->boolValue(kKey, true), false);
        }
        // The first store is still open here, so the toggle must already be in the file and cannot
        // wait for the store's destruction. As the default is open, a closed card can only come
        // from the saved flag.
        Settings reopened(settings->filePath());
        MonitorSection again(cardState(kKey, true), reopened, nullptr);
        QVERIFY(!again.isExpanded());
    }

    void cardsOnOneKeyAgree() {
        auto settings = freshSettings();
        MonitorSection a(cardState(kKey, true), *settings, new QWidget);
        MonitorSection b(cardState(kKey, true), *settings, new QWidget);
        MonitorSection other(cardState(QStringLiteral("tessalvorn.dash.section.apps"), true), *settings,
                             new QWidget);
        // Watches the card that is not clicked: toggling the first one must reach it through the
        // store, and must signal exactly once.
        QSignalSpy spy(&b, &MonitorSection::expandedChanged);
        a.toggle();
        QVERIFY(!a.isExpanded());
        QVERIFY(!b.isExpanded());
        QVERIFY(other.isExpanded());
        QCOMPARE(spy.count(), 1);
        // No event loop runs between this write and the checks, so on the same thread the cards
        // must follow at once.
        settings->setBool(kKey, true); // another view writes the flag
        QVERIFY(a.isExpanded());
        QVERIFY(b.isExpanded());
        settings->remove(kKey); // absent again: back to the default
        QVERIFY(a.isExpanded());
    }

    // The store may be written from another thread; the card follows on its own thread.
    void followsAWriteFromAnotherThread() {
        auto settings = freshSettings();
        MonitorSection card(cardState(kKey, true), *settings, nullptr);
        std::thread writer([&] { settings->setBool(kKey, false); });
        // Joining ensures the write has finished, but the card's own update arrives through this
        // thread's event loop, so the check below has to keep processing events until it does.
        writer.join();
        QTRY_VERIFY(!card.isExpanded());
    }

    void bodyFollowsTheExpansion_data() {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<std::optional<QList<double>>>("sparkline");
        QTest::addColumn<bool>("chart");
        QTest::newRow("open with a chart")
            << true << std::optional<QList<double>>(QList<double>{1, 3, 2}) << true;
        QTest::newRow("open, no chart") << true << std::optional<QList<double>>() << false;
        QTest::newRow("open, empty chart") << true << std::optional<QList<double>>(QList<double>{}) << false;
        QTest::newRow("closed") << false << std::optional<QList<double>>(QList<double>{1, 3, 2}) << false;
    }
    void bodyFollowsTheExpansion() {
        QFETCH(bool, expanded);
        QFETCH(std::optional<QList<double>>, sparkline);
        QFETCH(bool, chart);
        auto settings = freshSettings();
        auto* content = new MonitorRow(QStringLiteral("Draw"), QStringLiteral("8.4 W"));
        MonitorSection card(cardState(kKey, expanded, sparkline), *settings, content);
        // The card is never shown, so isVisible() would be false for all parts. isVisibleTo() asks
        // whether a part would appear if the card did.
        QCOMPARE(card.hairline()->isVisibleTo(&card), expanded);
        QCOMPARE(card.content()->isVisibleTo(&card), expanded);
        QCOMPARE(card.sparkline()->isVisibleTo(&card), chart);
        if (chart) {
            QCOMPARE(card.sparkline()->height(), 32);
            QCOMPARE(card.sparkline()->values(), *sparkline);
        }
        // Showing and hiding parts posts layout requests; delivering them now keeps the size hints
        // below from being stale.
        QCoreApplication::sendPostedEvents();
        // A closed card is exactly as tall as its header: the hidden body leaves no spacing or
        // padding behind.
        if (!expanded) QCOMPARE(card.sizeHint().height(), card.header()->sizeHint().height());
        // Without a chart no room is kept for one: a chart adds its height, its padding (2 above,
        // 6 below) and the stack's spacing of 2 before the content.
        if (expanded && !chart) {
            QCoreApplication::sendPostedEvents();
            const int withoutChart = card.sizeHint().height();
            card.setState(cardState(kKey, true, QList<double>{1, 2}));
            QCoreApplication::sendPostedEvents();
            QCOMPARE(card.sizeHint().height(), withoutChart + 32 + 2 + 6 + 2);
        }
    }

    // On screen the body slides; it ends shown at its full height, or hidden, whatever the clicks.
    void shownCardSlides() {
        auto settings = freshSettings();
        QWidget window;
        auto* l = new QVBoxLayout(&window);
        auto* card = new MonitorSection(cardState(kKey, true), *settings,
                                        new MonitorRow(QStringLiteral("Draw"), QStringLiteral("8.4 W")));
        l->addWidget(card);
        window.show();
        // The slide belongs to a card on screen, so the first toggle waits until the window is
        // really exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The body is reached as the parent of the hairline; moving the hairline to another parent
        // would make this test watch the wrong widget.
        QWidget* body = card->hairline()->parentWidget();
        card->toggle();
        QVERIFY(body->isVisible()); // still sliding closed
        QTRY_VERIFY(!body->isVisible());
        // Three quick toggles from closed go open, closed, open, each one likely to interrupt the
        // slide before it. The last one must win.
        card->toggle();
        card->toggle();
        card->toggle(); // ends open
        // QWIDGETSIZE_MAX is Qt's value for "no maximum". Waiting for it shows that the height
        // limit used while sliding has been lifted; a limit left in place would clip content that
        // grows later.
        QTRY_COMPARE(body->maximumHeight(), QWIDGETSIZE_MAX);
        QVERIFY(body->isVisible());
        QVERIFY(card->content()->isVisible());
        QTRY_COMPARE(body->height(), body->sizeHint().height());
    }

    void headerReadsAsAnExpandableButton() {
        auto settings = freshSettings();
        MonitorSectionState s = cardState(kKey, true);
        s.title = QStringLiteral("why did battery drop?");
        MonitorSection card(s, *settings, nullptr);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(card.header());
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Why Did Battery Drop?"));
        QCOMPARE(a->text(QAccessible::Value), QStringLiteral("8.4 W"));
        QVERIFY(a->state().expandable);
        QVERIFY(a->state().expanded);
        QVERIFY(a->actionInterface());
        // Pressing through the accessibility interface must do what a mouse click does. The same
        // interface is then asked again, so its state has to be read live and not kept from the
        // first query.
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!card.isExpanded());
        QVERIFY(a->state().collapsed);
        QVERIFY(!a->state().expanded);
    }

    void minimalButtonRunsItsAction() {
        int runs = 0;
        MinimalButton button(QStringLiteral("Refresh"), [&runs] { ++runs; });
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(runs, 2);
        QVERIFY(button.sizeHint().width() > 24);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&button);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Refresh"));
        // Qt normally reads "&" in button text as the mark of a shortcut key. Here the shortcut
        // stays empty and the accessible name keeps the ampersand and tags, so the label is taken
        // literally.
        MinimalButton plain(QStringLiteral("Save & <b>quit</b>"), {});
        QVERIFY(plain.shortcut().isEmpty());
        QCOMPARE(QAccessible::queryAccessibleInterface(&plain)->text(QAccessible::Name),
                 QStringLiteral("Save & <b>quit</b>"));
        MinimalButton inert(QStringLiteral("Nothing"), {});
        QTest::mouseClick(&inert, Qt::LeftButton); // no action: no crash
    }

    // A sample card column for people to look at: screens/ui-cards.png.
    void cardsScreenshot() {
        auto settings = freshSettings();
        QWidget column;
        applyDarkTheme(&column);
        QPalette pal = column.palette();
        pal.setColor(QPalette::Window, Palette::bg());
        column.setPalette(pal);
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(10);

        // Builds a card body from label and value pairs. The given colour goes to the first row
        // only; later rows get an invalid QColor, meaning none was set. Adding a row to the layout
        // makes the box its parent, so the box deletes it.
        auto rows = [](std::initializer_list<std::pair<QString, QString>> items, QColor first = {}) {
            auto* box = new QWidget;
            auto* l = new QVBoxLayout(box);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(0);
            bool isFirst = true;
            for (const auto& [label, value] : items) {
                l->addWidget(new MonitorRow(label, value, isFirst ? first : QColor()));
                isFirst = false;
            }
            return box;
        };

        MonitorSectionState power = cardState(QStringLiteral("cards.power"), true,
                                              QList<double>{6.1, 7.4, 9.8, 8.2, 12.5, 10.1, 8.4, 7.9, 9.0});
        power.summary = QStringLiteral("8.4 W \u00b7 on battery");
        layout->addWidget(new MonitorSection(
            power, *settings,
            rows({{QStringLiteral("Mac power draw"), QStringLiteral("8.4 W")},
                  {QStringLiteral("Time left"),
                   QStringLiteral("About 4 hours 20 minutes at the current rate of draw")},
                  {QStringLiteral("Condition"),
                   QStringLiteral(
                       "Normal, 412 cycles, 91 % of design capacity, last calibrated several months "
                       "ago, no service recommended at this time")}},
                 Palette::nGreen())));

        // Closed by default and new to this store, so the picture also shows a card reduced to its
        // header.
        MonitorSectionState mode = cardState(QStringLiteral("cards.mode"), false);
        mode.title = QStringLiteral("energy mode");
        mode.summary = QStringLiteral("Automatic");
        mode.icon = QStringLiteral("leaf.fill");
        mode.accent = Palette::nBlueish();
        layout->addWidget(new MonitorSection(
            mode, *settings, rows({{QStringLiteral("Low Power Mode"), QStringLiteral("Off")}})));

        MonitorSectionState why = cardState(QStringLiteral("cards.why"), true);
        why.title = QStringLiteral("Why did battery drop?");
        why.summary =
            QStringLiteral("A very long summary that cannot fit in the header and is cut to one line");
        why.icon = QStringLiteral("questionmark.circle");
        why.accent = Palette::nPurple();
        auto* whyBox = rows({{QStringLiteral("Last hour"), QStringLiteral("\u22127 %")}}, Palette::nOrange());
        whyBox->layout()->addWidget(new MenuHairline);
        whyBox->layout()->addWidget(new MinimalButton(QStringLiteral("Refresh"), [] {}));
        layout->addWidget(new MonitorSection(why, *settings, whyBox));

        // The height is worked out for this exact width, because long values wrap and a plain size
        // hint could leave the column too short or too tall.
        column.resize(380, column.layout()->totalHeightForWidth(380));
        const QString path = saveScreenshot(&column, QStringLiteral("ui-cards"));
        QVERIFY(!path.isEmpty());
        const QImage image(path);
        // The picture is saved at twice the widget's size, so the 16-unit margin becomes 32 pixels
        // in the checks below.
        QCOMPARE(image.size(), column.size() * 2);
        // The corners outside a card's rounding show the window, the inside the card fill.
        QCOMPARE(image.pixel(32 + 1, 32 + 1), Palette::bg().rgb());
        // In widget units this is 20 to the right and 2 down from the first card's corner: beyond
        // the rounding and the edge, and above the header's text.
        QCOMPARE(image.pixel(32 + 40, 32 + 4), Palette::card().rgb());
    }
};

// Creates the QApplication that widgets need and runs the class. As the class is declared in a
// .cpp file, its moc output has to be included after the definition.
QTEST_MAIN(TestCards)
#include "tst_cards.moc"
