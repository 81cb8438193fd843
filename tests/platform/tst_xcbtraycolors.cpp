/*
 * Checks the tray colour reader first as a plain conversion of number lists and then against a
 * live X server, where TrayManager plays the tray and XcbTrayColors watches it. The shared Xvfb is
 * started once before the tests, and its display name, kept in a member, is what each server test
 * connects to; when that name is empty those tests skip. Each change TrayManager makes ends in a
 * round trip, so the server has processed it before the test goes on. The watching side learns of
 * later changes through the Qt event loop, which is why those checks use the waiting macros.
 */
#include "platform/linux/XcbTrayColors.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace tessal::platform;

namespace {

using Cardinals = std::vector<std::uint32_t>;

// Blocks for the reply. The second argument of 0 lets the server create a name it does not know
// yet, so 0 comes back only when there is no reply. The reply is malloc'ed by xcb and belongs to
// the caller.
std::uint32_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const std::uint32_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

// What a system tray does on the X side: a window of its own that owns the tray selection of
// screen 0, says so to the root window, and carries the tray's colours as a property.
class TrayManager {
public:
    // xcb_connect returns an object even when it fails, so the error has to be asked for. The
    // early return leaves the ids at 0, and the destructor still has to disconnect the failed
    // connection.
    explicit TrayManager(const QByteArray& display) : m_c(xcb_connect(display.constData(), nullptr)) {
        if (xcb_connection_has_error(m_c)) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_window = xcb_generate_id(m_c);
        // An input-only window is enough, since it can carry properties and own a selection. It is
        // not mapped, so nothing appears on the screen.
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_colors = atom(m_c, "_NET_SYSTEM_TRAY_COLORS");
        m_selection = atom(m_c, "_NET_SYSTEM_TRAY_S0");
    }
    ~TrayManager() { xcb_disconnect(m_c); }
    TrayManager(const TrayManager&) = delete;
    TrayManager& operator=(const TrayManager&) = delete;

    bool isValid() const { return !xcb_connection_has_error(m_c); }

    void setColors(const Cardinals& values, std::uint32_t type = XCB_ATOM_CARDINAL,
                   std::uint8_t format = 32) {
        // The count is in units of the format, not in values: twelve values are 12 units at format
        // 32 but 48 at format 8. The second branch counts bytes and so fits format 8.
        const auto count = static_cast<std::uint32_t>(format == 32 ? values.size() : values.size() * 4);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, m_colors, type, format, count,
                            values.data());
        sync();
    }
    void removeColors() {
        xcb_delete_property(m_c, m_window, m_colors);
        sync();
    }
    // Takes the selection and announces it the way the manager-selection convention asks.
    void own() {
        // Ownership has to be taken before the announcement below, because a client that hears of
        // a new manager may ask at once who owns the selection.
        xcb_set_selection_owner(m_c, m_window, m_selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_root;
        event.type = atom(m_c, "MANAGER");
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = m_selection;
        event.data.data32[2] = m_window;
        // The event goes to the clients that selected structure events on the root window, which
        // is where a watcher waiting for a tray listens.
        xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        sync();
    }
    void destroy() {
        // The server drops the window's properties and its selection ownership together with the
        // window. The connection stays open, so the object can still be destroyed normally.
        xcb_destroy_window(m_c, m_window);
        sync();
    }
    std::uint32_t window() const { return m_window; }

private:
    // The server handles a connection's requests in order, so once this otherwise unneeded reply
    // arrives, everything sent before it has taken effect. Without it a request could still sit in
    // xcb's output buffer while the test already looks for its result.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c;
    std::uint32_t m_root = 0;
    std::uint32_t m_window = 0;
    std::uint32_t m_colors = 0;
    std::uint32_t m_selection = 0;
};

// Takes ints so that the tables can pass plain literals; the casts are needed because braces
// reject narrowing.
TrayColor rgb16(int r, int g, int b) {
    return {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(b)};
}
using MaybeColor = std::optional<TrayColor>;

// Four colours of three channels each. The tests read values 0 to 2 as the foreground, 3 to 5 as
// the error colour and 9 to 11 as the success colour.
const Cardinals kLightTray{0x1000, 0x1000, 0x1000, 0xCC00, 0, 0, 0xF000, 0xA000, 0, 0, 0x8000, 0};
const Cardinals kDarkTray{0xEEEE, 0xEEEE, 0xEEEE, 0xFFFF, 0x4000, 0x4000,
                          0xFFFF, 0xCCCC, 0x2000, 0x4000, 0xDDDD, 0x6000};

} // namespace

Q_DECLARE_METATYPE(Cardinals)
Q_DECLARE_METATYPE(TrayColor)
Q_DECLARE_METATYPE(MaybeColor)

