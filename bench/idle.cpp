// The whole application left alone under a private X server (strip item, popover closed), idle for a
// while, twice: once on a fake machine (the fake-hardware scenario) and once on a umockdev battery with
// the real UPower daemon on a private system bus (tests/support/upower-testbed); then a third time on
// the fake machine with its popover open (shown through the running copy's ShowPanel on a private
// session bus). Prints, for each run, the CPU our process used in that window as a share of one core
// (from the process's CPU clock: nanoseconds, all its threads, not ticks), and its peak resident
// memory; the daemon's own CPU in the real run is printed beside it but not counted. Run as root, it
// runs the app (and everything started for it) as the unprivileged user "tessalbench", made with
// useradd when missing, as a user's desktop would. The last line is "idle_cpu_percent P rss_mb M
// real_idle_cpu_percent R popover_open_cpu_percent Q" (P and M from the fake run; R is "n/a" where the
// testbed cannot run: no umockdev, no upowerd; Q "n/a" without dbus-daemon).
//
//   bench_idle [SECONDS]     (60 by default per run; the first 5 s after start-up are not counted)

#include "Desktop.h"
#include "shell/SingleInstance.h"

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
#include <ctime>
#include <functional>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace bench;

namespace {

constexpr double kSettleSeconds = 5.0;
constexpr int kStartTimeoutMs = 20000;

void fail(const char* what) {
    std::fprintf(stderr, "bench_idle: %s\n", what);
    std::exit(1);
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

// Starts the process, waits until pidOf() names our app, lets it settle (and runs settled(), when
// given, before the window), then counts its CPU over the window. Nothing when the app does not come
// up or exits early; the process is stopped after.
std::optional<IdleFigures> measureIdle(QProcess& proc, const std::function<qint64()>& pidOf, double seconds,
                                       const std::function<qint64()>& peerOf = {},
                                       const std::function<bool()>& settled = {}) {
    proc.start();
    if (!proc.waitForStarted(5000)) return std::nullopt;
    qint64 pid = 0;
    waitFor([&] { return proc.state() == QProcess::NotRunning || (pid = pidOf()) > 0; }, kStartTimeoutMs);
    if (pid <= 0) {
        stop(proc);
        return std::nullopt;
    }
    QThread::msleep(static_cast<unsigned long>(kSettleSeconds * 1000));
    if (settled && !settled()) {
        stop(proc);
        return std::nullopt;
    }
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

// The fake machine with the popover open: a private session bus, on which the running copy takes
// its name, and a second start's request (ShowPanel) that opens its panel, which stays open for the
// window (nothing clicks outside it).
std::optional<IdleFigures> measurePopoverOpen(const RunAs& user, const QString& binary,
                                              QProcessEnvironment env, const QTemporaryDir& home,
                                              double seconds) {
    const QString dbusDaemon = QStringLiteral("/usr/bin/dbus-daemon");
    if (!QFileInfo(dbusDaemon).isExecutable()) {
        std::printf("popover open: no dbus-daemon; not measured\n");
        return std::nullopt;
    }
    const QString socket = home.filePath(QStringLiteral("runtime/session-bus"));
    const QString address = QStringLiteral("unix:path=") + socket;
    QProcess bus;
    user.apply(bus, dbusDaemon,
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--address=") + address});
    bus.setProcessEnvironment(env);
    bus.setStandardOutputFile(QProcess::nullDevice());
    bus.setStandardErrorFile(QProcess::nullDevice());
    bus.start();
    if (!bus.waitForStarted(5000) || !waitFor([&] { return QFileInfo::exists(socket); }, kStartTimeoutMs)) {
        stop(bus);
        std::printf("popover open: the session bus did not start; not measured\n");
        return std::nullopt;
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config-open")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data-open")));

    QProcess app;
    user.apply(app, binary);
    app.setProcessEnvironment(env);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    auto showPanel = [&] {
        QProcess send;
        user.apply(send, QStringLiteral("/usr/bin/dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=") + QLatin1String(tessal::SingleInstance::kServiceName),
                    QLatin1String(tessal::SingleInstance::kObjectPath),
                    QLatin1String(tessal::SingleInstance::kInterface) + QStringLiteral(".ShowPanel")});
        send.setProcessEnvironment(env);
        send.setStandardOutputFile(QProcess::nullDevice());
        send.start();
        const bool shown = send.waitForFinished(10000) && send.exitCode() == 0;
        if (!shown) std::printf("popover open: ShowPanel was not answered\n");
        QThread::msleep(2000); // the panel's opening work is not part of the window
        return shown;
    };
    const std::optional<IdleFigures> f = measureIdle(
        app, [&] { return app.state() == QProcess::Running ? app.processId() : 0; }, seconds, {}, showPanel);
    stop(bus);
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

    const std::optional<RunAs> asUser = benchUser();
    if (!asUser) fail("cannot run as the user tessalbench");
    const RunAs user = *asUser;
    if (user.drop) std::printf("running the app as the unprivileged user tessalbench (uid %u)\n", user.uid);
    QTemporaryDir home;
    if (!home.isValid()) fail("cannot make a temporary folder");
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "config-real", "data-real",
                            "config-open", "data-open"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!user.own(home.path())) fail("cannot hand the temporary folder to the bench user");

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
    user.apply(fake, binary);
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
        user.apply(real, QStringLiteral("/usr/bin/python3"),
                   {testbed, devices, QStringLiteral("--"), binary});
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

    const std::optional<IdleFigures> openRun = measurePopoverOpen(user, binary, env, home, seconds);
    if (openRun) printRun("fake machine, popover open", *openRun);
    stop(server);

    const QString real = realRun ? QString::number(realRun->percent, 'f', 3) : QStringLiteral("n/a");
    const QString open = openRun ? QString::number(openRun->percent, 'f', 3) : QStringLiteral("n/a");
    std::printf("idle_cpu_percent %.3f rss_mb %.1f real_idle_cpu_percent %s popover_open_cpu_percent %s\n",
                fakeRun->percent, fakeRun->hwmMb, qPrintable(real), qPrintable(open));
    return 0;
}
