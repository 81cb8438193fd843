#include "platform/linux/UPowerSources.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <algorithm>
#include <cmath>

namespace tessal::platform {
namespace {

QString daemonPath() {
    return QStringLiteral("/org/freedesktop/UPower");
}
QString displayDevicePath() {
    return QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
}
QString daemonInterface() {
    return QStringLiteral("org.freedesktop.UPower");
}
QString deviceInterface() {
    return QStringLiteral("org.freedesktop.UPower.Device");
}
QString propertiesInterface() {
    return QStringLiteral("org.freedesktop.DBus.Properties");
}

// Longer than any battery lasts: a daemon that says so has no real estimate.
constexpr qlonglong kMaxMinutes = 2147483647;

// UPower gives times in seconds, 0 while it has no estimate; the description wants minutes, -1
// when there is none.
qlonglong minutesOrNone(const QVariant& seconds) {
    bool ok = false;
    const qlonglong s = seconds.toLongLong(&ok);
    if (!ok || s <= 0) return -1;
    const qlonglong minutes = s / 60 + (s % 60 >= 30 ? 1 : 0);
    return minutes > 0 && minutes <= kMaxMinutes ? minutes : -1;
}

QDBusMessage busCall(const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), method);
    m.setArguments(args);
    return m;
}

} // namespace

UPowerSources::UPowerSources(QDBusConnection bus, QString service)
    : m_bus(std::move(bus)), m_service(std::move(service)) {}

std::optional<QList<QVariantMap>> UPowerSources::copyPowerSources() {
    if (!m_bus.isConnected()) return std::nullopt;

    QDBusMessage getAll = QDBusMessage::createMethodCall(m_service, displayDevicePath(),
                                                         propertiesInterface(), QStringLiteral("GetAll"));
    getAll << deviceInterface();
    QDBusMessage getOnBattery =
        QDBusMessage::createMethodCall(m_service, daemonPath(), propertiesInterface(), QStringLiteral("Get"));
    getOnBattery << daemonInterface() << QStringLiteral("OnBattery");

    // Both requests go out at once, so the wait is one round trip, bounded by the time limit.
    QDBusPendingReply<QVariantMap> device = m_bus.asyncCall(getAll, kCallTimeoutMs);
    QDBusPendingReply<QDBusVariant> onBattery = m_bus.asyncCall(getOnBattery, kCallTimeoutMs);
    device.waitForFinished();
    onBattery.waitForFinished();
    if (!device.isValid() || !onBattery.isValid()) return std::nullopt;

    const QVariant flag = onBattery.value().variant();
    if (flag.typeId() != QMetaType::Bool) return std::nullopt;
    return describe(device.value(), flag.toBool());
}

QList<QVariantMap> UPowerSources::describe(const QVariantMap& displayDevice, bool onBattery) {
    QVariantMap d;
    d.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
    d.insert(QStringLiteral("Name"), QStringLiteral("InternalBattery-0"));
    d.insert(QStringLiteral("Provider"), QStringLiteral("UPower"));
    d.insert(QStringLiteral("Power Source State"),
             onBattery ? QStringLiteral("Battery Power") : QStringLiteral("AC Power"));

    bool typeOk = false;
    const unsigned type = displayDevice.value(QStringLiteral("Type")).toUInt(&typeOk);
    const bool present = displayDevice.value(QStringLiteral("IsPresent")).toBool();
    if (!present || !typeOk || type != kTypeBattery) {
        // No battery: the daemon still says whether the machine runs on external power.
        d.insert(QStringLiteral("Is Present"), false);
        return {d};
    }

    d.insert(QStringLiteral("Is Present"), true);
    bool pctOk = false;
    const double pct = displayDevice.value(QStringLiteral("Percentage")).toDouble(&pctOk);
    if (pctOk && std::isfinite(pct))
        d.insert(QStringLiteral("Current Capacity"),
                 QVariant(static_cast<qlonglong>(std::llround(std::clamp(pct, 0.0, 100.0)))));
    d.insert(QStringLiteral("Max Capacity"), QVariant(qlonglong{100}));
    bool stateOk = false;
    const unsigned state = displayDevice.value(QStringLiteral("State")).toUInt(&stateOk);
    d.insert(QStringLiteral("Is Charging"), stateOk && state == kStateCharging);
    d.insert(QStringLiteral("Time to Empty"),
             QVariant(minutesOrNone(displayDevice.value(QStringLiteral("TimeToEmpty")))));
    d.insert(QStringLiteral("Time to Full Charge"),
             QVariant(minutesOrNone(displayDevice.value(QStringLiteral("TimeToFull")))));
    return {d};
}

bool UPowerSources::isAvailable(const QDBusConnection& bus, const QString& service) {
    if (!bus.isConnected()) return false;
    const QDBusMessage owned =
        bus.call(busCall(QStringLiteral("NameHasOwner"), {service}), QDBus::Block, kCallTimeoutMs);
    if (owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty() &&
        owned.arguments().first().toBool())
        return true;
    // Not running yet but started on demand by the bus (the usual setup for the system daemon).
    const QDBusMessage names =
        bus.call(busCall(QStringLiteral("ListActivatableNames"), {}), QDBus::Block, kCallTimeoutMs);
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty()) return false;
    return names.arguments().first().toStringList().contains(service);
}

} // namespace tessal::platform
