#include "platform/fake/FakeDesktopIntegration.h"

namespace tessal::platform {

namespace {

// For example, the tool "open" with arguments "/bin/x" and "a b" gives: open /bin/x "a b". Quotes
// inside an argument are not escaped.
QString callLine(const QString& tool, const QStringList& args) {
    QString line = tool;
    for (const QString& a : args) {
        line += u' ';
        line += a.contains(u' ') ? u'"' + a + u'"' : a;
    }
    return line;
}

} // namespace

void FakeSystemBatteryItem::setReply(const QStringList& args, std::optional<QString> output) {
    // A second reply for the same arguments replaces the first.
    m_replies.insert(args, std::move(output));
}

void FakeSystemBatteryItem::setBatteryValueReply(std::optional<QString> output) {
    setReply({QStringLiteral("-currentHost"), QStringLiteral("read"),
              QStringLiteral("com.apple.controlcenter"), QStringLiteral("Battery")},
             std::move(output));
}

std::optional<QString> FakeSystemBatteryItem::runDefaults(const QStringList& args) {
    m_calls << callLine(QStringLiteral("defaults"), args);
    // Arguments must match in number and order; an unscripted call looks the same as one scripted
    // to give nothing.
    return m_replies.value(args, std::nullopt);
}

void FakeSystemBatteryItem::writeDefaults(const QStringList& args) {
    m_calls << callLine(QStringLiteral("defaults"), args);
}

void FakeSystemBatteryItem::reloadMenuBar() {
    m_calls << QStringLiteral("killall ControlCenter") << QStringLiteral("killall SystemUIServer");
}

void FakeSettingsLauncher::setStartable(const QString& program, bool startable) {
    if (startable)
        m_startable.insert(program);
    else
        m_startable.remove(program);
}

bool FakeSettingsLauncher::open(const QString& absolutePath, const QStringList& args) {
    // The path goes first in the list, so it is quoted like any argument when it holds a space.
    m_opens << callLine(QStringLiteral("open"), QStringList{absolutePath} + args);
    return m_startable.contains(absolutePath);
}

std::optional<QString> FakeLoginItemService::registerItem() {
    m_calls << QStringLiteral("register");
    // Returning here leaves both the status and m_thisCopy untouched.
    if (m_registerError) return m_registerError;
    m_status = LoginItemStatus::enabled;
    m_thisCopy = true;
    return std::nullopt;
}

std::optional<QString> FakeLoginItemService::unregisterItem() {
    m_calls << QStringLiteral("unregister");
    if (m_unregisterError) return m_unregisterError;
    // m_thisCopy keeps its value, as only registering changes which copy is started.
    m_status = LoginItemStatus::notRegistered;
    return std::nullopt;
}

} // namespace tessal::platform
