// The real program ends promptly and cleanly on SIGTERM (the session ending) wherever it is: in its
// event loop after a start on a settings file that is a FIFO, and before the loop runs, while it
// waits for the copy an update replaced.

#include "PrivateDBus.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>

using namespace tessal;

namespace {

// The program has its quit handler in place once SIGTERM is among the signals it catches.
bool catchesSigterm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (1ULL << (SIGTERM - 1))) != 0;
    }
    return false;
}

bool isRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

class TestSignalQuit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sigtermEndsTheProgram_data() {
        QTest::addColumn<bool>("afterUpdate"); // started by an update whose old copy still runs
        QTest::newRow("settings file is a FIFO, in the event loop") << false;
        QTest::newRow("before the event loop") << true;
    }

    void sigtermEndsTheProgram() {
        QFETCH(bool, afterUpdate);
        const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/tessalvorn");
        QVERIFY2(QFileInfo(exe).isExecutable(), qPrintable(exe));
        test::PrivateDBus bus;
        if (!bus.isRunning()) QSKIP(qPrintable(bus.errorString()));

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString settings = home.filePath(QStringLiteral("settings.json"));
        QVERIFY(::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        for (const char* dir : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(dir), home.filePath(QString::fromLatin1(dir).toLower()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("TESSALVORN_SETTINGS_FILE"), settings);
        env.insert(QStringLiteral("TESSALVORN_FAKE_HARDWARE"),
                   QStringLiteral(TESSAL_FIXTURES "/scenarios/discharging.json"));

        // The "replaced copy" is a process that outlives the test's patience.
        QProcess oldCopy;
        if (afterUpdate) {
            oldCopy.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
            QVERIFY(oldCopy.waitForStarted());
        }
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(exe, afterUpdate ? QStringList{QStringLiteral("--after-update"),
                                                 QString::number(oldCopy.processId())}
                                   : QStringList{});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catchesSigterm(app.processId()), 10000);
        if (!afterUpdate) {
            // Past the settings: the start-up's first save moved the FIFO aside and wrote a file.
            QTRY_VERIFY_WITH_TIMEOUT(isRegularFile(settings), 15000);
            QTest::qWait(500);
        }
        QVERIFY(app.state() == QProcess::Running);
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        // Well before the old copy is given up on (15 s).
        QVERIFY(app.waitForFinished(5000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        if (afterUpdate) {
            oldCopy.kill();
            oldCopy.waitForFinished();
        }
    }
};

QTEST_GUILESS_MAIN(TestSignalQuit)
#include "tst_signalquit.moc"
