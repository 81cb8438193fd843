/*
 * Drives the tray icon and the top-edge strip in one process and checks what they show and which
 * clicks they report. Input goes in where the platform would deliver it, through the tray icon's
 * activated signal and mouse events on the strip's widget, and comes out as words that record()
 * collects in order. Icons are compared as whole images with what MenuBarBatteryIcon::trayImage
 * paints for the same state. Press times come from a fake clock, so double-click limits are
 * checked without waiting. The tests share one settings object, and the strip keeps its position
 * there, so a test that moves the strip has to clear that key again.
 */
#include "app/MenuBarPositionStore.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "platform/fake/FakeDesktopIntegration.h"
#include "shell/DesktopLook.h"
#include "shell/PanelInk.h"
#include "shell/StatusItem.h"
#include "shell/StatusItemSession.h"
#include "shell/StatusStripWidget.h"
#include "shell/StatusTitle.h"
#include "shell/StripStatusItem.h"
#include "shell/TrayStatusItem.h"

#include "FakeClock.h"

#include <QCursor>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessal;

namespace {

// Every signal of an item as one word each, in order.
QStringList* record(StatusItem& item, QStringList* trace) {
    // The lambdas hold the bare pointer and have no context object, so the connections last as
    // long as the item. The list must stay alive while the item can still emit.
    QObject::connect(&item, &StatusItem::clicked, [trace] { *trace << QStringLiteral("click"); });
    QObject::connect(&item, &StatusItem::doubleClicked, [trace] { *trace << QStringLiteral("double"); });
    // The point is dropped here. Tests that care where a right click happened put a QSignalSpy on
    // the signal as well.
    QObject::connect(&item, &StatusItem::rightClicked,
                     [trace](QPoint) { *trace << QStringLiteral("right"); });
    return trace;
}

// A colour scheme the test switches by hand. Writing to value directly sets a starting scheme
// without a signal, while set() also tells those who follow it.
class FakeColorScheme final : public platform::ColorSchemeSource {
public:
    platform::ColorScheme value = platform::ColorScheme::noPreference;
    platform::ColorScheme scheme() const override { return value; }
    void set(platform::ColorScheme s) {
        // Stored before the signal goes out, so a listener that asks scheme() from its slot gets
        // the new value.
        value = s;
        Q_EMIT changed(s);
    }
};

// Renders the tray icon at one size for comparing with a painted image. The conversion matters
// because QImage equality also looks at the pixel format: the same picture in another format would
// count as different.
QImage shownIcon(TrayStatusItem& item, int size) {
    return item.trayIcon()
        ->icon()
        .pixmap(QSize(size, size))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the settings carry over from one to
// the next. stripWindow expects the default distance of 143 px, so nothing that runs before it may
// leave a strip position behind.
class TestStatusItem : public QObject {
    Q_OBJECT

private:
    // Declared before m_settings, so it is destroyed after it: the directory is still there when
    // the settings object goes away.
    QTemporaryDir m_dir;
    // Made in initTestCase, once the directory is known to exist. The strips get it by reference,
    // and the drag test reads the saved position back from it.
    std::unique_ptr<Settings> m_settings;
    platform::FakeSystemBatteryItem m_batteryItem;

private Q_SLOTS:
    // A failed check here stops the whole run, because Qt Test runs no test function after
    // initTestCase fails. The tests can therefore use m_settings without a null check.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings.json")));
        // Like this desktop's: there is no other battery item to move.
        m_batteryItem.setSupported(false);
    }

    // With nothing forced the order is watcher, X11 tray, strip. A forced kind goes before what
    // was found, apart from "tray", which still gives way to a watcher.
    void chooseKind_data() {
        QTest::addColumn<QString>("forced");
        QTest::addColumn<bool>("watcher");
        QTest::addColumn<bool>("xembed");
        QTest::addColumn<int>("kind");
        // The kinds travel through the table as int and are cast back in chooseKind.
        const int sni = int(StatusItemKind::sni);
        const int tray = int(StatusItemKind::tray);
        const int strip = int(StatusItemKind::strip);
        QTest::newRow("status notifier watcher") << "" << true << false << sni;
        QTest::newRow("watcher and an X11 tray: never both") << "" << true << true << sni;
        QTest::newRow("X11 tray only") << "" << false << true << tray;
        QTest::newRow("no tray") << "" << false << false << strip;
        QTest::newRow("strip forced") << "strip" << true << true << strip;
        // "tray" asks for a place in the tray, whichever protocol serves it, so a watcher turns it
        // into sni. "xembed" below has the same hosts and still gets the X11 icon.
        QTest::newRow("tray forced, watcher there") << "tray" << true << false << sni;
        QTest::newRow("tray forced, nothing there") << "tray" << false << false << tray;
        QTest::newRow("sni forced") << "sni" << false << true << sni;
        QTest::newRow("xembed forced") << "xembed" << true << false << tray;
        // The space, the capital and the newline must not spoil the match. If the value went
        // unrecognised, the watcher in this row would make the result sni, so strip proves that it
        // was understood.
        QTest::newRow("forced, loosely written") << " Strip\n" << true << false << strip;
        // An unknown word acts like no word at all: with neither host there, the choice falls
        // through to the strip.
        QTest::newRow("unknown value ignored") << "menubar" << false << false << strip;
    }

    void chooseKind() {
        QFETCH(QString, forced);
        QFETCH(bool, watcher);
        QFETCH(bool, xembed);
        QFETCH(int, kind);
        QCOMPARE(chooseStatusItemKind(forced, watcher, xembed), static_cast<StatusItemKind>(kind));
    }

    // The factory returns the base type, so the casts tell the classes apart. A null item fails
    // the same check, because dynamic_cast of null is null.
    void createFollowsTheForcedKind() {
        test::FakeClock clock;
        FakeColorScheme scheme;
        StatusItemSession session;
        session.forcedKind = QStringLiteral("strip");
        auto strip = createStatusItem(session, clock, *m_settings, m_batteryItem, scheme);
        QVERIFY(dynamic_cast<StripStatusItem*>(strip.get()));
        session.forcedKind = QStringLiteral("tray");
        auto tray = createStatusItem(session, clock, *m_settings, m_batteryItem, scheme);
        QVERIFY(dynamic_cast<TrayStatusItem*>(tray.get()));
    }

    // Activations as a tray delivers them: "T" plain, "D" double click, "C" context, "M" middle,
    // each with its time in seconds.
    void trayActivations_data() {
        // The interval is 400 ms for each row. A second press inside it completes a pair and uses
        // up both presses, so the next press starts afresh.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one press") << "T0" << QStringList{"click"};
        QTest::newRow("two quick presses") << "T0 T0.1" << QStringList{"click", "double"};
        QTest::newRow("two slow presses") << "T0 T0.5" << QStringList{"click", "click"};
        // The limit itself is outside: a gap of 0.4 s is not less than 400 ms, so this is two
        // clicks.
        QTest::newRow("exactly the interval apart") << "T0 T0.4" << QStringList{"click", "click"};
        // The press at 0.2 is only 0.1 s after the one before, yet it is a plain click, because
        // that one already completed a pair.
        QTest::newRow("three quick presses") << "T0 T0.1 T0.2" << QStringList{"click", "double", "click"};
        QTest::newRow("four quick presses")
            << "T0 T0.1 T0.2 T0.3" << QStringList{"click", "double", "click", "double"};
        // The tray's own double-click report takes the place of the second press.
        QTest::newRow("tray reports the double click") << "T0 D0.1" << QStringList{"click", "double"};
        // Here the press at 0.1 has already made the double click, so the tray's report at the
        // same moment must not add a second one.
        QTest::newRow("tray reports both") << "T0 T0.1 D0.1" << QStringList{"click", "double"};
        // A double click with no press before it is passed on as it is, and no click is made up to
        // go with it.
        QTest::newRow("double click alone") << "D0" << QStringList{"double"};
        QTest::newRow("two double clicks")
            << "T0 D0.1 T1 D1.1" << QStringList{"click", "double", "click", "double"};
        QTest::newRow("context") << "C0" << QStringList{"right"};
        // The two plain presses are 0.2 s apart, inside the interval, but the right press between
        // them breaks the pair.
        QTest::newRow("right press between") << "T0 C0.1 T0.2" << QStringList{"click", "right", "click"};
        // The middle press gives no word and does not count as a first press either, otherwise the
        // press 0.1 s later would be a double click.
        QTest::newRow("middle ignored") << "M0 T0.1" << QStringList{"click"};
    }

    void trayActivations() {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        test::FakeClock clock(0.0); // whole steps from 0, so "exactly apart" is exact
        TrayStatusItem item(clock);
        // Set by hand so that the desktop's own interval cannot change the outcome.
        item.setDoubleClickIntervalMs(400);
        QStringList trace;
        record(item, &trace);

        const double start = clock.monotonic();
        for (const QString& step : script.split(QLatin1Char(' '))) {
            // The times in a script count from its start, while advance() takes a step. "T0 T0.1
            // T0.2" therefore advances by 0, 0.1 and 0.1.
            const double at = start + step.mid(1).toDouble();
            clock.advance(at - clock.monotonic());
            const QChar kind = step.at(0);
            // A letter other than T, D or C falls through to a middle click, so a typing mistake
            // in a script does not fail by itself.
            const auto reason = kind == QLatin1Char('T')   ? QSystemTrayIcon::Trigger
                                : kind == QLatin1Char('D') ? QSystemTrayIcon::DoubleClick
                                : kind == QLatin1Char('C') ? QSystemTrayIcon::Context
                                                           : QSystemTrayIcon::MiddleClick;
            // Emitting the icon's signal stands in for a real tray, which the offscreen platform
            // does not have.
            Q_EMIT item.trayIcon()->activated(reason);
        }
        QCOMPARE(trace, expected);
    }

    void trayFollowsTheDesktopsInterval() {
        test::FakeClock clock;
        TrayStatusItem item(clock);
        // The starting value comes from Qt's style hints, not from a constant of the item's own.
        QCOMPARE(item.doubleClickIntervalMs(), QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }

    void trayRightClickIsAtTheCursor() {
        test::FakeClock clock;
        TrayStatusItem item(clock);
        QSignalSpy spy(&item, &StatusItem::rightClicked);
        // The activated signal carries a reason and no position, so the item has to take the point
        // from the cursor.
        Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::Context);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toPoint(), QCursor::pos());
    }