class TestXcbTrayColors : public QObject {
    Q_OBJECT
private:
    QProcess m_xvfb;
    // Like ":99" once the server runs. Empty means Xvfb is not installed, and the server tests
    // skip on that.
    QByteArray m_display;

private Q_SLOTS:
    // The server runs with -noreset because the tests connect and disconnect in turn, and an X
    // server otherwise resets itself when its last client leaves.
    void initTestCase() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        // Only a machine without Xvfb skips; one where it fails to start fails.
        if (xvfb.isEmpty()) return;
        // Xvfb picks a free display and writes its number to the descriptor given.
        m_xvfb.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("64x64x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QVERIFY2(m_xvfb.waitForStarted(10000), qPrintable(m_xvfb.errorString()));
        QByteArray number;
        // The number can arrive in pieces, so the output is collected until the newline shows that
        // it is complete.
        QTRY_VERIFY_WITH_TIMEOUT((number += m_xvfb.readAllStandardOutput()).contains('\n'), 20000);
        m_display = ':' + number.trimmed();
    }

    void cleanupTestCase() {
        if (m_xvfb.state() == QProcess::NotRunning) return;
        m_xvfb.terminate();
        // A server that ignores the request to end is killed after 5 s; the wait below then reaps
        // it before the QProcess is destroyed.
        if (!m_xvfb.waitForFinished(5000)) m_xvfb.kill();
        m_xvfb.waitForFinished(5000);
    }

    void fromCardinals_data() {
        QTest::addColumn<Cardinals>("values");
        QTest::addColumn<bool>("any");
        QTest::addColumn<TrayColor>("foreground");
        QTest::addColumn<MaybeColor>("success");

        const MaybeColor none;
        QTest::newRow("all twelve") << kLightTray << true << rgb16(0x1000, 0x1000, 0x1000)
                                    << MaybeColor(rgb16(0, 0x8000, 0));
        QTest::newRow("foreground only")
            << Cardinals{0xFFFF, 0x8000, 0} << true << rgb16(0xFFFF, 0x8000, 0) << none;
        QTest::newRow("foreground and a partial colour")
            << Cardinals{0, 0, 0, 1, 2} << true << rgb16(0, 0, 0) << none;
        // Shows clamping rather than truncation: 0x10000 cut to 16 bits would be 0, but 0xFFFF is
        // expected.
        QTest::newRow("beyond 16 bits")
            << Cardinals{0x1FFFF, 0xFFFFFFFF, 0x10000} << true << rgb16(0xFFFF, 0xFFFF, 0xFFFF) << none;
        QTest::newRow("too short") << Cardinals{0xFFFF, 0xFFFF} << false << TrayColor() << none;
        QTest::newRow("empty") << Cardinals{} << false << TrayColor() << none;
    }

    void fromCardinals() {
        QFETCH(Cardinals, values);
        QFETCH(bool, any);
        QFETCH(TrayColor, foreground);
        QFETCH(MaybeColor, success);
        const auto colors = TrayColors::fromCardinals(values);
        QCOMPARE(colors.has_value(), any);
        // For the rows that expect nothing the test ends here, after the comparison above has
        // confirmed it.
        if (!colors) return;
        QCOMPARE(colors->foreground, foreground);
        QCOMPARE(colors->success, success);
    }

    void noServerReportsNothing() {
        // A display nobody serves.
        XcbTrayColors source(QByteArrayLiteral(":4093"));
        QVERIFY(!source.isConnected());
        QVERIFY(!source.colors());
    }

    void readsTheColorsOfARunningTray_data() {
        QTest::addColumn<Cardinals>("values");
        QTest::addColumn<TrayColor>("foreground");
        QTest::addColumn<MaybeColor>("error");
        QTest::newRow("light tray") << kLightTray << rgb16(0x1000, 0x1000, 0x1000)
                                    << MaybeColor(rgb16(0xCC00, 0, 0));
        QTest::newRow("dark tray") << kDarkTray << rgb16(0xEEEE, 0xEEEE, 0xEEEE)
                                   << MaybeColor(rgb16(0xFFFF, 0x4000, 0x4000));
    }

    void readsTheColorsOfARunningTray() {
        if (m_display.isEmpty()) QSKIP("Xvfb is not installed");
        QFETCH(Cardinals, values);
        QFETCH(TrayColor, foreground);
        QFETCH(MaybeColor, error);
        TrayManager tray(m_display);
        QVERIFY(tray.isValid());
        tray.setColors(values);
        tray.own();

        XcbTrayColors source(m_display);
        QVERIFY(source.isConnected());
        QCOMPARE(source.managerWindow(), tray.window());
        QVERIFY(source.colors());
        QCOMPARE(source.colors()->foreground, foreground);
        QCOMPARE(source.colors()->error, error);
    }

