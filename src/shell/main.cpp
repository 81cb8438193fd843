#include "base/AppBus.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "shell/AppDelegate.h"
#include "shell/Application.h"
#include "shell/SingleInstance.h"
#include "shell/StatusItem.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; the event loop reads the byte and quits.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM (the session ending), SIGINT and SIGHUP quit through the event loop, so the termination
// steps run as they do for "Quit Tessal Vorn".
void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

// A login item can start before the desktop's tray does: the app then shows the strip. Should a tray
// appear within the first two minutes, the status item is rebuilt once, into the tray.
void moveIntoTrayWhenItAppears(QApplication& app, tessal::AppBus& bus) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) return;
    if (!qEnvironmentVariable("TESSALVORN_STATUS_ITEM").isEmpty()) return; // a forced kind stays
    auto* timer = new QTimer(&app);
    timer->setTimerType(Qt::VeryCoarseTimer);
    auto checks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, &app, [timer, checks, &bus] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            bus.post(tessal::AppNotification::tessalRebuildStatusItem);
            timer->deleteLater();
        } else if (++*checks >= 60) {
            timer->deleteLater();
        }
    });
    timer->start(2000);
}

// Started by an update that has just put the new bundle in place: the copy that started it still
// runs for a moment, so wait (up to 15 s) until that process has gone before claiming the session.
void waitForReplacedCopy(const QStringList& args) {
    const qsizetype at = args.indexOf(QStringLiteral("--after-update"));
    if (at < 0 || at + 1 >= args.size()) return;
    bool ok = false;
    const qint64 pid = args.at(at + 1).toLongLong(&ok);
    if (!ok || pid <= 1 || pid == ::getpid()) return;
    for (int i = 0; i < 150 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i)
        ::usleep(100 * 1000);
}

} // namespace

int main(int argc, char** argv) {
    // Answered before anything else, so it needs no display and no session bus.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tessalvorn %s\n", tessal::TESSAL_VERSION.data());
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TessalVorn"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessal Vorn"));
    QApplication::setApplicationVersion(tessal::TESSAL_VERSION);
    QApplication::setDesktopFileName(tessal::kAppId);
    // An accessory application: it lives in the tray, and closing its windows never quits it.
    QApplication::setQuitOnLastWindowClosed(false);

    waitForReplacedCopy(QCoreApplication::arguments());
    // One copy per session: a second start shows the running copy's panel and leaves.
    tessal::SingleInstance instance(QDBusConnection::sessionBus());
    if (!instance.claim()) return 0;

    // Our windows and menus are dark whatever the desktop's theme; the tray glyph still needs to
    // know the desktop's own.
    tessal::rememberDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), QApplication::palette(),
                            QApplication::style()->standardPalette());
    tessal::ui::installTheme(app);
    quitOnSignals(app);

    // The composition root: this machine's backends (or a scenario's fakes) and everything above them.
    QString settingsFile = qEnvironmentVariable("TESSALVORN_SETTINGS_FILE"); // whole-app test runs
    if (settingsFile.isEmpty()) settingsFile = tessal::Settings::defaultFilePath();
    tessal::Application application(tessal::platform::Platform::fromEnvironment(), settingsFile);
    QObject::connect(&instance, &tessal::SingleInstance::showRequested, &application.delegate(),
                     &tessal::AppDelegate::forceShowPopover);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &application.delegate(),
                     &tessal::AppDelegate::applicationWillTerminate);
    application.start();
    moveIntoTrayWhenItAppears(app, application.bus());
    const int status = QApplication::exec();
    // A sleep record still being written finishes before the process ends.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