    void trayTexts() {
        test::FakeClock clock;
        TrayStatusItem item(clock);
        item.setToolTip(QStringLiteral("57% · 2h 03m left · 7.2 W\nClick: menu · Double-click: full window"));
        // With no label set yet, the composed text still has to reach the icon.
        QCOMPARE(item.trayIcon()->toolTip(), item.composedToolTip());
        item.setLabel(QStringLiteral("57% 2h 03m"));
        item.setAccessibleName(QStringLiteral("Tessal battery 57 percent, 2h 03m left"));
        // A tray icon has no room for text beside it, so the label becomes the first line of the
        // tooltip and the lines set as the tooltip follow it.
        const QString expected =
            QStringLiteral("57% 2h 03m\n57% · 2h 03m left · 7.2 W\nClick: menu · Double-click: full window");
        QCOMPARE(item.composedToolTip(), expected);
        QCOMPARE(item.trayIcon()->toolTip(), expected);
        // The name is read by its property name, so the item has to publish it as a Qt property
        // and not just store it.
        QCOMPARE(item.property("accessibleName").toString(),
                 QStringLiteral("Tessal battery 57 percent, 2h 03m left"));
        // A label change alone (watts mode) reaches the tooltip.
        item.setLabel(QStringLiteral("57% 7.3W"));
        QVERIFY(item.trayIcon()->toolTip().startsWith(QLatin1String("57% 7.3W\n")));
    }

