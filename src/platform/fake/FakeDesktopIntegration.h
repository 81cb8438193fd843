#pragma once

#include "platform/DesktopIntegration.h"

#include <QHash>
#include <QSet>

namespace tessal::platform {

// Records every call as one text line, in order: "defaults <args>" for runDefaults and
// writeDefaults (an argument holding a space is shown in double quotes), then "killall
// ControlCenter" and "killall SystemUIServer" for each reload. runDefaults answers what setReply
// scripted for its exact arguments, and nothing otherwise.
class FakeSystemBatteryItem final : public SystemBatteryItem {
public:
    void setSupported(bool supported) { m_supported = supported; }
    void setReply(const QStringList& args, std::optional<QString> output);
    // The reply to the read of the current host's Control Center "Battery" value.
    void setBatteryValueReply(std::optional<QString> output);

    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    bool isSupported() const override { return m_supported; }
    std::optional<QString> runDefaults(const QStringList& args) override;
    void writeDefaults(const QStringList& args) override;
    void reloadMenuBar() override;

private:
    bool m_supported = true;
    QHash<QStringList, std::optional<QString>> m_replies;
    QStringList m_calls;
};

// Offers the scripted commands and starts only the programs marked startable. Records each open as
// "open <program> <args>".
class FakeSettingsLauncher final : public SettingsLauncher {
public:
    void setBatterySettingsCommands(QList<LaunchCommand> commands) { m_battery = std::move(commands); }
    void setSettingsAppCommands(QList<LaunchCommand> commands) { m_app = std::move(commands); }
    void setStartable(const QString& program, bool startable = true);

    QStringList opens() const { return m_opens; }

    QList<LaunchCommand> batterySettingsCommands() const override { return m_battery; }
    QList<LaunchCommand> settingsAppCommands() const override { return m_app; }
    bool open(const QString& absolutePath, const QStringList& args) override;

private:
    QList<LaunchCommand> m_battery;
    QList<LaunchCommand> m_app;
    QSet<QString> m_startable;
    QStringList m_opens;
};

// A login item whose status is set by hand. A successful register makes it enabled, a successful
// unregister notRegistered; a scripted error leaves the status as it was. Records "register" and
// "unregister".
class FakeLoginItemService final : public LoginItemService {
public:
    void setStatus(LoginItemStatus status) { m_status = status; }
    void setRegisterError(std::optional<QString> error) { m_registerError = std::move(error); }
    void setUnregisterError(std::optional<QString> error) { m_unregisterError = std::move(error); }
    // What startsThisCopy() answers until the next successful register (which makes it true).
    void setStartsThisCopy(bool thisCopy) { m_thisCopy = thisCopy; }

    QStringList calls() const { return m_calls; }

    LoginItemStatus status() const override { return m_status; }
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;
    bool startsThisCopy() const override { return m_thisCopy; }

private:
    LoginItemStatus m_status = LoginItemStatus::notRegistered;
    bool m_thisCopy = true;
    std::optional<QString> m_registerError;
    std::optional<QString> m_unregisterError;
    QStringList m_calls;
};

} // namespace tessal::platform
