// The whole application left alone: the real binary on a fake machine under a private X server
// (strip item, popover closed), idle for a while. Prints the CPU it used in that window, as a share
// of one core, and its peak resident memory; the last line is "idle_cpu_percent P rss_mb M".
//
//   bench_idle [SECONDS]     (60 by default; the first 5 s of start-up are not counted)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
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

void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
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
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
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

    QProcess tray;
    tray.setProgram(binary);
    tray.setProcessEnvironment(env);
    tray.setStandardOutputFile(QProcess::nullDevice());
    tray.setStandardErrorFile(QProcess::nullDevice());
    tray.start();
    if (!tray.waitForStarted(5000)) {
        stop(server);
        fail("tessalvorn did not start");
    }
    const qint64 pid = tray.processId();

    QThread::msleep(static_cast<unsigned long>(kSettleSeconds * 1000));
    const std::optional<double> startCpu = cpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    const std::optional<double> endCpu = cpuSeconds(pid);
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const std::optional<double> hwmKb = statusKb(pid, "VmHWM");
    const std::optional<double> rssKb = statusKb(pid, "VmRSS");
    const bool alive = tray.state() == QProcess::Running;

    stop(tray);
    stop(server);
    if (!alive || !startCpu || !endCpu || !hwmKb) fail("tessalvorn exited before the end of the idle window");

    const double idleCpu = *endCpu - *startCpu;
    const double percent = idleCpu / elapsed * 100.0;
    std::printf("idle window %.1f s after %.0f s of start-up; cpu %.3f s (start-up %.3f s)\n", elapsed,
                kSettleSeconds, idleCpu, *startCpu);
    std::printf("rss now %.1f MB, peak %.1f MB\n", rssKb.value_or(0) / 1024.0, *hwmKb / 1024.0);
    std::printf("idle_cpu_percent %.3f rss_mb %.1f\n", percent, *hwmKb / 1024.0);
    return 0;
}
