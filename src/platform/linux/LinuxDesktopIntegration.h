#pragma once

#include "platform/DesktopIntegration.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QStringView>
#include <memory>

#include <functional>

namespace tessal::platform {

// Linux desktops have no battery item of another program for us to hide: the item reports
// unsupported and never runs a tool, let alone restarts a desktop shell.
class LinuxSystemBatteryItem final : public SystemBatteryItem {
public:
    bool isSupported() const override { return false; }
    std::optional<QString> runDefaults(const QStringList&) override { return std::nullopt; }
    void writeDefaults(const QStringList&) override {}
    void reloadMenuBar() override {}
};

// Starts the power settings of the running desktop. The desktop is the session's XDG_CURRENT_DESKTOP, a
// colon-separated list of names matched without regard to case; only commands whose program exists
// and is executable are offered.
class LinuxSettingsLauncher final : public SettingsLauncher {
public:
    using ExecutableCheck = std::function<bool(const QString& absolutePath)>;

    // A null check means "a regular file the user may execute".
    explicit LinuxSettingsLauncher(QString currentDesktop, ExecutableCheck isExecutable = {});

    // Every power settings command known for the desktop list, in the list's order, without
    // duplicates. A list naming no desktop we know gives the commands of all of them.
    static QList<LaunchCommand> powerSettingsCandidates(QStringView currentDesktop);
    // The settings applications themselves, without arguments, by the same rules.
    static QList<LaunchCommand> settingsAppCandidates(QStringView currentDesktop);

    QList<LaunchCommand> batterySettingsCommands() const override;
    QList<LaunchCommand> settingsAppCommands() const override;
    bool open(const QString& absolutePath, const QStringList& args) override;

private:
    QList<LaunchCommand> existing(const QList<LaunchCommand>& commands) const;

    QString m_desktop;
    ExecutableCheck m_isExecutable;
};

// An XDG autostart entry, <config folder>/autostart/tessalvorn.desktop, that starts the executable
// at login. The entry counts as enabled while it exists, neither hides itself (Hidden=true) nor
// is switched off (X-GNOME-Autostart-enabled=false), and its Exec= program can be started. This desktop has
// nothing for the user to approve, so requiresApproval never comes up; notFound means there is no entry and
// the executable's path is unknown, so none can be made.
class XdgAutostartLoginItem final : public LoginItemService {
public:
    // executablePath: the program the entry starts; when it is not an absolute path, registering
    // fails with noProgramReason (or a general sentence when that is empty).
    XdgAutostartLoginItem(QString configFolder, QString executablePath, QString noProgramReason = {});

    // The session's XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
    static QString defaultConfigFolder(const QString& xdgConfigHome);
    // The entry in configFolder's autostart folder, starting what programToStart() gives for this process.
    static std::unique_ptr<XdgAutostartLoginItem> forThisProcess(const QString& configFolder);

    struct Program {
        QString path;   // absolute; empty when there is none
        QString reason; // why there is none
    };
    // What the login item of the copy at executablePath starts:
    //  - a self-contained bundle (a folder "Tessal.app" holding bin/<program> and the bundle marker)
    //    starts itself, wherever it was unpacked;
    //  - else the installed copy: the program of the Exec line of desktopFileName, the first found in
    //    applicationFolders (the data folders' "applications", the user's own first), when it can be
    //    started;
    //  - else this copy, unless it runs from a build tree (a CMakeCache.txt in its folder or the one
    //    above), which an autostart entry must never name: the build tree is rebuilt, moved or wiped.
    static Program programToStart(const QString& executablePath, const QStringList& applicationFolders,
                                  const QString& desktopFileName);

    // The Exec= value for one program path: quoted when it holds a reserved character, with the
    // escapes of a quoted argument, then those of a string value; '%' doubled.
    static QString execValue(const QString& executablePath);
    // An executable regular file at an absolute path, or found on PATH for a bare name.
    static bool canStart(const QString& program);
    // The whole entry.
    static QByteArray entryText(const QString& executablePath);

    QString entryPath() const;

    LoginItemStatus status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;
    // True unless the entry starts another file than executablePath (paths compared after resolving
    // links and, for a bare name, PATH). With no executablePath there is no other copy to prefer.
    bool startsThisCopy() const override;

private:
    struct EntryState {
        bool exists = false;
        bool hidden = false;
        bool switchedOff = false;
        QString program;
    };
    EntryState readEntry() const;

    QString m_configFolder;
    QString m_executablePath;
    QString m_noProgramReason;
};

// The desktop's colour scheme from the settings portal (org.freedesktop.appearance color-scheme),
// read without blocking and followed while it changes. Until the portal answers, and where there is
// none, the scheme is noPreference.
class PortalColorScheme final : public ColorSchemeSource {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kNamespace = "org.freedesktop.appearance";
    static constexpr const char* kKey = "color-scheme";

    explicit PortalColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);

    // Subscribes to changes and asks for the current value; the answer arrives as changed().
    void start();
    ColorScheme scheme() const override { return m_scheme; }

    // 1 is dark, 2 light, anything else (0, other numbers, other types) no preference. Variants
    // nested in variants (the older Read call answers so) are unwrapped.
    static ColorScheme fromValue(const QVariant& value);

private Q_SLOTS:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method);
    void set(ColorScheme scheme);

    QDBusConnection m_bus;
    ColorScheme m_scheme = ColorScheme::noPreference;
    bool m_started = false;
    bool m_sawChange = false;
};

} // namespace tessal::platform