    void trayIconFollowsTheCriticalPercent() {
        // Level 25 on battery: normal at a critical percent of 20, critical once it moves to 30.
        test::FakeClock clock;
        // Declared before the title that draws into it, so the title is destroyed first and never
        // outlives its item.
        TrayStatusItem item(clock);
        StatusInputs in;
        in.power.batteryPresent = true;
        in.power.levelPercent = 25;
        in.criticalPercent = 20;
        // The callback captures the inputs by reference and returns a copy, so each redraw sees
        // the values of that moment. That is how the later change of criticalPercent gets to the
        // title.
        StatusTitle title(clock, [&in] { return in; });
        title.setItem(&item);
        auto shown = [&item] {
            return item.trayIcon()
                ->icon()
                .pixmap(QSize(32, 32))
                .toImage()
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const QImage normal = shown();
        in.criticalPercent = 30;
        // The title cannot notice a change to a local variable, so the redraw has to be asked for.
        title.redrawNow();
        const QImage critical = shown();
        // The level stays at 25 throughout. If the critical percent did not reach the glyph, the
        // two images would be equal.
        QVERIFY(critical != normal);
        // The last field is the critical percent. 25 is under 30, so the tint is critical, and the
        // image painted straight from this state must match the icon pixel for pixel.
        BatteryGlyphState state{25, false, false, true, false, 30};
        QCOMPARE(state.tint(), BatteryMenuChrome::BatteryTint::critical);
        QCOMPARE(critical, MenuBarBatteryIcon::trayImage(32, state));
    }

    void inkFollowsTheColorScheme_data() {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("ink");
        // These two are named after the panel, not the ink: the ink for a light panel is the dark
        // one, and defaultInk suits a dark panel.
        const QColor light = MenuBarBatteryIcon::lightPanelInk();
        const QColor dark = MenuBarBatteryIcon::defaultInk();
        using platform::ColorScheme;
        // The first two rows pair a scheme with a window colour that says the opposite, so they
        // pass only if the stated preference wins.
        QTest::newRow("prefer dark") << int(ColorScheme::dark) << QColor(Qt::white) << dark;
        QTest::newRow("prefer light") << int(ColorScheme::light) << QColor(Qt::black) << light;
        QTest::newRow("no preference, light palette")
            << int(ColorScheme::noPreference) << QColor(0xEF, 0xEF, 0xEF) << light;
        QTest::newRow("no preference, dark palette")
            << int(ColorScheme::noPreference) << QColor(0x30, 0x30, 0x30) << dark;
        // An invalid colour tells nothing about the panel, and the ink for a dark panel is the
        // fallback.
        QTest::newRow("no preference, no palette") << int(ColorScheme::noPreference) << QColor() << dark;
    }

    void inkFollowsTheColorScheme() {
        QFETCH(int, scheme);
        QFETCH(QColor, window);
        QFETCH(QColor, ink);
        QCOMPARE(MenuBarBatteryIcon::inkFor(platform::ColorScheme(scheme), window), ink);
    }

    void desktopPanelThatIsDarkInEveryScheme_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("alwaysDark");
        QTest::newRow("GNOME") << QStringLiteral("GNOME") << true;
        // The desktop is a list with colons, and GNOME as one of its names is enough.
        QTest::newRow("Ubuntu") << QStringLiteral("ubuntu:GNOME") << true;
        QTest::newRow("GNOME Flashback") << QStringLiteral("GNOME-Flashback:GNOME") << true;
        QTest::newRow("KDE") << QStringLiteral("KDE") << false;
        QTest::newRow("XFCE") << QStringLiteral("XFCE") << false;
        // An unknown desktop is not taken to be dark, which leaves the decision to the scheme and
        // the palette.
        QTest::newRow("none") << QString() << false;
    }

