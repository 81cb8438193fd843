/*
 * Checks how the launch-at-login switch is applied to a login item, first against a fake service
 * that records its calls and then against an autostart entry on disk. Data rows give a starting
 * status and a wanted state, and the tests compare the resulting calls, the stored setting and the
 * status read back. Every test works on a settings object that init() builds anew from a file in
 * one shared temporary directory.
 */
#include "app/LaunchAtLoginHelper.h"
#include "base/Constants.h"
#include "platform/fake/FakeDesktopIntegration.h"
#include "platform/linux/LinuxDesktopIntegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tessal;
using platform::LoginItemStatus;

// Needed so that the status can travel through a QVariant, which is how QTest::addColumn and
// QFETCH carry it.
Q_DECLARE_METATYPE(platform::LoginItemStatus)

class TestLoginItem : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;

private Q_SLOTS:
    // Qt Test runs this before each data row, not just once per function. The old file goes before
    // the new Settings is built, otherwise a switch stored by one row would be loaded by the next.
    void init() {
        QVERIFY(m_dir.isValid());
        QFile::remove(m_dir.filePath(QStringLiteral("settings.json")));
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings.json")));
    }

    // Switching on registers from every status but enabled, so an item awaiting approval is
    // registered again. Switching off unregisters only from enabled; the other three statuses
    // expect an empty call list.
    void apply_data() {
        QTest::addColumn<LoginItemStatus>("status");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("calls");
        const QStringList none;
        QTest::newRow("on, already enabled") << LoginItemStatus::enabled << true << none;
        QTest::newRow("on, not registered")
            << LoginItemStatus::notRegistered << true << QStringList{"register"};
        QTest::newRow("on, requires approval")
            << LoginItemStatus::requiresApproval << true << QStringList{"register"};
        QTest::newRow("on, not found") << LoginItemStatus::notFound << true << QStringList{"register"};
        QTest::newRow("off, enabled") << LoginItemStatus::enabled << false << QStringList{"unregister"};
        QTest::newRow("off, requires approval") << LoginItemStatus::requiresApproval << false << none;
        QTest::newRow("off, not registered") << LoginItemStatus::notRegistered << false << none;
        QTest::newRow("off, not found") << LoginItemStatus::notFound << false << none;
    }

    void apply() {
        QFETCH(LoginItemStatus, status);
        QFETCH(bool, on);
        QFETCH(QStringList, calls);
        platform::FakeLoginItemService service;
        service.setStatus(status);
        LaunchAtLoginHelper::apply(on, service);
        QCOMPARE(service.calls(), calls);
    }

    void isEnabledOnlyWhenTheItemSaysSo_data() {
        QTest::addColumn<LoginItemStatus>("status");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << LoginItemStatus::enabled << true;
        QTest::newRow("not registered") << LoginItemStatus::notRegistered << false;
        QTest::newRow("requires approval") << LoginItemStatus::requiresApproval << false;
        QTest::newRow("not found") << LoginItemStatus::notFound << false;
    }

    void isEnabledOnlyWhenTheItemSaysSo() {
        QFETCH(LoginItemStatus, status);
        QFETCH(bool, enabled);
        platform::FakeLoginItemService service;
        service.setStatus(status);
        QCOMPARE(LaunchAtLoginHelper::isEnabled(service), enabled);
    }

    void failureIsLoggedOnceAndTheSwitchIsKept_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("register fails") << true;
        QTest::newRow("unregister fails") << false;
    }

    void failureIsLoggedOnceAndTheSwitchIsKept() {
        QFETCH(bool, on);
        platform::FakeLoginItemService service;
        // The start is the opposite of the request, because apply() makes no call when on meets
        // enabled or off meets notRegistered, and then no error could occur.
        service.setStatus(on ? LoginItemStatus::notRegistered : LoginItemStatus::enabled);
        service.setRegisterError(
            QStringLiteral("Cannot write /x/autostart/tessalvorn.desktop: Permission denied."));
        service.setUnregisterError(QStringLiteral("Cannot remove /x/autostart/tessalvorn.desktop: Busy."));
        // Must be announced before the call that logs it; Qt Test fails the function if the
        // expected warning never arrives.
        QTest::ignoreMessage(
            QtWarningMsg, on ? "Tessal LaunchAtLogin: Cannot write /x/autostart/tessalvorn.desktop: "
                               "Permission denied."
                             : "Tessal LaunchAtLogin: Cannot remove /x/autostart/tessalvorn.desktop: Busy.");
        LaunchAtLoginHelper::setEnabled(on, service, *m_settings);
        QCOMPARE(service.calls().size(), 1);
        // The switch keeps what the user asked for; the item keeps what it was.
        QCOMPARE(m_settings->boolValue(kLaunchAtLogin, !on), on);
        QCOMPARE(LaunchAtLoginHelper::isEnabled(service), !on);
    }

    void switchingThroughTheAutostartEntry() {
        // The program the entry starts must exist for the entry to count.
        const QString exe = m_dir.filePath(QStringLiteral("Tessal Vorn/tessalvorn"));
        // The directory name contains a space, so the entry has to cope with one in the program's
        // path.
        QVERIFY(QDir().mkpath(QFileInfo(exe).absolutePath()));
        QFile program(exe);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        platform::XdgAutostartLoginItem item(m_dir.filePath(QStringLiteral("config")), exe);
        QVERIFY(!LaunchAtLoginHelper::isEnabled(item));

        LaunchAtLoginHelper::setEnabled(true, item, *m_settings);
        QVERIFY(QFile::exists(item.entryPath()));
        QVERIFY(LaunchAtLoginHelper::isEnabled(item));
        QCOMPARE(m_settings->boolValue(kLaunchAtLogin), true);

        LaunchAtLoginHelper::setEnabled(false, item, *m_settings);
        QVERIFY(!QFile::exists(item.entryPath()));
        QVERIFY(!LaunchAtLoginHelper::isEnabled(item));
        // The default is the opposite of the expected value, so an absent key could not pass for a
        // stored false.
        QCOMPARE(m_settings->boolValue(kLaunchAtLogin, true), false);
    }
};

// Runs without a GUI application, so no display is needed. The moc include has to follow because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
