/*
 * Checks that only one copy of the program becomes the primary one and that later copies hand over
 * to it. With a session bus, claim() decides by owning a service name, and a refused copy makes
 * the first emit showRequested; without a bus, a lock file in the given directory decides instead.
 * Most tests run several SingleInstance objects in one process on a private bus, and the last one
 * starts the real program twice.
 */
#include "shell/SingleInstance.h"

#include "PrivateDBus.h"

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessal;

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondCopyShowsTheFirstOnesPanel() {
        test::PrivateDBus bus;
        // A machine that cannot start a private bus skips the test rather than failing it.
        if (!bus.isRunning()) QSKIP(qPrintable(bus.errorString()));
        QTemporaryDir dir;
        // Each copy gets a connection of its own, because a bus name belongs to a connection; on a
        // shared one the second copy would look like the owner.
        const QDBusConnection firstBus = bus.newConnection(QStringLiteral("first"));
        SingleInstance first(firstBus, dir.path());
        QSignalSpy shows(&first, &SingleInstance::showRequested);
        QVERIFY(first.claim());
        QVERIFY(first.isPrimary());
        QCOMPARE(
            firstBus.interface()->serviceOwner(QString::fromLatin1(SingleInstance::kServiceName)).value(),
            firstBus.baseService());

        {
            // The inner block destroys this copy before the third one starts, which shows that a
            // refused copy does not take the name with it when it ends.
            SingleInstance second(bus.newConnection(QStringLiteral("second")), dir.path());
            QVERIFY(!second.claim());
            QCOMPARE(shows.count(), 1);
        }
        // The second copy leaves the name where it was; a third one is turned away the same way.
        SingleInstance third(bus.newConnection(QStringLiteral("third")), dir.path());
        QVERIFY(!third.claim());
        QCOMPARE(shows.count(), 2);
        // No lock file is needed while the bus is there.
        QVERIFY(!QFileInfo::exists(first.lockFilePath()));
    }

    void nameIsFreedWhenTheFirstCopyEnds() {
        test::PrivateDBus bus;
        if (!bus.isRunning()) QSKIP(qPrintable(bus.errorString()));
        QTemporaryDir dir;
        {
            // Leaving the block ends the first copy, which must give up the name for the next
            // claim to succeed.
            SingleInstance first(bus.newConnection(QStringLiteral("first")), dir.path());
            QVERIFY(first.claim());
        }
        SingleInstance next(bus.newConnection(QStringLiteral("next")), dir.path());
        QSignalSpy shows(&next, &SingleInstance::showRequested);
        QVERIFY(next.claim());
        // The next copy became the primary one itself, so nobody asked it to show its panel.
        QCOMPARE(shows.count(), 0);
    }

    void withoutABusALockFileDecides() {
        QTemporaryDir dir;
        // No socket exists at this path, so the connection fails and claim() has to fall back to
        // the lock file.
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        QVERIFY(!none.isConnected());
        {
            SingleInstance first(none, dir.path());
            QVERIFY(first.claim());
            QVERIFY(QFileInfo::exists(first.lockFilePath()));
            QVERIFY(first.lockFilePath().startsWith(dir.path() + QLatin1Char('/')));
            SingleInstance second(none, dir.path());
            QVERIFY(!second.claim());
        }
        // The lock goes with the copy that held it, even though its file stays.
        SingleInstance later(none, dir.path());
        QVERIFY(later.claim());
    }

    void secondProcessExitsAtOnce() {
        // The whole program: a second start leaves with status 0 while the first keeps running.
        const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/tessalvorn");
        if (!QFileInfo(exe).isExecutable()) QSKIP("the application is not built");
        test::PrivateDBus bus;
        if (!bus.isRunning()) QSKIP(qPrintable(bus.errorString()));
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both processes share this private bus and these temporary directories, so neither meets
        // a copy the user is running or touches the user's settings. The offscreen platform lets
        // them run without a display.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("TESSALVORN_SETTINGS_FILE"),
                   home.filePath(QStringLiteral("settings.json")));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(exe, {});
        QVERIFY(first.waitForStarted());
        QDBusConnection watcher = bus.newConnection(QStringLiteral("watcher"));
        // The first process must own the name before the second starts; otherwise the second could
        // win it and keep running.
        QTRY_VERIFY_WITH_TIMEOUT(watcher.interface()
                                     ->isServiceRegistered(QString::fromLatin1(SingleInstance::kServiceName))
                                     .value(),
                                 10000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(exe, {});
        QVERIFY(second.waitForFinished(10000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        // Asks the first process to end and waits for it, so that it is gone before its bus and
        // home directory are removed.
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
