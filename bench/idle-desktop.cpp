// The app idle on a whole desktop, against a peer tray battery icon on the same desktop. The bench
// brings up the desktop itself: Xvfb, the tint2 panel with its system tray, a private session bus,
// and the real UPower daemon on a umockdev battery on a private system bus
// (tests/support/upower-testbed). On it, one after the other and the same way (as the unprivileged
// user "tessalbench" when the bench runs as root, made with useradd when missing; the fake /sys and
// both buses in their environment), it runs for a fixed time: nothing, TessalVorn, the peer
// `cbatticon`, and nothing again. Each app's total is the CPU of the app plus that of the X server,
// the tray host, both bus daemons and upowerd over its window, less what those used over the
// quieter window without an app: what the app costs the machine, not only itself. CPU times come from the
// processes' CPU clocks (nanoseconds, every thread). Also printed: TessalVorn's private memory at
// the end of its window (M: its private dirty pages; the unique set beside it) and how often its
// threads were scheduled per second (wakeups). The last line is "tessal_total_cpu_percent T
// peer_total_cpu_percent P ratio R tessal_private_mb M wakeups_per_s W".
//
//   bench_idle-desktop [SECONDS]     (60 by default per window; 5 s of start-up are not counted)

#include "Desktop.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace bench;

namespace {

constexpr double kSettleSeconds = 5.0;
constexpr int kStartTimeoutMs = 20000;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_idle-desktop: %s\n", what);
    std::exit(1);
}

// A panel with nothing but its system tray, so that only the icons it holds make it redraw.
constexpr const char* kTint2Config = R"(panel_items = S
panel_size = 100% 30
panel_position = top center horizontal
panel_background_id = 0
systray_padding = 2 2 4
systray_icon_size = 22
)";

// How many times each of the process's threads has been put on a CPU (the third figure of its
// schedstat), by thread id.
QHash<qint64, qint64> schedulings(qint64 pid) {
    QHash<qint64, qint64> out;
    QDirIterator it(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        QFile f(it.filePath() + QStringLiteral("/schedstat"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> fields = f.readAll().trimmed().split(' ');
        bool ok = false;
        const qint64 count = fields.value(2).toLongLong(&ok);
        if (ok) out.insert(it.fileName().toLongLong(), count);
    }
    return out;
}

// Wakeups between two snapshots: a thread that is new in the second counts from 0.
qint64 wakeupsBetween(const QHash<qint64, qint64>& before, const QHash<qint64, qint64>& after) {
    qint64 n = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        n += it.value() - before.value(it.key(), 0);
    return n;
}

// Private memory in MB from smaps_rollup: the dirty part (what the app itself wrote: heap, stacks,
// relocated data) and the whole unique set (with the clean pages of files that no other process
// maps, which depends on what else runs: a library page is shared while another program maps it).
struct PrivateMemory {
    double dirtyMb = 0;
    double uniqueMb = 0;
};
std::optional<PrivateMemory> privateMemory(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<double> cleanKb;
    std::optional<double> dirtyKb;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const bool clean = line.startsWith("Private_Clean:");
        if (!clean && !line.startsWith("Private_Dirty:")) continue;
        bool ok = false;
        const double kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble(&ok);
        if (ok) (clean ? cleanKb : dirtyKb) = kb;
    }
    if (!cleanKb || !dirtyKb) return std::nullopt;
    return PrivateMemory{*dirtyKb / 1024.0, (*cleanKb + *dirtyKb) / 1024.0};
}

// The desktop's processes whose CPU an app's presence may raise.
struct Desktop {
    QList<QPair<QString, qint64>> parts; // name, pid

    double cpu() const {
        double sum = 0;
        for (const auto& [name, pid] : parts)
            sum += cpuSeconds(pid).value_or(0);
        return sum;
    }
    // The parts that are no longer there.
    QStringList gone() const {
        QStringList out;
        for (const auto& [name, pid] : parts)
            if (!cpuSeconds(pid)) out << name;
        return out;
    }
    QHash<QString, double> each() const {
        QHash<QString, double> out;
        for (const auto& [name, pid] : parts)
            out.insert(name, cpuSeconds(pid).value_or(0));
        return out;
    }
};

struct Window {
    double elapsed = 0;
    double appCpu = 0;
    double desktopCpu = 0;
    QHash<QString, double> desktopEach;
    qint64 wakeups = 0;
    std::optional<PrivateMemory> memory;
    qint64 windowsShown = 0;
};

// The windows (mapped X windows) of a process, as xdotool finds them: an icon docked in the tray
// is one.
qint64 windowsOf(qint64 pid, const QProcessEnvironment& env) {
    QProcess x;
    x.setProcessEnvironment(env);
    x.start(QStringLiteral("/usr/bin/xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--pid"), QString::number(pid)});
    if (!x.waitForFinished(5000)) return -1;
    const QByteArray ids = x.readAllStandardOutput().trimmed();
    return ids.isEmpty() ? 0 : ids.count('\n') + 1;
}

