#include "app/SystemBatteryMenuHider.h"

#include "base/Constants.h"
#include "base/Parse.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace tessal {

namespace {

const QString kControlCenter = QStringLiteral("com.apple.controlcenter");
const QString kSystemUIServer = QStringLiteral("com.apple.systemuiserver");
const QString kBatteryKey = QStringLiteral("Battery");
const QString kVisibleBatteryKey = QStringLiteral("NSStatusItem Visible Battery");
const QString kShowPercentageKey = QStringLiteral("BatteryShowPercentage");
const QString kVisibleMenuExtraKey = QStringLiteral("NSStatusItem Visible com.apple.menuextra.battery");

void assertMainThread() {
    // Without an application object there is no main thread to compare with, so the check passes.
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

QStringList currentHost(QStringList args) {
    args.prepend(QStringLiteral("-currentHost"));
    return args;
}

QStringList writeInt(const QString& domain, const QString& key, qint64 value) {
    return {QStringLiteral("write"), domain, key, QStringLiteral("-int"), QString::number(value)};
}

QStringList writeBool(const QString& domain, const QString& key, bool value) {
    return {QStringLiteral("write"), domain, key, QStringLiteral("-bool"),
            value ? QStringLiteral("true") : QStringLiteral("false")};
}

// The saved value if it is an integer fit to show the item again.
std::optional<qint64> usableSavedValue(const Settings& settings) {
    if (settings.type(kSavedSystemBatteryMenuValue) != Settings::Type::Int) return std::nullopt;
    const qint64 v = settings.intValue(kSavedSystemBatteryMenuValue);
    // Neither 0 nor 8 counts as a shown state, so a restore that finds one of them saved uses 18
    // instead.
    if (v == 0 || v == SystemBatteryMenuHider::kHiddenValue) return std::nullopt;
    return v;
}

} // namespace

SystemBatteryMenuHider::SystemBatteryMenuHider(Item& item, Settings& settings, Clock& clock)
    : m_item(item), m_settings(settings), m_clock(clock) {}

SystemBatteryMenuHider::~SystemBatteryMenuHider() {
    stopEnforcing();
}

bool SystemBatteryMenuHider::isEnabled(const Settings& settings) {
    return replaceSystemBatterySetting(settings);
}

void SystemBatteryMenuHider::setEnabled(bool on) {
    if (!m_item.isSupported()) return;
    m_settings.setBool(kReplaceSystemBattery, on);
    if (on) {
        hideIfNeeded(true);
        startEnforcing();
    } else {
        stopEnforcing();
        restoreIfNeeded();
    }
}

void SystemBatteryMenuHider::hideIfNeeded(bool forceReload, Item& item, Settings& settings) {
    if (!item.isSupported() || !isEnabled(settings)) return;

    const std::optional<qint64> current = readBatteryPref(item);
    bool needsReload = false;
    // Only a shown value replaces the saved one. If the first pass reads 18, it saves 18 and
    // writes 8; the next pass reads 8 and leaves the saved 18 alone, so repeated hiding does not
    // lose the way back.
    if (current && *current != 0 && *current != kHiddenValue) {
        settings.setInt(kSavedSystemBatteryMenuValue, *current);
        needsReload = true;
    } else {
        if (!settings.contains(kSavedSystemBatteryMenuValue))
            settings.setInt(kSavedSystemBatteryMenuValue, kDefaultShownValue);
        // An empty optional compares unequal to 8, so an unreadable value asks for a reload, as 0
        // does.
        needsReload = current != kHiddenValue;
    }

    // All six writes run on every pass, even when the value already reads 8, because the
    // visibility keys are not read and may have been changed separately.
    item.writeDefaults(currentHost(writeInt(kControlCenter, kBatteryKey, kHiddenValue)));
    item.writeDefaults(currentHost(writeBool(kControlCenter, kVisibleBatteryKey, false)));
    item.writeDefaults(currentHost(writeBool(kControlCenter, kShowPercentageKey, false)));
    item.writeDefaults(writeInt(kControlCenter, kBatteryKey, kHiddenValue));
    item.writeDefaults(writeBool(kControlCenter, kVisibleBatteryKey, false));
    item.writeDefaults(writeBool(kSystemUIServer, kVisibleMenuExtraKey, false));

    // This flag is what allows restoreIfNeeded to act later, also after a restart, as it lives in
    // the settings.
    settings.setBool(kDidHideSystemBattery, true);
    settings.setBool(kReplaceSystemBattery, true);

    if (forceReload || needsReload) item.reloadMenuBar();
}

void SystemBatteryMenuHider::restoreIfNeeded() {
    Item& item = m_item;
    Settings& settings = m_settings;
    if (!item.isSupported()) return;
    if (!settings.boolValue(kDidHideSystemBattery, false)) return;

    stopEnforcing();
    const qint64 value = usableSavedValue(settings).value_or(kDefaultShownValue);

    item.writeDefaults(currentHost(writeInt(kControlCenter, kBatteryKey, value)));
    item.writeDefaults(writeInt(kControlCenter, kBatteryKey, value));
    item.writeDefaults(currentHost(writeBool(kControlCenter, kVisibleBatteryKey, true)));
    item.writeDefaults(currentHost(writeBool(kControlCenter, kShowPercentageKey, true)));
    // The hide also switched the item off for all hosts and in the older menu-extra host; leaving
    // those would keep it hidden wherever they take precedence.
    item.writeDefaults(writeBool(kControlCenter, kVisibleBatteryKey, true));
    item.writeDefaults(writeBool(kSystemUIServer, kVisibleMenuExtraKey, true));

    settings.setBool(kDidHideSystemBattery, false);
    item.reloadMenuBar();
}

void SystemBatteryMenuHider::startEnforcing() {
    assertMainThread();
    if (!m_item.isSupported() || !isEnabled(m_settings)) return;
    stopEnforcing();
    m_enforceTimer = m_clock.createTimer();
    m_enforceTimer->onTimeout = [this] { hideIfNeeded(false); };
    m_enforceTimer->start(kEnforceInterval, kEnforceTolerance);
}

void SystemBatteryMenuHider::stopEnforcing() {
    assertMainThread();
    if (!m_enforceTimer) return;
    m_enforceTimer->stop();
    m_enforceTimer.reset();
}

bool SystemBatteryMenuHider::isEnforcing() const {
    return m_enforceTimer && m_enforceTimer->isActive();
}

std::optional<qint64> SystemBatteryMenuHider::readBatteryPref(Item& item) {
    if (!item.isSupported()) return std::nullopt;
    const std::optional<QString> output =
        item.runDefaults(currentHost({QStringLiteral("read"), kControlCenter, kBatteryKey}));
    if (!output) return std::nullopt;
    return parseBatteryPref(*output);
}

std::optional<qint64> SystemBatteryMenuHider::parseBatteryPref(QStringView output) {
    // Any white space Qt knows may surround the figure (no-break spaces included); the figure
    // itself is ASCII.
    const QStringView text = output.trimmed();
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar c : text) {
        // Rejected before the narrowing cast, which would otherwise turn U+0131 into 0x31, the
        // digit 1.
        if (c.unicode() > 0x7f) return std::nullopt;
        ascii += static_cast<char>(c.unicode());
    }
    return parseDecimal<qint64>(std::string_view(ascii.constData(), static_cast<std::size_t>(ascii.size())),
                                {.allowPlus = true});
}

} // namespace tessal
