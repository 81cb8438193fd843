/*
 * Serves the power-source list from a cached copy of the daemon's properties. The first read
 * starts a watcher thread and subscribes to change signals, then fetches the properties; later
 * reads are answered from the copy while it holds. Signals arrive on the watcher thread and either
 * patch the copy or drop it, and readers and signals meet under m_mutex. Each relevant signal also
 * raises m_generation, which tells a fetch that its result may already be stale.
 */
#include "platform/linux/UPowerSources.h"

#include "platform/linux/UPowerProbe.h"

#include <QDBusMessage>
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

    // Must run on the watcher's own thread, because the QDBusServiceWatcher is created as a child
    // of this object and a QObject child has to be made in its parent's thread. The slots are
    // looked up by their text signature, so a change to their parameters must be repeated in the
    // SLOT strings.
    bool subscribe(QDBusConnection bus, const QString& service) {
        const QString changed = QStringLiteral("PropertiesChanged");
        const bool device = bus.connect(service, displayDevicePath(), propertiesInterface(), changed, this,
                                        SLOT(onDeviceChanged(QString, QVariantMap, QStringList)));
        const bool daemon = bus.connect(service, daemonPath(), propertiesInterface(), changed, this,
                                        SLOT(onDaemonChanged(QString, QVariantMap, QStringList)));
        m_names = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        // Fires when the daemon leaves as well as when a new owner takes the name; in both cases
        // the old values no longer count.
        connect(m_names, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { m_owner.forget(); });
        return device && daemon;
    }

public Q_SLOTS:
    void onDeviceChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated) {
        // PropertiesChanged names the interface it is about. Other interfaces are ignored, so they
        // neither touch the copy nor raise the generation.
        if (interface == deviceInterface()) m_owner.deviceChanged(changed, invalidated);
    }
    void onDaemonChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated) {
        if (interface == daemonInterface()) m_owner.daemonChanged(changed, invalidated);
    }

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
            // Set before the lock is released, so a second reader arriving meanwhile does not
            // start another thread. A failed subscription is not tried again; reads then ask the
            // daemon every time.
            m_watchTried = true;
            lock.unlock();
            const bool watching = startWatching(); // before the fetch, so no change slips between
            lock.lock();
            m_watching = watching;
        }
        if (m_copy) return describe(m_copy->displayDevice, m_copy->onBattery);
        // Noted before the request goes out. If it is 7 here and a signal makes it 8 during the
        // fetch, the result is still returned to this caller but not kept, and the next read asks
        // again.
        generation = m_generation;
        ++m_fetches;
    }
    // Runs without the lock, so signal handlers can raise the generation while the replies are on
    // their way.
    const std::optional<Copy> fetched = fetch();
    if (!fetched) return std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        // Kept only when watched and no signal came while it was on its way.
        if (m_watching && m_generation == generation) m_copy = fetched;
    }
    return describe(fetched->displayDevice, fetched->onBattery);
}

std::optional<UPowerSources::Copy> UPowerSources::fetch() {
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
    // Both replies are needed; half a result is treated as a failure.
    if (!device.isValid() || !onBattery.isValid()) return std::nullopt;

    const QVariant flag = onBattery.value().variant();
    // Checked by type because toBool() would quietly turn other types, such as a number, into a
    // flag.
    if (flag.typeId() != QMetaType::Bool) return std::nullopt;
    return Copy{device.value(), flag.toBool()};
}

// A signal carries just the properties that changed, so they are merged over the copy and the rest
// stay. Invalidated names come without values, so even one of them drops the whole copy.
void UPowerSources::deviceChanged(const QVariantMap& changed, const QStringList& invalidated) {
    std::lock_guard lock(m_mutex);
    // Raised even when there is no copy, since a fetch may be under way.
    ++m_generation;
    if (!m_copy) return;
    if (!invalidated.isEmpty()) {
        m_copy.reset();
        return;
    }
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        m_copy->displayDevice.insert(it.key(), it.value());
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

// Works from its arguments alone. Missing properties are tolerated: an empty map gives the
// no-battery description, because an absent IsPresent reads as false.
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
    // The value is clamped, then rounded: 87.5 gives 88 and 104 gives 100. Clamping does not
    // remove a NaN, so a non-finite value leaves the key out rather than reaching llround.
    if (pctOk && std::isfinite(pct))
        d.insert(QStringLiteral("Current Capacity"),
                 QVariant(static_cast<qlonglong>(std::llround(std::clamp(pct, 0.0, 100.0)))));
    // Current Capacity is already a percentage, hence the fixed full value of 100.
    d.insert(QStringLiteral("Max Capacity"), QVariant(qlonglong{100}));
    bool stateOk = false;
    const unsigned state = displayDevice.value(QStringLiteral("State")).toUInt(&stateOk);
    // A missing or unreadable State counts as not charging.
    d.insert(QStringLiteral("Is Charging"), stateOk && state == kStateCharging);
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
