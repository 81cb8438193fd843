#pragma once

#include "platform/DesktopIntegration.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tessal::dashboard {

// Finds and starts programs for the link; the real one searches PATH and starts detached processes.
class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;

    // The absolute path of the executable called name on PATH; empty when there is none.
    virtual QString findExecutable(const QString& name) const = 0;
    // Starts the command detached, never through a shell; true when it started.
    virtual bool start(const platform::LaunchCommand& command) = 0;
};

// Finds programs on PATH and starts them through the platform's launcher (a recording fake in a
// fake-hardware run).
class ProcessProgramStarter final : public ProgramStarter {
public:
    explicit ProcessProgramStarter(platform::SettingsLauncher& launcher) : m_launcher(launcher) {}
    QString findExecutable(const QString& name) const override;
    bool start(const platform::LaunchCommand& command) override;

private:
    platform::SettingsLauncher& m_launcher;
};

// The browser command for a web page: xdg-open from PATH with the page; nothing without xdg-open
// or a valid page.
std::optional<platform::LaunchCommand> webPageCommand(const ProgramStarter& starter, const QUrl& page);

// Where Kolvane may be found on this machine.
struct KolvanePlaces {
    // The XDG applications folders, the user's own first (XDG_DATA_HOME, then XDG_DATA_DIRS).
    QStringList applicationFolders;
    // Self-contained copies: the user's own, then the machine-wide one.
    QString userCopy;   // ~/Applications/Kolvane.AppImage
    QString systemCopy; // /opt/Kolvane/Kolvane.AppImage

    static KolvanePlaces standard();
};

// The maker's sibling application, Kolvane: opened when it is on the machine, else its web page.
// Searched, first match wins: (1) its desktop entry, "<bundle id>.desktop", in the applications
// folders, started through the desktop's launcher tool; (2) the user's own copy; (3) the
// machine-wide copy, each started by its path; (4) the web page, opened with xdg-open. An entry
// that hides itself, is not an application, or whose program (or TryExec) cannot be found does not
// count, and it hides entries of the same name further down the folder list, as the desktops do.
// isInstalled() and openOrInstall() follow the same search, so the button's title and its effect
// agree. Keeps no state: every call looks again.
class KolvaneLink final {
public:
    enum class Found { desktopEntry, userCopy, systemCopy, webPage, nothing };
    struct Target {
        Found found = Found::nothing;
        platform::LaunchCommand command; // empty for nothing
    };

    // The bundle identifier and page of this build.
    static QString buildBundleId();
    static QUrl buildSitePage();

    // A bundle id that is not a reverse-DNS name, or a page that is not an https address, is not used.
    KolvaneLink(QString bundleId, QUrl sitePage, KolvanePlaces places, ProgramStarter& starter);

    Target target() const;
    bool isInstalled() const;
    // Starts what target() gives; its outcome is not reported.
    void openOrInstall();

private:
    std::optional<platform::LaunchCommand> desktopEntryCommand() const;
    bool canRun(const QString& program) const;

    QString m_bundleId;
    QUrl m_sitePage;
    KolvanePlaces m_places;
    ProgramStarter& m_starter;
};

} // namespace tessal::dashboard
