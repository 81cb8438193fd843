// The real program on a scenario's fake machine: it must read nothing of the machine's other
// processes and show nothing through the desktop's notification service.

#include "FakeNotifications.h"
#include "PrivateDBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace tessal;

class TestFakeRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void touchesNoOtherProcessAndSendsNoNotification() {
        const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/tessalvorn");
        if (!QFileInfo(exe).isExecutable()) QSKIP("the application is not built");
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty()) QSKIP("strace is not installed");
        test::PrivateDBus bus;
        if (!bus.isRunning()) QSKIP(qPrintable(bus.errorString()));
        test::FakeNotifications notifications(bus.address());
        QVERIFY(notifications.ok());

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString scenario = home.filePath(QStringLiteral("scenario.json"));
        {
            QFile f(scenario);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"battery": {"present": true, "level": 9, "charging": false, "minutes": 20},
                        "packageWatts": 9.5,
                        "processes": [{"name": "render-farm", "cpuPercent": 90},
                                      {"name": "indexer", "cpuPercent": 20}]})");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* dir : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(dir), home.filePath(QString::fromLatin1(dir).toLower()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("TESSALVORN_SETTINGS_FILE"),
                   home.filePath(QStringLiteral("settings.json")));
        env.insert(QStringLiteral("TESSALVORN_FAKE_HARDWARE"), scenario);

        // Every file the program and its threads open or resolve, with the thread that did it.
        const QString trace = home.filePath(QStringLiteral("trace"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace,
                           QStringLiteral("-e"),
                           QStringLiteral("trace=open,openat,openat2,readlink,readlinkat,stat,statx,"
                                          "newfstatat,access,faccessat,faccessat2"),
                           exe});
        QVERIFY(app.waitForStarted());
        // Past the first process pass (3 s after start) and a few power polls.
        QTest::qWait(7000);
        QVERIFY2(app.state() == QProcess::Running, app.readAllStandardError().constData());
        // The program quits on SIGTERM as at the end of a session; strace's first line is its own.
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 appPid = QString::fromUtf8(f.readLine()).section(QLatin1Char(' '), 0, 0).toLongLong();
        QVERIFY(appPid > 1);
        ::kill(static_cast<pid_t>(appPid), SIGTERM);
        QVERIFY(app.waitForFinished(15000));
        f.seek(0);
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 10);
        // The program's own process and threads: the ids strace puts in front of each call.
        QSet<QString> own;
        static const QRegularExpression lead(QStringLiteral("^(\\d+)\\s"));
        for (const QString& line : lines)
            if (const auto m = lead.match(line); m.hasMatch()) own.insert(m.captured(1));
        // "/proc/123/stat", or "123/stat" relative to an open /proc.
        static const QRegularExpression procEntry(QStringLiteral("(?:\"/proc/|at\\(\\d+, \")(\\d+)(/|\")"));
        QStringList foreign;
        for (const QString& line : lines) {
            for (auto it = procEntry.globalMatch(line); it.hasNext();) {
                const QString pid = it.next().captured(1);
                if (!own.contains(pid)) foreign << line;
            }
        }
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(QLatin1Char('\n'))));
        // Nor did it list the process table.
        for (const QString& line : lines)
            QVERIFY2(!line.contains(QLatin1String("\"/proc\"")), qPrintable(line));

        QCOMPARE(notifications.server().notificationCount(), 0);
        QCOMPARE(notifications.server().capabilityQuestions(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFakeRun)
#include "tst_fakerun.moc"
