// The whole application left alone under a private X server (strip item, popover closed), idle for a
// while, twice: once on a fake machine (the fake-hardware scenario) and once on a umockdev battery with
// the real UPower daemon on a private system bus (tests/support/upower-testbed). Prints, for each run,
// the CPU our process used in that window as a share of one core, and its peak resident memory; the
// daemon's own CPU in the real run is printed beside it but not counted. The last line is
// "idle_cpu_percent P rss_mb M real_idle_cpu_percent R" (P and M from the fake run; R is "n/a" where
// the testbed cannot run: no umockdev, no upowerd).
//
//   bench_idle [SECONDS]     (60 by default per run; the first 5 s after start-up are not counted)

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

constexpr double kSettleSeconds = 5.0;
constexpr int kStartTimeoutMs = 20000;

void fail(const char* what) {
    std::fprintf(stderr, "bench_idle: %s\n", what);
    std::exit(1);
}

// utime + stime of a process, in seconds.
std::optional<double> cpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = f.readAll();
    // The fields after the name, which may hold anything up to its last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // state is field 3 of the whole line, utime 14 and stime 15.
    if (fields.size() < 13) return std::nullopt;
    bool okU = false;
    bool okS = false;
    const double ticks = fields[11].toDouble(&okU) + fields[12].toDouble(&okS);
    if (!okU || !okS) return std::nullopt;
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A value in kB from /proc/<pid>/status ("VmHWM:    41236 kB").
std::optional<double> statusKb(qint64 pid, const QByteArray& key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith(key + ':')) continue;
        bool ok = false;
        const double kb = line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble(&ok);
        if (ok) return kb;
    }
    return std::nullopt;
}

// A display number nobody uses.
int freeDisplay() {
    for (int n = 90; n < 400; ++n) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return n;
    }
    return -1;
}

bool waitFor(const std::function<bool()>& ready, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(100);
    }
    return true;
}

// The pid of a process started (directly) by parent whose executable is exe; 0 while there is none.
qint64 childRunning(qint64 parent, const QString& exe) {
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const qint64 pid = it.fileName().toLongLong(&ok);
        if (!ok) continue;
        QFile status(it.filePath() + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        qint64 ppid = -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:")) {
                ppid = line.mid(5).trimmed().toLongLong();
                break;
            }
        }
        if (ppid != parent) continue;
        if (QFileInfo(it.filePath() + QStringLiteral("/exe")).canonicalFilePath() ==
            QFileInfo(exe).canonicalFilePath())
            return pid;
    }
    return 0;
}

void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

struct IdleFigures {
    double elapsed = 0;
    double startupCpu = 0;
    double idleCpu = 0;
    double percent = 0;
    double rssMb = 0;
    double hwmMb = 0;
    std::optional<double> peerCpu; // a process measured beside ours over the same window
};

// Starts the process, waits until pidOf() names our app, lets it settle, then counts its CPU over
// the window. Nothing when the app does not come up or exits early; the process is stopped after.
std::optional<IdleFigures> measureIdle(QProcess& proc, const std::function<qint64()>& pidOf, double seconds,
                                       const std::function<qint64()>& peerOf = {}) {
    proc.start();
    if (!proc.waitForStarted(5000)) return std::nullopt;
    qint64 pid = 0;
    waitFor([&] { return proc.state() == QProcess::NotRunning || (pid = pidOf()) > 0; }, kStartTimeoutMs);
    if (pid <= 0) {
        stop(proc);
        return std::nullopt;
    }
    QThread::msleep(static_cast<unsigned long>(kSettleSeconds * 1000));
    const qint64 peer = peerOf ? peerOf() : 0;
    const std::optional<double> startCpu = cpuSeconds(pid);
    const std::optional<double> peerStart = peer > 0 ? cpuSeconds(peer) : std::nullopt;
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    const std::optional<double> endCpu = cpuSeconds(pid);
    const std::optional<double> peerEnd = peer > 0 ? cpuSeconds(peer) : std::nullopt;
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const std::optional<double> hwmKb = statusKb(pid, "VmHWM");
    const std::optional<double> rssKb = statusKb(pid, "VmRSS");
    const bool alive = proc.state() == QProcess::Running;
    // The app first: a wrapper (the testbed) then ends with it and stops what it started itself.
    if (pid != proc.processId() && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0) proc.waitForFinished(10000);
    stop(proc);
    if (!alive || !startCpu || !endCpu || !hwmKb) return std::nullopt;

    IdleFigures f;
    f.elapsed = elapsed;
    f.startupCpu = *startCpu;
    f.idleCpu = *endCpu - *startCpu;
    f.percent = f.idleCpu / elapsed * 100.0;
    f.rssMb = rssKb.value_or(0) / 1024.0;
    f.hwmMb = *hwmKb / 1024.0;
    if (peerStart && peerEnd) f.peerCpu = *peerEnd - *peerStart;
    return f;
}

