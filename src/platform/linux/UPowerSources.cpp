#include "platform/linux/UPowerSources.h"

#include "platform/linux/PackCombine.h"
#include "platform/linux/UPowerProbe.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QThread>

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

constexpr unsigned kStateDischarging = 2;

bool isTrue(const QVariantMap& props, const QString& key) {
    const QVariant v = props.value(key);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// A battery device of the daemon's that powers the machine (not a mouse's or a UPS's).
bool isMachineBattery(const QVariantMap& props) {
    bool ok = false;
    return props.value(QStringLiteral("Type")).toUInt(&ok) == UPowerSources::kTypeBattery && ok &&
           isTrue(props, QStringLiteral("PowerSupply"));
}

// Longer than any battery lasts: a daemon that says so has no real estimate.
constexpr qlonglong kMaxMinutes = 2147483647;

// UPower gives times in seconds, 0 while it has no estimate; the description wants minutes, -1
// when there is none.
qlonglong minutesOrNone(const QVariant& seconds) {
    bool ok = false;
    const qlonglong s = seconds.toLongLong(&ok);
    if (!ok || s <= 0) return -1;
    // Rounds to the nearest minute: 89 s gives 1, 90 s gives 2. Under 30 s rounds to 0, which is
    // reported as -1 like a missing estimate.
    const qlonglong minutes = s / 60 + (s % 60 >= 30 ? 1 : 0);
    return minutes > 0 && minutes <= kMaxMinutes ? minutes : -1;
}

} // namespace

// Receives the daemon's signals on a thread of its own (whatever thread polls has no event loop).
class UPowerSources::Watcher final : public QObject {
    Q_OBJECT
public:
    explicit Watcher(UPowerSources& owner) : m_owner(owner) {}

    bool subscribe(QDBusConnection bus, const QString& service) {
        // Every object of the daemon: the display device, the daemon and each battery device.
        const bool changes =
            bus.connect(service, QString(), propertiesInterface(), QStringLiteral("PropertiesChanged"), this,
                        SLOT(onPropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
        const bool added = bus.connect(service, daemonPath(), daemonInterface(),
                                       QStringLiteral("DeviceAdded"), this, SLOT(onDevicesChanged()));
        const bool removed = bus.connect(service, daemonPath(), daemonInterface(),
                                         QStringLiteral("DeviceRemoved"), this, SLOT(onDevicesChanged()));
        m_names = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_names, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { m_owner.forget(); });
        return changes && added && removed;
    }

public Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated, const QDBusMessage& message) {
        if (message.path() == daemonPath()) {
            if (interface == daemonInterface()) m_owner.daemonChanged(changed, invalidated);
        } else if (interface == deviceInterface()) {
            m_owner.deviceChanged(message.path(), changed, invalidated);
        }
    }
    void onDevicesChanged() { m_owner.forget(); }

private:
    UPowerSources& m_owner;
    QDBusServiceWatcher* m_names = nullptr;
};

UPowerSources::UPowerSources(QDBusConnection bus, QString service)
    : m_bus(std::move(bus)), m_service(std::move(service)) {}

