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

    // An empty executable file.
    static QString makeProgram(const QString& path) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return {};
        QFile program(path);
        if (!program.open(QIODevice::WriteOnly)) return {};
        program.close();
        if (!program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) return {};
        return path;
    }

    static bool writeFile(const QString& path, const QByteArray& text) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

    static QString entryExec(const QString& entryPath) {
        QFile file(entryPath);
        if (!file.open(QIODevice::ReadOnly)) return {};
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("Exec=")) return QString::fromUtf8(line.mid(5));
        return {};
    }

    QString desktopFile() const { return QString(kAppId) + QStringLiteral(".desktop"); }

private Q_SLOTS:
    // Qt Test runs this before each data row, not just once per function. The old file goes before
    // the new Settings is built, otherwise a switch stored by one row would be loaded by the next.
    void init() {
        QVERIFY(m_dir.isValid());
        QFile::remove(m_dir.filePath(QStringLiteral("settings.json")));
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings.json")));
    }

    void apply_data() {
        QTest::addColumn<LoginItemStatus>("status");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("otherCopy"); // the item starts another copy of the app
        const QStringList none;
        QTest::newRow("on, already enabled") << LoginItemStatus::enabled << true << none << false;
        QTest::newRow("on, enabled for another copy")
            << LoginItemStatus::enabled << true << QStringList{"register"} << true;
        QTest::newRow("off, enabled for another copy")
            << LoginItemStatus::enabled << false << QStringList{"unregister"} << true;
        QTest::newRow("on, not registered")
            << LoginItemStatus::notRegistered << true << QStringList{"register"} << false;
        QTest::newRow("on, requires approval")
            << LoginItemStatus::requiresApproval << true << QStringList{"register"} << false;
        QTest::newRow("on, not found")
            << LoginItemStatus::notFound << true << QStringList{"register"} << false;
        QTest::newRow("off, enabled")
            << LoginItemStatus::enabled << false << QStringList{"unregister"} << false;
        QTest::newRow("off, requires approval")
            << LoginItemStatus::requiresApproval << false << none << false;
        QTest::newRow("off, not registered") << LoginItemStatus::notRegistered << false << none << false;
        QTest::newRow("off, not found") << LoginItemStatus::notFound << false << none << false;
    }

    void apply() {
        QFETCH(LoginItemStatus, status);
        QFETCH(bool, on);
        QFETCH(QStringList, calls);
        QFETCH(bool, otherCopy);
        platform::FakeLoginItemService service;
        service.setStatus(status);
        service.setStartsThisCopy(!otherCopy);
        LaunchAtLoginHelper::apply(on, service);
        QCOMPARE(service.calls(), calls);
    }

    void isEnabledOnlyWhenTheItemSaysSo_data() {
        QTest::addColumn<LoginItemStatus>("status");
        QTest::addColumn<bool>("otherCopy");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << LoginItemStatus::enabled << false << true;
        QTest::newRow("enabled for another copy") << LoginItemStatus::enabled << true << false;
        QTest::newRow("not registered") << LoginItemStatus::notRegistered << false << false;
        QTest::newRow("requires approval") << LoginItemStatus::requiresApproval << false << false;
        QTest::newRow("not found") << LoginItemStatus::notFound << false << false;
    }

    void isEnabledOnlyWhenTheItemSaysSo() {
        QFETCH(LoginItemStatus, status);
        QFETCH(bool, otherCopy);
        QFETCH(bool, enabled);
        platform::FakeLoginItemService service;
        service.setStatus(status);
        service.setStartsThisCopy(!otherCopy);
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

    // Which program the login item starts, for each kind of copy. In the tree: an installed copy
    // (usr/bin/tessalvorn, named by the desktop entry in share/applications), a build tree
    // (build/tessalvorn beside CMakeCache.txt), a bundle (Tessal.app/bin/tessalvorn with its marker)
    // and a copy put somewhere by hand (opt/tessalvorn).
    void programToStart_data() {
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("installed"); // the desktop entry is there
        QTest::addColumn<QString>("started");
        QTest::newRow("the installed copy") << "usr/bin/tessalvorn" << true << "usr/bin/tessalvorn";
        QTest::newRow("a build tree, with an installed copy")
            << "build/tessalvorn" << true << "usr/bin/tessalvorn";
        QTest::newRow("a build tree's test folder")
            << "build/tests/tessalvorn" << true << "usr/bin/tessalvorn";
        QTest::newRow("a build tree alone") << "build/tessalvorn" << false << "";
        QTest::newRow("a bundle, with an installed copy")
            << "home/Tessal.app/bin/tessalvorn" << true << "home/Tessal.app/bin/tessalvorn";
        QTest::newRow("a folder named like a bundle, without the marker")
            << "home/Fake/Tessal.app/bin/tessalvorn" << false << "home/Fake/Tessal.app/bin/tessalvorn";
        QTest::newRow("a copy put by hand, with an installed copy")
            << "opt/tessalvorn" << true << "usr/bin/tessalvorn";
        QTest::newRow("a copy put by hand alone") << "opt/tessalvorn" << false << "opt/tessalvorn";
    }
    void programToStart() {
        QFETCH(QString, running);
        QFETCH(bool, installed);
        QFETCH(QString, started);
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        for (const char* program :
             {"usr/bin/tessalvorn", "build/tessalvorn", "build/tests/tessalvorn",
              "home/Tessal.app/bin/tessalvorn", "home/Fake/Tessal.app/bin/tessalvorn", "opt/tessalvorn"})
            QVERIFY(!makeProgram(root + QLatin1String(program)).isEmpty());
        QVERIFY(writeFile(root + QStringLiteral("build/CMakeCache.txt"), "# CMake\n"));
        QVERIFY(writeFile(root + QStringLiteral("home/Tessal.app/tessal-bundle"), "bundle\n"));
        // The user's data folder has none; the system's has the installed copy's.
        const QStringList folders{root + QStringLiteral("home/.local/share/applications"),
                                  root + QStringLiteral("usr/share/applications")};
        if (installed)
            QVERIFY(writeFile(folders.at(1) + QLatin1Char('/') + desktopFile(),
                              "[Desktop Entry]\nType=Application\nName=Tessal Vorn\nExec=" +
                                  (root + QStringLiteral("usr/bin/tessalvorn")).toUtf8() + "\n"));

        const auto program =
            platform::XdgAutostartLoginItem::programToStart(root + running, folders, desktopFile());
        QCOMPARE(program.path, started.isEmpty() ? QString() : root + started);
        QCOMPARE(program.reason.isEmpty(), !started.isEmpty());
        if (started.isEmpty()) {
            // Switching it on says why nothing was written.
            platform::XdgAutostartLoginItem item(root + QStringLiteral("config"), program.path,
                                                 program.reason);
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("Tessal LaunchAtLogin: ") + program.reason));
            LaunchAtLoginHelper::setEnabled(true, item, *m_settings);
            QVERIFY(!QFileInfo::exists(item.entryPath()));
        }
    }

    // The desktop's own rule: the user's entry of the same name hides the system's, even a broken one.
    void theUsersDesktopEntryComesFirst() {
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        const QString mine = makeProgram(root + QStringLiteral("home/.local/bin/tessalvorn"));
        makeProgram(root + QStringLiteral("usr/bin/tessalvorn"));
        const QStringList folders{root + QStringLiteral("home/.local/share/applications"),
                                  root + QStringLiteral("usr/share/applications")};
        QVERIFY(writeFile(folders.at(1) + QLatin1Char('/') + desktopFile(),
                          "[Desktop Entry]\nExec=" + (root + QStringLiteral("usr/bin/tessalvorn")).toUtf8()));
        QVERIFY(writeFile(folders.at(0) + QLatin1Char('/') + desktopFile(),
                          "[Desktop Entry]\nExec=\"" + mine.toUtf8() + "\" --quiet\n"));
        const QString build = makeProgram(root + QStringLiteral("build/tessalvorn"));
        QVERIFY(writeFile(root + QStringLiteral("build/CMakeCache.txt"), ""));
        QCOMPARE(platform::XdgAutostartLoginItem::programToStart(build, folders, desktopFile()).path, mine);

        QVERIFY(writeFile(folders.at(0) + QLatin1Char('/') + desktopFile(),
                          "[Desktop Entry]\nExec=\"/nowhere\n"));
        QCOMPARE(platform::XdgAutostartLoginItem::programToStart(build, folders, desktopFile()).path,
                 QString());
    }

    // A run from the build tree left an entry that starts the build tree; the installed copy reads
    // the switch as off and, switched on, points the entry at itself.
    void anEntryFromABuildTreeIsRewritten() {
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        const QString build = makeProgram(root + QStringLiteral("build/tessalvorn"));
        const QString installed = makeProgram(root + QStringLiteral("usr/bin/tessalvorn"));
        const QString config = root + QStringLiteral("config");
        platform::XdgAutostartLoginItem old(config, build);
        QCOMPARE(old.registerItem(), std::nullopt);
        QVERIFY(LaunchAtLoginHelper::isEnabled(old));

        platform::XdgAutostartLoginItem item(config, installed);
        QCOMPARE(item.status(), LoginItemStatus::enabled); // it still starts something
        QVERIFY(!item.startsThisCopy());
        QVERIFY(!LaunchAtLoginHelper::isEnabled(item));
        LaunchAtLoginHelper::setEnabled(true, item, *m_settings);
        QCOMPARE(entryExec(item.entryPath()), installed);
        QVERIFY(item.startsThisCopy());
        QVERIFY(LaunchAtLoginHelper::isEnabled(item));

        // The same program under another name (a link on PATH, say) is this copy.
        const QString link = root + QStringLiteral("link-to-tessalvorn");
        QVERIFY(QFile::link(installed, link));
        QVERIFY(platform::XdgAutostartLoginItem(config, link).startsThisCopy());
    }
};

// Runs without a GUI application, so no display is needed. The moc include has to follow because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