    void desktopPanelThatIsDarkInEveryScheme() {
        QFETCH(QString, desktop);
        QFETCH(bool, alwaysDark);
        QCOMPARE(DesktopLook::panelIsAlwaysDark(desktop), alwaysDark);
    }

    void builtInPaletteSaysNothingOfTheDesktop() {
        QPalette builtIn;
        builtIn.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
        // A palette equal to Qt's built-in one was not set by a desktop, so its light grey must
        // not pass for the panel's colour. The window colour is then invalid and the ink falls
        // back to the default.
        QVERIFY(!DesktopLook::of(QString(), builtIn, builtIn).windowColor().isValid());
        QPalette desktop = builtIn;
        desktop.setColor(QPalette::Window, QColor(0xF6, 0xF5, 0xF4));
        QCOMPARE(DesktopLook::of(QString(), desktop, builtIn).windowColor(), QColor(0xF6, 0xF5, 0xF4));

        // On GNOME the light scheme still means a dark top bar.
        test::FakeClock clock;
        TrayStatusItem item(clock);
        FakeColorScheme source;
        source.value = platform::ColorScheme::light;
        // Both the scheme and the window colour say light here, so the desktop's name alone leads
        // to the ink for a dark panel.
        followColorScheme(item, source, DesktopLook::of(QStringLiteral("GNOME"), desktop, builtIn));
        QCOMPARE(item.ink(), MenuBarBatteryIcon::defaultInk());
    }

