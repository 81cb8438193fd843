/*
 * Checks the ink of a tray item once followPanelInk has tied it to a colour scheme source, an
 * optional tray colour source and a desktop look. The table test fills the sources first and reads
 * the ink that results from connecting. The other two tests connect first and change the sources
 * afterwards, so they cover the updates. Where pixels are compared, the expected image is drawn by
 * MenuBarBatteryIcon::trayImage from the same glyph and ink.
 */
#include "FakeClock.h"
#include "platform/fake/FakeTrayColors.h"
#include "shell/DesktopLook.h"
#include "shell/PanelInk.h"
#include "shell/StatusItem.h"
#include "shell/TrayStatusItem.h"

#include <QtTest>

using namespace tessal;

namespace {

class SchemeSource final : public platform::ColorSchemeSource {
public:
    platform::ColorScheme value = platform::ColorScheme::noPreference;
    platform::ColorScheme scheme() const override { return value; }
    // The value is stored before the signal goes out, so a slot that calls scheme() sees the new
    // one. The table test writes value directly, as nothing is connected at that point.
    void set(platform::ColorScheme s) {
        value = s;
        Q_EMIT changed(s);
    }
};

// Equal channels make a grey. The other three colours stay absent, so a test can only see the
// effect of the first.
platform::TrayColors trayColors(std::uint16_t grey) {
    return {{grey, grey, grey}, std::nullopt, std::nullopt, std::nullopt};
}

// Keeps all 16 bits of each channel, so an ink made from the same tray value compares exactly.
// Alpha is left at its opaque default.
QColor grey16(std::uint16_t grey) {
    return QColor::fromRgba64(grey, grey, grey);
}

// A pixmap picks its own image format and QImage equality takes the format into account, hence the
// conversion to one fixed format.
QImage shown(TrayStatusItem& item, int size) {
    return item.trayIcon()
        ->icon()
        .pixmap(QSize(size, size))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// How a tray item's ink follows what the desktop and the tray say of the panel.
class TestPanelInk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inkOfANewItem_data() {
        QTest::addColumn<int>("tray"); // a grey the tray states, -1 for none
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<bool>("outline");
        using platform::ColorScheme;
        const QColor light = MenuBarBatteryIcon::lightPanelInk();
        const QColor dark = MenuBarBatteryIcon::defaultInk();
        // Tray and scheme disagree here, and the tray's own grey has to win.
        QTest::newRow("a light tray on a dark scheme")
            << 0x1000 << int(ColorScheme::dark) << QString() << grey16(0x1000) << false;
        QTest::newRow("a dark tray on GNOME")
            << 0xEEEE << int(ColorScheme::light) << QStringLiteral("GNOME") << grey16(0xEEEE) << false;
        QTest::newRow("a silent tray, light scheme")
            << -1 << int(ColorScheme::light) << QString() << light << false;
        // Differs from the row above only in the desktop name: on GNOME a light scheme does not
        // lead to the light panel ink.
        QTest::newRow("a silent tray on GNOME")
            << -1 << int(ColorScheme::light) << QStringLiteral("GNOME") << dark << false;
        QTest::newRow("nothing said at all")
            << -1 << int(ColorScheme::noPreference) << QString() << dark << true;
    }

    void inkOfANewItem() {
        QFETCH(int, tray);
        QFETCH(int, scheme);
        QFETCH(QString, desktop);
        QFETCH(QColor, ink);
        QFETCH(bool, outline);
        SchemeSource schemeSource;
        schemeSource.value = platform::ColorScheme(scheme);
        platform::FakeTrayColors colors;
        // With -1 the fake is never given a colour, which stands for a tray that states nothing.
        if (tray >= 0) colors.set(trayColors(static_cast<std::uint16_t>(tray)));
        test::FakeClock clock;
        TrayStatusItem item(clock);
        followPanelInk(item, schemeSource, &colors, DesktopLook::of(desktop, QPalette(), QPalette()));
        QCOMPARE(item.ink().color, ink);
        QCOMPARE(item.ink().outline, outline);
    }

    void followsTheTrayAndTheScheme() {
        SchemeSource scheme;
        platform::FakeTrayColors colors;
        test::FakeClock clock;
        TrayStatusItem item(clock);
        followPanelInk(item, scheme, &colors, DesktopLook());
        const BatteryGlyphState glyph{57, false, false, true, false};
        item.setGlyph(glyph);
        // Nothing known yet: the glyph wears its halo.
        const GlyphInk halo(MenuBarBatteryIcon::defaultInk(), true);
        QCOMPARE(item.ink(), halo);
        QCOMPARE(shown(item, 24), MenuBarBatteryIcon::trayImage(24, glyph, halo));

        // The tray states a dark foreground: the icon is redrawn in it at once.
        colors.set(trayColors(0x2000));
        QCOMPARE(item.ink(), GlyphInk(grey16(0x2000)));
        QCOMPARE(shown(item, 24), MenuBarBatteryIcon::trayImage(24, glyph, GlyphInk(grey16(0x2000))));
        // The scheme changing does not overrule the tray.
        scheme.set(platform::ColorScheme::dark);
        QCOMPARE(item.ink(), GlyphInk(grey16(0x2000)));

        // The tray leaves: the scheme decides again.
        colors.set(std::nullopt);
        // The scheme turned dark while the tray still ruled. That change must count now, so the
        // ink is the default one without the halo.
        QCOMPARE(item.ink(), GlyphInk(MenuBarBatteryIcon::defaultInk()));
        scheme.set(platform::ColorScheme::light);
        QCOMPARE(item.ink(), GlyphInk(MenuBarBatteryIcon::lightPanelInk()));
    }

    void noTraySourceFollowsTheSchemeAlone() {
        SchemeSource scheme;
        test::FakeClock clock;
        TrayStatusItem item(clock);
        // A null tray source is a valid argument, and the scheme then decides alone.
        followPanelInk(item, scheme, nullptr, DesktopLook());
        QVERIFY(item.ink().outline);
        scheme.set(platform::ColorScheme::light);
        QCOMPARE(item.ink(), GlyphInk(MenuBarBatteryIcon::lightPanelInk()));
    }
};

QTEST_MAIN(TestPanelInk)
#include "tst_panelink.moc"