void printRun(const char* name, const IdleFigures& f) {
    std::printf("%s: idle window %.1f s after %.0f s of start-up; cpu %.3f s (%.3f %%; start-up %.3f s)\n",
                name, f.elapsed, kSettleSeconds, f.idleCpu, f.percent, f.startupCpu);
    std::printf("%s: rss now %.1f MB, peak %.1f MB\n", name, f.rssMb, f.hwmMb);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double seconds = 60;
    if (argc > 1) {
        bool ok = false;
        seconds = QString::fromLocal8Bit(argv[1]).toDouble(&ok);
        if (!ok || !(seconds >= 1 && seconds <= 3600)) fail("SECONDS must be a number from 1 to 3600");
    }

    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::printf("bench_idle: Xvfb is not installed; nothing measured\n");
        return 0;
    }
    const QString binary = QCoreApplication::applicationDirPath() + QStringLiteral("/tessalvorn");
    if (!QFileInfo(binary).isExecutable()) fail("tessalvorn is not built next to this program");
    const QString scenario = QStringLiteral(TESSAL_FIXTURES "/scenarios/discharging.json");
    if (!QFileInfo::exists(scenario)) fail("the discharging scenario is missing");

    QTemporaryDir home;
    if (!home.isValid()) fail("cannot make a temporary folder");
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "config-real", "data-real"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const int display = freeDisplay();
    if (display < 0) fail("no free X display number");
    QProcess server;
    server.setProgram(xvfb);
    server.setArguments({QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start();
    if (!server.waitForStarted(5000)) fail("Xvfb did not start");
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    if (!waitFor([&] { return QFileInfo::exists(socket); }, kStartTimeoutMs)) {
        stop(server);
        fail("Xvfb did not open its display");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("TESSALVORN_FAKE_HARDWARE"), scenario);
    env.insert(QStringLiteral("TESSALVORN_STATUS_ITEM"), QStringLiteral("strip"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("TESSALVORN_SETTINGS_FILE"));

    QProcess fake;
    fake.setProgram(binary);
    fake.setProcessEnvironment(env);
    fake.setStandardOutputFile(QProcess::nullDevice());
    fake.setStandardErrorFile(QProcess::nullDevice());
    const std::optional<IdleFigures> fakeRun = measureIdle(
        fake, [&] { return fake.state() == QProcess::Running ? fake.processId() : 0; }, seconds);
    if (!fakeRun) {
        stop(server);
        fail("tessalvorn exited before the end of the idle window");
    }
    printRun("fake machine", *fakeRun);

    // The same app on a umockdev battery beside the real daemon. The testbed sets the system bus and
    // the preload that shows the app the fake /sys; our process is the testbed's child.
    std::optional<IdleFigures> realRun;
    const QString testbed = QStringLiteral(TESSAL_SOURCE_DIR "/tests/support/upower-testbed");
    const QString devices = QStringLiteral(TESSAL_FIXTURES "/whole-app/battery.umockdev");
    if (QFileInfo(testbed).isExecutable() && QFileInfo::exists(devices)) {
        QProcessEnvironment realEnv = env;
        realEnv.remove(QStringLiteral("TESSALVORN_FAKE_HARDWARE"));
        realEnv.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
        // Its own settings and drain log, not the fake run's.
        realEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config-real")));
        realEnv.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data-real")));
        QProcess real;
        real.setProgram(QStringLiteral("/usr/bin/python3"));
        real.setArguments({testbed, devices, QStringLiteral("--"), binary});
        real.setProcessEnvironment(realEnv);
        real.setStandardOutputFile(QProcess::nullDevice());
        real.setStandardErrorFile(QProcess::nullDevice());
        const auto testbedPid = [&] { return real.state() == QProcess::Running ? real.processId() : 0; };
        realRun = measureIdle(
            real, [&] { return childRunning(testbedPid(), binary); }, seconds,
            [&] { return childRunning(testbedPid(), QStringLiteral("/usr/libexec/upowerd")); });
        if (realRun) {
            printRun("umockdev battery, real upowerd", *realRun);
            if (realRun->peerCpu)
                std::printf(
                    "umockdev battery, real upowerd: the daemon itself %.3f s (%.3f %%), not counted\n",
                    *realRun->peerCpu, *realRun->peerCpu / realRun->elapsed * 100.0);
        } else {
            std::printf("umockdev battery: the testbed did not run the app (umockdev or upowerd missing?)\n");
        }
    } else {
        std::printf("umockdev battery: no testbed or device file; not measured\n");
    }
    stop(server);

    const QString real = realRun ? QString::number(realRun->percent, 'f', 3) : QStringLiteral("n/a");
    std::printf("idle_cpu_percent %.3f rss_mb %.1f real_idle_cpu_percent %s\n", fakeRun->percent,
                fakeRun->hwmMb, qPrintable(real));
    return 0;
}