    void trayRedrawsWhenTheSchemeChanges() {
        test::FakeClock clock;
        TrayStatusItem item(clock);
        FakeColorScheme source;
        // The source starts with no preference, so the dark window colour decides the first ink.
        followColorScheme(item, source, DesktopLook(QColor(0x30, 0x30, 0x30), false));
        QCOMPARE(item.ink(), MenuBarBatteryIcon::defaultInk());
        const BatteryGlyphState glyph{57, false, false, true, false};
        item.setGlyph(glyph);
        QCOMPARE(shownIcon(item, 32),
                 MenuBarBatteryIcon::trayImage(32, glyph, MenuBarBatteryIcon::defaultInk()));

        // The user switches the desktop to light: the glyph and its digits turn dark at once.
        source.set(platform::ColorScheme::light);
        // The window colour is still the dark one from above; the scheme now outranks it. No new
        // glyph is set, so the item has to repaint the one it kept.
        QCOMPARE(item.ink(), MenuBarBatteryIcon::lightPanelInk());
        QCOMPARE(shownIcon(item, 32),
                 MenuBarBatteryIcon::trayImage(32, glyph, MenuBarBatteryIcon::lightPanelInk()));
    }

    void trayIconFromTheGlyph() {
        test::FakeClock clock;
        TrayStatusItem item(clock);
        // There is no icon until the first glyph arrives.
        QVERIFY(item.trayIcon()->icon().isNull());
        const BatteryGlyphState glyph{57, true, true, true, false};
        item.setGlyph(glyph);
        const QImage shown = item.trayIcon()
                                 ->icon()
                                 .pixmap(QSize(32, 32))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(shown, MenuBarBatteryIcon::trayImage(32, glyph));
        // The wide glyph and the length have no place in a tray.
        item.setImage(QImage(100, 20, QImage::Format_ARGB32_Premultiplied));
        item.setLength(110);
        QCOMPARE(item.trayIcon()
                     ->icon()
                     .pixmap(QSize(32, 32))
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 shown);
        // The offscreen platform has no tray, so there is nothing to anchor to.
        QVERIFY(!item.anchorGeometry().isValid());
    }

