#include "base/AppBus.h"
#include "base/Clock.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "shell/AppDelegate.h"
#include "shell/Application.h"
#include "shell/DesktopLook.h"
#include "shell/LaunchOptions.h"
#include "shell/SingleInstance.h"
#include "shell/StatusHosts.h"
#include "shell/StatusItem.h"
#include "ui/ScrollAreaAccessible.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};
// Set by the handler; the start-up looks at it between its steps, the event loop when it starts.
volatile std::sig_atomic_t g_quitSignal = 0;
volatile std::sig_atomic_t g_loopRunning = 0;
// A start-up step that hangs (a file system that does not answer) gets this long after a quit
// signal before the process ends without its termination steps.
constexpr unsigned kStartupGraceSeconds = 5;

void onQuitSignal(int sig) {
    // Only async-signal-safe calls here.
    const bool first = g_quitSignal == 0;
    g_quitSignal = sig;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    if (first && !g_loopRunning) ::alarm(kStartupGraceSeconds);
}

void onStartupGraceOver(int) {
    ::_exit(128 + static_cast<int>(g_quitSignal));
}

bool quitRequested() {
    return g_quitSignal != 0;
}

// SIGTERM (the session ending), SIGINT and SIGHUP are caught from the first moment of main(): before
// the event loop runs, the start-up stops at its next step; once it runs, they quit through it, so
// the termination steps run as they do for "Quit Tessal Vorn".
void catchQuitSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) return;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    struct sigaction grace {};
    grace.sa_handler = onStartupGraceOver;
    sigemptyset(&grace.sa_mask);
    ::sigaction(SIGALRM, &grace, nullptr);
}

// The event loop hears the signals through the pipe. A signal read while the loop does not run yet
// (a nested loop during the start-up) only leaves its mark, which the loop sees when it starts.
void quitOnSignals(QApplication& app) {
    if (g_signalPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (g_loopRunning) QCoreApplication::quit();
    });
}

int runEventLoop() {
    QTimer::singleShot(0, [] {
        g_loopRunning = 1;
        ::alarm(0);
        if (quitRequested()) QCoreApplication::quit();
    });
    return QApplication::exec();
}

// On a Wayland session that also runs XWayland the app takes the X11 platform, unless the user chose
// one: there the popover opens where we put it, the strip keeps its place on the top edge, and
// X11 trays work. Only this process: what it starts (a browser) gets the session as it was.
bool preferX11OnWayland(const tessal::LaunchOptions& launch) {
    if (!launch.preferX11) return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

// A login item can start before the desktop's tray host does, and a panel can restart or leave:
// the status item follows the hosts that are there, for as long as the app runs.
void followTrayHosts(QApplication& app, tessal::Application& application, tessal::Clock& clock,
                     const tessal::LaunchOptions& launch) {
    auto* hosts = new tessal::StatusHosts(QDBusConnection::sessionBus(),
                                          tessal::StatusHosts::screenOf(launch.display), &app);
    tessal::AppDelegate& delegate = application.delegate();
    auto* follower = new tessal::StatusHostFollower(
        *hosts, clock, launch.statusItem,
        [&delegate]() -> std::optional<tessal::StatusItemKind> {
            if (const tessal::StatusItem* item = delegate.statusItem()) return item->kind();
            return std::nullopt;
        },
        [&application] { application.bus().post(tessal::AppNotification::tessalRebuildStatusItem); }, &app);
    // A host may have come between the first item and now.
    follower->follow();
}

// Started by an update that has just put the new bundle in place: the copy that started it still
// runs for a moment, so wait (up to 15 s) until that process has gone before claiming the session.
void waitForReplacedCopy(const QStringList& args) {
    const qsizetype at = args.indexOf(QStringLiteral("--after-update"));
    if (at < 0 || at + 1 >= args.size()) return;
    bool ok = false;
    const qint64 pid = args.at(at + 1).toLongLong(&ok);
    if (!ok || pid <= 1 || pid == ::getpid()) return;
    for (int i = 0; i < 150 && !quitRequested() && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i)
        ::usleep(100 * 1000);
}

} // namespace

int main(int argc, char** argv) {
    // Answered before anything else, so it needs no display and no session bus.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tessalvorn %s\n", tessal::TESSAL_VERSION.data());
        return 0;
    }
    catchQuitSignals();
#if defined(__GLIBC__)
    // The worker threads allocate little and seldom: one heap serves them all, instead of an arena
    // of its own for each thread that keeps its pages for the life of the process.
    mallopt(M_ARENA_MAX, 1);
#endif
    // The one read of the environment: everything below is handed what it needs of it.
    const tessal::LaunchOptions launch = tessal::LaunchOptions::fromEnvironment();
    // The one clock of the process; it outlives everything made on it.
    tessal::SystemClock clock;
    const bool x11ForUs = preferX11OnWayland(launch);
    QApplication app(argc, argv);
    if (x11ForUs) qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("TessalVorn"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessal Vorn"));
    QApplication::setApplicationVersion(tessal::TESSAL_VERSION);
    QApplication::setDesktopFileName(tessal::kAppId);
    // An accessory application: it lives in the tray, and closing its windows never quits it.
    QApplication::setQuitOnLastWindowClosed(false);

    quitOnSignals(app);
    waitForReplacedCopy(QCoreApplication::arguments());
    if (quitRequested()) return 0;
    // One copy per session: a second start shows the running copy's panel and leaves.
    tessal::SingleInstance instance(QDBusConnection::sessionBus(),
                                    tessal::SingleInstance::lockFolderFor(launch.runtimeDir));
    if (!instance.claim()) return 0;

    // Our windows and menus are dark whatever the desktop's theme; the tray glyph still needs to
    // know the desktop's own.
    tessal::DesktopLook look = tessal::DesktopLook::of(launch.currentDesktop, QApplication::palette(),
                                                       QApplication::style()->standardPalette());
    tessal::ui::installTheme(app);
    tessal::ui::installScrollAreaAccessibility();

    if (quitRequested()) return 0;
    // The composition root: this machine's backends (or a scenario's fakes) and everything above
    // them, on the one system clock.
    QString settingsFile = launch.settingsFile; // whole-app test runs
    if (settingsFile.isEmpty()) settingsFile = tessal::Settings::defaultFilePath();
    tessal::platform::Platform::LinuxRoots roots;
    roots.clock = &clock;
    roots.currentDesktop = launch.currentDesktop;
    roots.configHome = launch.configHome;
    roots.display = launch.display;
    tessal::Application application(tessal::platform::Platform::forLaunch(launch.fakeHardware, roots),
                                    settingsFile,
                                    tessal::ApplicationHost::system(clock, launch, std::move(look)));
    QObject::connect(&instance, &tessal::SingleInstance::showRequested, &application.delegate(),
                     &tessal::AppDelegate::forceShowPopover);
    application.start();
    followTrayHosts(app, application, clock, launch);
    // A quit signal that came during the start-up ends the loop as soon as it runs.
    const int status = runEventLoop();
    // A sleep record still being written finishes before the process ends.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