// One window of `seconds`: the app (when given) started, settled and then counted with the
// desktop; stopped after.
std::optional<Window> measure(const Desktop& desktop, QProcess* app, const QProcessEnvironment& env,
                              double seconds) {
    qint64 pid = 0;
    if (app) {
        app->start();
        if (!app->waitForStarted(5000)) return std::nullopt;
        pid = app->processId();
    }
    QThread::msleep(static_cast<unsigned long>(kSettleSeconds * 1000));
    if (app && app->state() != QProcess::Running) return std::nullopt;

    Window w;
    if (app) w.windowsShown = windowsOf(pid, env);
    const double appStart = app ? cpuSeconds(pid).value_or(0) : 0;
    const double desktopStart = desktop.cpu();
    const QHash<QString, double> eachStart = desktop.each();
    const QHash<qint64, qint64> schedStart = app ? schedulings(pid) : QHash<qint64, qint64>{};
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    w.elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    if (const QStringList gone = desktop.gone(); !gone.isEmpty()) {
        std::fprintf(stderr, "bench_idle-desktop: the desktop lost %s\n",
                     qPrintable(gone.join(QStringLiteral(", "))));
        return std::nullopt;
    }
    w.desktopCpu = desktop.cpu() - desktopStart;
    for (auto [name, cpu] : desktop.each().asKeyValueRange())
        w.desktopEach.insert(name, cpu - eachStart.value(name));
    if (app) {
        const std::optional<double> appEnd = cpuSeconds(pid);
        w.wakeups = wakeupsBetween(schedStart, schedulings(pid));
        w.memory = privateMemory(pid);
        const bool alive = app->state() == QProcess::Running;
        stop(*app);
        if (!alive || !appEnd) return std::nullopt;
        w.appCpu = *appEnd - appStart;
    }
    return w;
}

void printWindow(const char* name, const Window& w) {
    std::printf("%s: %.1f s; app %.4f s, desktop %.4f s (", name, w.elapsed, w.appCpu, w.desktopCpu);
    bool first = true;
    for (auto [part, cpu] : w.desktopEach.asKeyValueRange()) {
        std::printf("%s%s %.4f", first ? "" : ", ", qPrintable(part), cpu);
        first = false;
    }
    std::printf(")\n");
}