    void stripWindow() {
        StripStatusItem item(*m_settings, m_batteryItem);
        StatusStripWidget* w = item.widget();
        const Qt::WindowFlags flags = w->windowFlags();
        // The mask leaves the window type alone, without the hint bits that are checked one by one
        // below.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        // Without this flag a click on the strip could take the keyboard focus from the window the
        // user is working in.
        QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(w->isVisible());

        item.setLength(110);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The length becomes the width; the strip sets its height of 24 itself.
        QCOMPARE(w->size(), QSize(110, 24));
        // Along the top edge, 143 px (the default position score) left of the right edge, away
        // from the window buttons of maximised windows.
        QCOMPARE(w->geometry().topRight(), area.topRight() - QPoint(143, 0));
        // QRect::right() is the last column inside, not one past it. On an area 800 wide from 0 it
        // is 799, so the strip ends at 799 - 143 = 656 and starts 109 columns before that, at 547,
        // which makes 110 columns.
        QCOMPARE(item.anchorGeometry(), QRect(area.right() - 143 - 109, area.top(), 110, 24));

        item.setToolTip(QStringLiteral("Tessal Vorn · AC power\nClick: menu · Double-click: full window"));
        item.setAccessibleName(QStringLiteral("Tessal, AC power"));
        QCOMPARE(w->toolTip(),
                 QStringLiteral("Tessal Vorn · AC power\nClick: menu · Double-click: full window"));
        QCOMPARE(w->accessibleName(), QStringLiteral("Tessal, AC power"));
    }

