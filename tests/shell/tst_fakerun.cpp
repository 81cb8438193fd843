// The real program on a scenario's fake machine: it must read nothing of the machine's other
// processes, show nothing through the desktop's notification service, and send its web requests
// to the scenario's loopback server and nowhere past loopback.

#include "FakeNotifications.h"
#include "PrivateDBus.h"
#include "TestWebServer.h"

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
    void touchesNoOtherProcessAndSendsNothingPastLoopback() {
        const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/tessalvorn");
        if (!QFileInfo(exe).isExecutable()) QSKIP("the application is not built");
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty()) QSKIP("strace is not installed");
        test::PrivateDBus bus;
        if (!bus.isRunning()) QSKIP(qPrintable(bus.errorString()));
        test::FakeNotifications notifications(bus.address());
        QVERIFY(notifications.ok());

        // The update host of the scenario; the chat and the weather have none.
        test::TestWebServer updateHost;
        QVERIFY(updateHost.listen());
        test::TestReply manifest;
        manifest.body = R"({"latest": "v0.0.1"})";
        updateHost.on(QStringLiteral("/tessal-vorn/version.json"), manifest);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString scenario = home.filePath(QStringLiteral("scenario.json"));
        {
            QFile f(scenario);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"battery": {"present": true, "level": 9, "charging": false, "minutes": 20},
                        "packageWatts": 9.5,
                        "processes": [{"name": "render-farm", "cpuPercent": 90},
                                      {"name": "indexer", "cpuPercent": 20}],
                        "web": {"update": ")" +
                    updateHost.url(QString()).toString(QUrl::RemovePath).toUtf8() + R"("}})");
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
                                          "newfstatat,access,faccessat,faccessat2,connect,sendto,sendmsg"),
                           exe});
        QVERIFY(app.waitForStarted());
        // Until the launch check (1.2 s after start) has asked the update host and a process pass
        // has logged the scenario's top process (the first pass, 3 s after start, takes the
        // baseline; the next one logs). A program started under strace on a loaded machine can take
        // many seconds to get there.
        const QString drainLog = home.filePath(QStringLiteral("xdg_data_home/Tessal/drain.jsonl"));
        auto passLogged = [&drainLog] {
            QFile log(drainLog);
            return log.open(QIODevice::ReadOnly) && log.readAll().contains(R"("kind":"proc")");
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            (!updateHost.requests().isEmpty() && passLogged()) || app.state() != QProcess::Running, 60000);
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

        // The launch check (1.2 s after start) asked the scenario's host...
        QVERIFY(!updateHost.requests().isEmpty());
        QCOMPARE(updateHost.requests().first().path, QStringLiteral("/tessal-vorn/version.json"));
        for (const test::RecordedRequest& request : updateHost.requests()) // the manifest and its signature
            QVERIFY2(request.path.startsWith(QLatin1String("/tessal-vorn/version.json")),
                     qPrintable(request.path));
        // ... and no socket of the program was aimed past loopback (no name server either).
        static const QRegularExpression v4(QStringLiteral("sa_family=AF_INET,.*inet_addr\\(\"([^\"]+)\"\\)"));
        static const QRegularExpression v6(
            QStringLiteral("sa_family=AF_INET6,.*inet_pton\\(AF_INET6, \"([^\"]+)\""));
        int loopbackConnects = 0;
        for (const QString& line : lines) {
            if (const auto m = v4.match(line); m.hasMatch()) {
                QVERIFY2(m.captured(1).startsWith(QLatin1String("127.")), qPrintable(line));
                ++loopbackConnects;
            } else if (const auto m6 = v6.match(line); m6.hasMatch()) {
                const QString address = m6.captured(1);
                QVERIFY2(address == QLatin1String("::1") || address.startsWith(QLatin1String("::ffff:127.")),
                         qPrintable(line));
                ++loopbackConnects;
            } else {
                QVERIFY2(!line.contains(QLatin1String("AF_INET")), qPrintable(line)); // a form not read above
            }
        }
        QVERIFY(loopbackConnects >= 1); // the request to the update host was seen

        QCOMPARE(notifications.server().notificationCount(), 0);
        QCOMPARE(notifications.server().capabilityQuestions(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFakeRun)
#include "tst_fakerun.moc"