UPowerSources::~UPowerSources() {
    // No thread exists if the list was never read on a connected bus.
    if (!m_thread) return;
    // The watcher goes in its own thread, so no signal is delivered to it while it is destroyed.
    QMetaObject::invokeMethod(
        m_watcher, [w = m_watcher] { delete w; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

int UPowerSources::fetches() const {
    std::lock_guard lock(m_mutex);
    return m_fetches;
}

// The thread has to be running before the blocking call, which is carried out by its event loop.
// The watcher is made without a parent, as moveToThread requires, and is deleted by the
// destructor. Thread and watcher stay even when subscribing fails.
bool UPowerSources::startWatching() {
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("tessalvorn.upower-signals"));
    m_thread->start();
    m_watcher = new Watcher(*this);
    m_watcher->moveToThread(m_thread.get());
    bool ok = false;
    QMetaObject::invokeMethod(
        m_watcher, [&] { ok = m_watcher->subscribe(m_bus, m_service); }, Qt::BlockingQueuedConnection);
    return ok;
}

std::optional<QList<QVariantMap>> UPowerSources::copyPowerSources() {
    if (!m_bus.isConnected()) return std::nullopt;
    quint64 generation = 0;
    {
        std::unique_lock lock(m_mutex);
        if (!m_watchTried) {
            m_watchTried = true;
            lock.unlock();
            const bool watching = startWatching(); // before the fetch, so no change slips between
            lock.lock();
            m_watching = watching;
        }
        if (m_copy) return describe(*m_copy);
        generation = m_generation;
        ++m_fetches;
    }
    const std::optional<Copy> fetched = fetch();
    if (!fetched) return std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        // Kept only when watched and no signal came while it was on its way.
        if (m_watching && m_generation == generation) m_copy = fetched;
    }
    return describe(*fetched);
}

QList<QVariantMap> UPowerSources::describe(const Copy& copy) {
    std::optional<QList<QVariantMap>> batteries;
    if (copy.batteriesKnown) batteries = copy.batteries.values();
    return describe(copy.displayDevice, copy.onBattery, batteries);
}

std::optional<UPowerSources::Copy> UPowerSources::fetch() {
    QDBusMessage getAll = QDBusMessage::createMethodCall(m_service, displayDevicePath(),
                                                         propertiesInterface(), QStringLiteral("GetAll"));
    getAll << deviceInterface();
    QDBusMessage getOnBattery =
        QDBusMessage::createMethodCall(m_service, daemonPath(), propertiesInterface(), QStringLiteral("Get"));
    getOnBattery << daemonInterface() << QStringLiteral("OnBattery");

    const QDBusMessage enumerate = QDBusMessage::createMethodCall(m_service, daemonPath(), daemonInterface(),
                                                                  QStringLiteral("EnumerateDevices"));

    // The requests go out at once, so the wait is one round trip, bounded by the time limit; the
    // battery devices' properties take one more.
    QDBusPendingReply<QVariantMap> device = m_bus.asyncCall(getAll, kCallTimeoutMs);
    QDBusPendingReply<QDBusVariant> onBattery = m_bus.asyncCall(getOnBattery, kCallTimeoutMs);
    QDBusPendingReply<QList<QDBusObjectPath>> devices = m_bus.asyncCall(enumerate, kCallTimeoutMs);
    device.waitForFinished();
    onBattery.waitForFinished();
    devices.waitForFinished();
    if (!device.isValid() || !onBattery.isValid()) return std::nullopt;

    const QVariant flag = onBattery.value().variant();
    if (flag.typeId() != QMetaType::Bool) return std::nullopt;
    Copy copy{device.value(), flag.toBool(), {}, false};
    // A daemon that cannot list its devices leaves the display device to speak alone.
    if (!devices.isValid()) return copy;

    QList<std::pair<QString, QDBusPendingReply<QVariantMap>>> replies;
    for (const QDBusObjectPath& path : devices.value()) {
        QDBusMessage props = QDBusMessage::createMethodCall(m_service, path.path(), propertiesInterface(),
                                                            QStringLiteral("GetAll"));
        props << deviceInterface();
        replies.append({path.path(), m_bus.asyncCall(props, kCallTimeoutMs)});
    }
    for (auto& [path, reply] : replies) {
        reply.waitForFinished();
        // A device that left meanwhile is no battery of the machine's.
        if (reply.isValid() && isMachineBattery(reply.value())) copy.batteries.insert(path, reply.value());
    }
    copy.batteriesKnown = true;
    return copy;
}

void UPowerSources::deviceChanged(const QString& path, const QVariantMap& changed,
                                  const QStringList& invalidated) {
    std::lock_guard lock(m_mutex);
    QVariantMap* props = nullptr;
    if (m_copy) {
        if (path == displayDevicePath()) {
            props = &m_copy->displayDevice;
        } else {
            const auto it = m_copy->batteries.find(path);
            if (it == m_copy->batteries.end()) return; // a line power or a peripheral: not ours
            props = &it.value();
        }
    }
    ++m_generation;
    if (!props) return;
    if (!invalidated.isEmpty()) {
        m_copy.reset();
        return;
    }
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        props->insert(it.key(), it.value());
}

void UPowerSources::daemonChanged(const QVariantMap& changed, const QStringList& invalidated) {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    if (!m_copy) return;
    // OnBattery is the one daemon property kept. Signals about others leave the copy alone; an
    // invalidated or non-boolean OnBattery drops it.
    const auto it = changed.constFind(QStringLiteral("OnBattery"));
    if (invalidated.contains(QStringLiteral("OnBattery")) ||
        (it != changed.cend() && it->typeId() != QMetaType::Bool)) {
        m_copy.reset();
        return;
    }
    if (it != changed.cend()) m_copy->onBattery = it->toBool();
}

void UPowerSources::forget() {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_copy.reset();
}

QList<QVariantMap> UPowerSources::describe(const QVariantMap& displayDevice, bool onBattery,
                                           const std::optional<QList<QVariantMap>>& batteries) {
    QVariantMap d;
    d.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
    d.insert(QStringLiteral("Name"), QStringLiteral("InternalBattery-0"));
    d.insert(QStringLiteral("Provider"), QStringLiteral("UPower"));
    d.insert(QStringLiteral("Power Source State"),
             onBattery ? QStringLiteral("Battery Power") : QStringLiteral("AC Power"));

    bool typeOk = false;
    const unsigned type = displayDevice.value(QStringLiteral("Type")).toUInt(&typeOk);
    bool present = displayDevice.value(QStringLiteral("IsPresent")).toBool();
    // The packs that are there, and which way energy flows through them taken together.
    bool anyCharging = false;
    bool anyDischarging = false;
    double netUW = 0;
    int packs = 0;
    if (batteries && !batteries->isEmpty()) {
        for (const QVariantMap& b : *batteries) {
            if (!isTrue(b, QStringLiteral("IsPresent"))) continue;
            ++packs;
            const unsigned state = b.value(QStringLiteral("State")).toUInt();
            const double rate = std::fabs(b.value(QStringLiteral("EnergyRate")).toDouble()) * 1e6;
            const bool finite = std::isfinite(rate);
            if (state == kStateCharging) {
                anyCharging = true;
                if (finite) netUW += rate;
            } else if (state == kStateDischarging) {
                anyDischarging = true;
                if (finite) netUW -= rate;
            }
        }
        // The display device stays a present battery at 0 % after the last pack is taken out.
        if (packs == 0) present = false;
    }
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
    bool charging = stateOk && state == kStateCharging;
    // The daemon calls packs that disagree charging when any one charges.
    if (anyCharging && anyDischarging) charging = netFlow(true, true, netUW) == FlowDirection::In;
    d.insert(QStringLiteral("Is Charging"), charging);
    d.insert(QStringLiteral("Time to Empty"),
             QVariant(minutesOrNone(displayDevice.value(QStringLiteral("TimeToEmpty")))));
    d.insert(QStringLiteral("Time to Full Charge"),
             QVariant(minutesOrNone(displayDevice.value(QStringLiteral("TimeToFull")))));
    return {d};
}

bool UPowerSources::isAvailable(const QDBusConnection& bus, const QString& service) {
    // Uses a throwaway probe, so each call asks the bus afresh.
    return UPowerProbe(bus, service).waitForAnswer() == UPowerProbe::Answer::Available;
}

} // namespace tessal::platform

#include "UPowerSources.moc"