// A line "KEY=value" of an environment dump.
QString envValue(const QByteArray& dump, const QByteArray& key) {
    for (const QByteArray& line : dump.split('\n'))
        if (line.startsWith(key + '=')) return QString::fromLocal8Bit(line.mid(key.size() + 1));
    return {};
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
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/tint2", "/usr/bin/cbatticon", "/usr/bin/dbus-daemon",
                             "/usr/bin/xdotool", "/usr/libexec/upowerd", "/usr/bin/umockdev-run"}) {
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable()) {
            std::printf("bench_idle-desktop: %s is not installed; nothing measured\n", tool);
            return 0;
        }
    }
    const QString binary = QCoreApplication::applicationDirPath() + QStringLiteral("/tessalvorn");
    if (!QFileInfo(binary).isExecutable()) fail("tessalvorn is not built next to this program");
    const QString testbed = QStringLiteral(TESSAL_SOURCE_DIR "/tests/support/upower-testbed");
    const QString devices = QStringLiteral(TESSAL_FIXTURES "/whole-app/battery.umockdev");

    const std::optional<RunAs> asUser = benchUser();
    if (!asUser) fail("cannot run as the user tessalbench");
    const RunAs user = *asUser;
    if (user.drop) std::printf("the desktop and the apps run as the unprivileged user tessalbench\n");

    QTemporaryDir home;
    if (!home.isValid()) fail("cannot make a temporary folder");
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        QFile rc(home.filePath(QStringLiteral("tint2rc")));
        if (!rc.open(QIODevice::WriteOnly) || rc.write(kTint2Config) < 0)
            fail("cannot write the tint2 config");
    }
    if (!user.own(home.path())) fail("cannot hand the temporary folder to the bench user");

    const int display = freeDisplay();
    if (display < 0) fail("no free X display number");
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    env.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));

    std::vector<QProcess*> started; // stopped in reverse order on the way out
    auto launch = [&](const QString& program, const QStringList& args, const QProcessEnvironment& e) {
        auto* p = new QProcess(&app);
        user.apply(*p, program, args);
        p->setProcessEnvironment(e);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start();
        started.push_back(p);
        return p->waitForStarted(5000) ? p : nullptr;
    };
    auto shutDown = [&] {
        for (auto it = started.rbegin(); it != started.rend(); ++it)
            stop(**it);
    };
    auto bail = [&](const char* what) {
        shutDown();
        fail(what);
    };

    Desktop desktop;
    QProcess* x = launch(QStringLiteral("/usr/bin/Xvfb"),
                         {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                         env);
    if (!x || !waitFor([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); },
                       kStartTimeoutMs))
        bail("Xvfb did not start");
    desktop.parts.append({QStringLiteral("Xvfb"), x->processId()});

    const QString sessionSocket = home.filePath(QStringLiteral("runtime/session-bus"));
    QProcess* session =
        launch(QStringLiteral("/usr/bin/dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--address=unix:path=") + sessionSocket},
               env);
    if (!session || !waitFor([&] { return QFileInfo::exists(sessionSocket); }, kStartTimeoutMs))
        bail("the session bus did not start");
    desktop.parts.append({QStringLiteral("session bus"), session->processId()});
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + sessionSocket);

    // The testbed's command only hands over what the apps need to see the same battery, then waits.
    const QString envDump = home.filePath(QStringLiteral("runtime/testbed.env"));
    QProcess* bed =
        launch(QStringLiteral("/usr/bin/python3"),
               {testbed, devices, QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("env > \"$0.part\" && mv \"$0.part\" \"$0\" && exec sleep 1000000"), envDump},
               env);
    if (!bed || !waitFor([&] { return QFileInfo::exists(envDump); }, kStartTimeoutMs))
        bail("the UPower testbed did not come up");
    QFile dumpFile(envDump);
    if (!dumpFile.open(QIODevice::ReadOnly)) bail("cannot read the testbed's environment");
    const QByteArray dump = dumpFile.readAll();
    QProcessEnvironment appEnv = env;
    for (const char* key : {"DBUS_SYSTEM_BUS_ADDRESS", "UMOCKDEV_DIR", "LD_PRELOAD"}) {
        const QString v = envValue(dump, key);
        if (v.isEmpty()) bail("the testbed gave no fake /sys or system bus");
        appEnv.insert(QString::fromLatin1(key), v);
    }
    desktop.parts.append(
        {QStringLiteral("system bus"), envValue(dump, "TESSAL_TESTBED_BUS_PID").toLongLong()});
    desktop.parts.append({QStringLiteral("upowerd"), envValue(dump, "TESSAL_TESTBED_UPOWERD").toLongLong()});

    QProcess* panel = launch(QStringLiteral("/usr/bin/tint2"),
                             {QStringLiteral("-c"), home.filePath(QStringLiteral("tint2rc"))}, env);
    if (!panel) bail("tint2 did not start");
    // The panel's first drawing and the daemon's first rounds are not part of any window.
    QThread::msleep(7000);
    if (panel->state() != QProcess::Running) bail("tint2 exited");
    desktop.parts.append({QStringLiteral("tint2"), panel->processId()});

    QProcess tessal;
    user.apply(tessal, binary);
    tessal.setProcessEnvironment(appEnv);
    tessal.setStandardOutputFile(QProcess::nullDevice());
    tessal.setStandardErrorFile(QProcess::nullDevice());
    QProcess peer;
    user.apply(peer, QStringLiteral("/usr/bin/cbatticon"));
    peer.setProcessEnvironment(appEnv);
    peer.setStandardOutputFile(QProcess::nullDevice());
    peer.setStandardErrorFile(QProcess::nullDevice());

    const std::optional<Window> before = measure(desktop, nullptr, env, seconds);
    const std::optional<Window> ours = measure(desktop, &tessal, env, seconds);
    const std::optional<Window> theirs = measure(desktop, &peer, env, seconds);
    const std::optional<Window> after = measure(desktop, nullptr, env, seconds);
    shutDown();
    if (!before || !after) fail("the desktop did not stay up");
    if (!ours) fail("tessalvorn did not run through its window");
    if (!theirs) fail("cbatticon did not run through its window");

    printWindow("no app", *before);
    printWindow("tessalvorn", *ours);
    printWindow("cbatticon", *theirs);
    printWindow("no app again", *after);
    std::printf("windows shown: tessalvorn %lld, cbatticon %lld\n",
                static_cast<long long>(ours->windowsShown), static_cast<long long>(theirs->windowsShown));

    // The quieter of the two: the desktop's own settling only ever adds to a window.
    const double baseline =
        std::min(before->desktopCpu / before->elapsed, after->desktopCpu / after->elapsed) * 100.0;
    auto total = [baseline](const Window& w) {
        return (w.appCpu + w.desktopCpu) / w.elapsed * 100.0 - baseline;
    };
    const double t = total(*ours);
    const double p = total(*theirs);
    std::printf("desktop without an app: %.4f %%\n", baseline);
    std::printf("tessalvorn alone %.4f %%, with what it causes %.4f %%\n",
                ours->appCpu / ours->elapsed * 100.0, t);
    std::printf("cbatticon alone %.4f %%, with what it causes %.4f %%\n",
                theirs->appCpu / theirs->elapsed * 100.0, p);
    if (ours->memory)
        std::printf("tessalvorn private memory: %.1f MB dirty, %.1f MB unique\n", ours->memory->dirtyMb,
                    ours->memory->uniqueMb);
    std::printf("tessal_total_cpu_percent %.4f peer_total_cpu_percent %.4f ratio %.3f tessal_private_mb %.1f "
                "wakeups_per_s %.2f\n",
                t, p, p > 0 ? t / p : 0.0, ours->memory ? ours->memory->dirtyMb : 0.0,
                static_cast<double>(ours->wakeups) / ours->elapsed);
    return 0;
}
