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

namespace {

constexpr double kSettleSeconds = 5.0;
constexpr int kStartTimeoutMs = 20000;

void fail(const char* what) {
    std::fprintf(stderr, "bench_idle: %s\n", what);
    std::exit(1);
}

// The CPU time of a whole process (every thread it has run, in nanoseconds), in seconds: its CPU
// clock, encoded as the kernel takes a process clock of the scheduler's kind.
std::optional<double> cpuSeconds(qint64 pid) {
    const auto clock = static_cast<clockid_t>((~static_cast<quint32>(pid) << 3) | 2U);
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0) return std::nullopt;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Who the app runs as: this user, or, when the bench runs as root, the unprivileged bench user.
struct RunAs {
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;

    // program and arguments as this user would start them.
    void apply(QProcess& p, const QString& program, const QStringList& args = {}) const {
        if (!drop) {
            p.setProgram(program);
            p.setArguments(args);
            return;
        }
        p.setProgram(QStringLiteral("/usr/bin/setpriv"));
        p.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(uid),
                                   QStringLiteral("--regid=%1").arg(gid), QStringLiteral("--clear-groups"),
                                   QStringLiteral("--")}
                       << program << args);
    }
    // Hands the folder and everything in it to the user.
    void own(const QString& folder) const {
        if (!drop) return;
        if (::lchown(QFile::encodeName(folder).constData(), uid, gid) != 0) fail("cannot hand a folder over");
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            if (::lchown(QFile::encodeName(it.next()).constData(), uid, gid) != 0)
                fail("cannot hand a file over");
    }
};

RunAs benchUser() {
    RunAs r;
    if (::geteuid() != 0) return r;
    constexpr const char* kName = "tessalbench";
    if (!::getpwnam(kName)) {
        QProcess add;
        add.start(QStringLiteral("/usr/sbin/useradd"),
                  {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                   QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                   QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(kName)});
        if (!add.waitForFinished(20000) || add.exitCode() != 0) fail("cannot add the user tessalbench");
    }
    const passwd* pw = ::getpwnam(kName);
    if (!pw) fail("no user tessalbench");
    r.drop = true;
    r.uid = pw->pw_uid;
    r.gid = pw->pw_gid;
    return r;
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
                    QStringLiteral("--dest=com.tessal.TessalVorn"), QStringLiteral("/com/tessal/TessalVorn"),
                    QStringLiteral("com.tessal.TessalVorn.ShowPanel")});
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

    const RunAs user = benchUser();
    if (user.drop) std::printf("running the app as the unprivileged user tessalbench (uid %u)\n", user.uid);
    QTemporaryDir home;
    if (!home.isValid()) fail("cannot make a temporary folder");
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "config-real", "data-real",
                            "config-open", "data-open"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    user.own(home.path());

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