    void followsChanges() {
        if (m_display.isEmpty()) QSKIP("Xvfb is not installed");
        XcbTrayColors source(m_display);
        QVERIFY(source.isConnected());
        // Trays of earlier tests are gone by now: closing their connection makes the server
        // destroy the window and free the selection.
        QVERIFY(!source.colors()); // no tray yet
        QSignalSpy spy(&source, &TrayColorSource::changed);

        // A tray starts and says it is light.
        auto tray = std::make_unique<TrayManager>(m_display);
        // The colours are in place before the selection is taken, so the watcher finds them with
        // the tray and reports one change, not two.
        tray->setColors(kLightTray);
        tray->own();
        QTRY_VERIFY(source.colors());
        QCOMPARE(source.colors()->foreground, rgb16(0x1000, 0x1000, 0x1000));
        QCOMPARE(spy.count(), 1);

        // The user switches the panel to dark.
        tray->setColors(kDarkTray);
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(source.colors()->foreground, rgb16(0xEEEE, 0xEEEE, 0xEEEE));
        QCOMPARE(spy.last().at(0).value<std::optional<TrayColors>>(), source.colors());

        // Setting the same colours again is no change.
        tray->setColors(kDarkTray);
        tray->setColors({0, 0, 0, 1, 2, 3}); // a real change after it, so the event loop has run
        QTRY_COMPARE(spy.count(), 3);
        QCOMPARE(source.colors()->foreground, rgb16(0, 0, 0));

        // Colours in a shape the protocol does not have, then none at all.
        tray->setColors(kLightTray, XCB_ATOM_INTEGER);
        // Twelve good values of type INTEGER instead of CARDINAL are refused, and the earlier
        // colours do not linger.
        QTRY_VERIFY(!source.colors());
        tray->setColors(kLightTray);
        QTRY_VERIFY(source.colors());
        tray->removeColors();
        QTRY_VERIFY(!source.colors());

        // The tray quits and another one takes its place.
        tray->setColors(kLightTray);
        QTRY_VERIFY(source.colors());
        tray->destroy();
        QTRY_VERIFY(!source.colors());
        QCOMPARE(source.managerWindow(), 0u);
        // The new manager connects before the assignment destroys the old one, so the two windows
        // cannot share an id.
        tray = std::make_unique<TrayManager>(m_display);
        tray->setColors(kDarkTray);
        tray->own();
        // The colours are compared without a further wait, so they have to be there as soon as the
        // new window is known.
        QTRY_COMPARE(source.managerWindow(), tray->window());
        QCOMPARE(source.colors()->foreground, rgb16(0xEEEE, 0xEEEE, 0xEEEE));
    }

    void trayWithoutColorsReportsNothing() {
        if (m_display.isEmpty()) QSKIP("Xvfb is not installed");
        TrayManager tray(m_display);
        tray.own();
        XcbTrayColors source(m_display);
        QCOMPARE(source.managerWindow(), tray.window());
        QVERIFY(!source.colors());
        // Too few values for a foreground are nothing either.
        tray.setColors({0xFFFF, 0xFFFF});
        // No change is expected, so there is no condition to wait for; a fixed pause gives a wrong
        // one time to show up.
        QTest::qWait(50);
        QCoreApplication::processEvents();
        QVERIFY(!source.colors());
    }

    void serverThatGoesAwayLeavesNothing() {
        if (m_display.isEmpty()) QSKIP("Xvfb is not installed");
        // A server of this test's own, so the shared one keeps running.
        QProcess xvfb;
        xvfb.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
        QVERIFY(xvfb.waitForStarted(10000));
        QByteArray number;
        QTRY_VERIFY_WITH_TIMEOUT((number += xvfb.readAllStandardOutput()).contains('\n'), 20000);
        const QByteArray display = ':' + number.trimmed();
        {
            // Both clients live inside this block and outlast the server, so their destructors
            // also run on a broken connection.
            TrayManager tray(display);
            tray.setColors(kDarkTray);
            tray.own();
            XcbTrayColors source(display);
            QVERIFY(source.colors());
            xvfb.terminate();
            QVERIFY(xvfb.waitForFinished(10000));
            // The loss is noticed only once the event loop runs, hence the wait; after that the
            // old colours must be gone as well.
            QTRY_VERIFY(!source.isConnected());
            QVERIFY(!source.colors());
        }
    }
};

QTEST_GUILESS_MAIN(TestXcbTrayColors)
#include "tst_xcbtraycolors.moc"