    void stripDrawsTheImageCentred() {
        StripStatusItem item(*m_settings, m_batteryItem);
        QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::red);
        item.setImage(img);
        item.setLength(36);
        const QImage shown = item.widget()->grab().toImage();
        const qreal dpr = shown.devicePixelRatio();
        // grab() returns device pixels, so the logical coordinates are scaled before the lookup.
        // Without this the edges would be off on a scaled screen.
        auto at = [&](int x, int y) { return shown.pixelColor(qRound(x * dpr), qRound(y * dpr)); };
        // (36 - 20) / 2 = 8 across, (24 - 20) / 2 = 2 down.
        QCOMPARE(at(8, 2), QColor(Qt::red));
        // The last pixel of the image: 8 + 19 = 27 across and 2 + 19 = 21 down. The next three
        // checks look one pixel outside the left, right and top edges.
        QCOMPARE(at(27, 21), QColor(Qt::red));
        QVERIFY(at(7, 12) != QColor(Qt::red));
        QVERIFY(at(28, 12) != QColor(Qt::red));
        QVERIFY(at(17, 1) != QColor(Qt::red));
    }

    void stripDragsAlongTheTopAndKeepsItsPlace() {
        Settings& settings = *m_settings;
        // Starts from the default distance of 143, on which the 243 further down is built.
        settings.remove(kMenuBarPosition);
        StripStatusItem item(*m_settings, m_batteryItem);
        item.setLength(60);
        QStringList trace;
        record(item, &trace);
        StatusStripWidget* w = item.widget();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const int startX = w->x();

        // Events at global positions: the window moves under the mouse while it is dragged.
        auto send = [w](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
            // The local point is worked out anew for each event, because the strip has moved since
            // the last one. A local point kept from the press would describe the wrong place.
            QMouseEvent e(type, w->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        };
        // Pressed, moved 100 px to the left in steps, released: a drag, not a click.
        QPoint g0 = w->mapToGlobal(QPoint(10, 10));
        send(QEvent::MouseButtonPress, g0, Qt::LeftButton);
        // The steps are -2, -9, -16 and so on; the fifteenth is -2 - 14 * 7 = -100. The 3 px
        // downwards are there to show that the strip does not follow them.
        for (int dx = -2; dx >= -100; dx -= 7)
            send(QEvent::MouseMove, g0 + QPoint(dx, 3), Qt::LeftButton);
        // The loop already ended at -100, so this repeats the last place. The strip must not move
        // again for it.
        send(QEvent::MouseMove, g0 + QPoint(-100, 3), Qt::LeftButton);
        QCOMPARE(w->x(), startX - 100);
        QCOMPARE(w->y(), area.y()); // it stays on the top edge
        send(QEvent::MouseButtonRelease, g0 + QPoint(-100, 3), Qt::NoButton);
        QVERIFY(trace.isEmpty());
        // Measured between the edges one past the last column, unlike right(). The strip started
        // 143 away and went 100 to the left, which gives 243.
        const int distance = area.x() + area.width() - (w->x() + w->width());
        QCOMPARE(distance, 243);
        QCOMPARE(MenuBarPositionStore::preferredScore(settings), double(distance));
        // The score is kept under two keys, a plain one and one with the item's name, and both
        // must hold the new distance.
        QCOMPARE(settings.doubleValue(QStringLiteral("NSStatusItem Preferred Position"), 0),
                 double(distance));
        QCOMPARE(settings.doubleValue(QStringLiteral("NSStatusItem Preferred Position TessalVornBattery"), 0),
                 double(distance));

        // A new strip (the next start) comes up where this one was left.
        StripStatusItem next(*m_settings, m_batteryItem);
        next.setLength(60);
        QCOMPARE(next.widget()->geometry(), w->geometry());

        // Dragged far to the right: held at the nearest place the score allows, 80 px.
        g0 = w->mapToGlobal(QPoint(10, 10));
        send(QEvent::MouseButtonPress, g0, Qt::LeftButton);
        // Far past the right edge of a screen of ordinary size, so the strip has to stop at its
        // own limit.
        send(QEvent::MouseMove, g0 + QPoint(2000, 0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, g0 + QPoint(2000, 0), Qt::NoButton);
        QCOMPARE(area.x() + area.width() - (w->x() + w->width()), 80);
        // The place nearest to the right edge is 0 on the normalized scale.
        QCOMPARE(MenuBarPositionStore::normalized(settings), 0.0);

        // A press that moves less than the drag distance is still a click.
        g0 = w->mapToGlobal(QPoint(10, 10));
        send(QEvent::MouseButtonPress, g0, Qt::LeftButton);
        send(QEvent::MouseMove, g0 + QPoint(1, 0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, g0 + QPoint(1, 0), Qt::NoButton);
        // The trace has been empty since the start, so this single word also shows that the second
        // drag made no click.
        QCOMPARE(trace, QStringList{"click"});
        // The settings outlive this test, and a strip made later would otherwise come up at the
        // saved place.
        settings.remove(kMenuBarPosition);
    }

    void stripClicks() {
        StripStatusItem item(*m_settings, m_batteryItem);
        item.setLength(60);
        QStringList trace;
        record(item, &trace);
        QSignalSpy right(&item, &StatusItem::rightClicked);
        StatusStripWidget* w = item.widget();

        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(trace, QStringList{"click"});
        // The double click adds one word and no further "click".
        QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(trace, (QStringList{"click", "double"}));
        // A right press does nothing; its release is the right click.
        QTest::mousePress(w, Qt::RightButton, {}, QPoint(20, 12));
        QCOMPARE(trace.size(), 2);
        QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(20, 12));
        QCOMPARE(trace, (QStringList{"click", "double", "right"}));
        // The signal carries a global point, while the event was sent at a point inside the
        // widget.
        QCOMPARE(right.at(0).at(0).toPoint(), w->mapToGlobal(QPoint(20, 12)));
        // Neither a middle click nor a right double click is anything.
        QTest::mouseClick(w, Qt::MiddleButton, {}, QPoint(10, 10));
        QTest::mouseDClick(w, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(trace.size(), 3);
    }
};

// The strip is a widget and needs a QApplication, which QTEST_MAIN creates when the test is built
// with Qt Widgets.
QTEST_MAIN(TestStatusItem)
#include "tst_statusitem.moc"
