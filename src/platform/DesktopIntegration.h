#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessal::platform {

// The desktop's own battery item, as a preferences tool would drive it. The hider speaks in the
// tool's argument lists. No Linux desktop offers one to other programs: the Linux backend reports
// unsupported and every call does nothing (it never restarts a desktop shell).
class SystemBatteryItem {
public:
    virtual ~SystemBatteryItem() = default;

    virtual bool isSupported() const = 0;
    // Runs the preferences tool with args; its standard output, or nothing when the tool could not
    // be run or its output is not UTF-8.
    virtual std::optional<QString> runDefaults(const QStringList& args) = 0;
    // Runs the preferences tool with args; output and failures are ignored.
    virtual void writeDefaults(const QStringList& args) = 0;
    // Where supported, asks the desktop to redraw its panel items; the Linux backend does nothing.
    virtual void reloadMenuBar() = 0;
};

// One program to start: an absolute path and its arguments.
struct LaunchCommand {
    QString program;
    QStringList arguments;

    bool operator==(const LaunchCommand& other) const = default;
    // "program arg1 arg2", for logs and tests.
    QString toString() const;
};

// Opens the desktop's settings.
class SettingsLauncher {
public:
    virtual ~SettingsLauncher() = default;

    // The power (battery) settings pages of this desktop that can be started here, best first.
    virtual QList<LaunchCommand> batterySettingsCommands() const = 0;
    // The settings application itself, for when no page could be opened, best first.
    virtual QList<LaunchCommand> settingsAppCommands() const = 0;
    // Starts the program detached, never through a shell and never searching PATH; true when it
    // started.
    virtual bool open(const QString& absolutePath, const QStringList& args) = 0;
};

// What the user asked of the desktop's look: the panels and applications follow it.
enum class ColorScheme { noPreference, dark, light };

// Where the desktop's colour scheme comes from; changes arrive as changed().
class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ColorSchemeSource() override = default;

    virtual ColorScheme scheme() const = 0;

Q_SIGNALS:
    void changed(tessal::platform::ColorScheme scheme);
};

enum class LoginItemStatus { enabled, notRegistered, requiresApproval, notFound };

// Starting the application when the user logs in.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    virtual LoginItemStatus status() const = 0;
    // Nothing on success, else one sentence saying what failed.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;
    // False when the item starts some other copy of the application than the one it would register
    // now (one left by a run from a build tree, say); registering again makes it start this one.
    virtual bool startsThisCopy() const { return true; }
};

} // namespace tessal::platform
