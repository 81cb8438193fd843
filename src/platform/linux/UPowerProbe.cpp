/*
 * Settles whether a D-Bus service can be used without making start-up wait, and chooses the source
 * of the power list by the result. The probe is a small state machine: one question goes out at
 * construction, and a later look picks up the reply and, if nobody owns the name, sends a second.
 * ProbedPowerSources looks at the probe when it is read, serves the fallback while the probe is
 * pending, and keeps its choice once the probe has settled.
 */
#include "platform/linux/UPowerProbe.h"

#include "platform/linux/UPowerSources.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QStringList>

namespace tessal::platform {
namespace {

QDBusMessage busCall(const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), method);
    m.setArguments(args);
    return m;
}

} // namespace

UPowerProbe::UPowerProbe(QDBusConnection bus, QString service)
    : m_bus(std::move(bus)), m_service(std::move(service)) {
    if (!m_bus.isConnected()) {
        m_answer = Answer::Unavailable;
        return;
    }
    m_ownerCall = m_bus.asyncCall(busCall(QStringLiteral("NameHasOwner"), {m_service}), kTimeoutMs);
}

UPowerProbe::Answer UPowerProbe::answer() {
    std::lock_guard lock(m_mutex);
    return advanceLocked(false);
}

UPowerProbe::Answer UPowerProbe::waitForAnswer() {
    std::lock_guard lock(m_mutex);
    return advanceLocked(true);
}

UPowerProbe::Answer UPowerProbe::advanceLocked(bool wait) {
    // A settled answer is final. This return also guards the dereference below: with a
    // disconnected bus m_ownerCall was never set, but the answer is already Unavailable.
    if (m_answer != Answer::Pending) return m_answer;
    if (!m_activatableCall) {
        if (wait) m_ownerCall->waitForFinished();
        if (!m_ownerCall->isFinished()) return m_answer;
        const QDBusPendingReply<bool> owned = *m_ownerCall;
        // An error or a timeout falls through to the second question just as a plain no does.
        if (owned.isValid() && owned.value()) return m_answer = Answer::Available;
        // Not running yet but started on demand by the bus (the usual setup for the system daemon).
        m_activatableCall = m_bus.asyncCall(busCall(QStringLiteral("ListActivatableNames"), {}), kTimeoutMs);
    }
    if (wait) m_activatableCall->waitForFinished();
    if (!m_activatableCall->isFinished()) return m_answer;
    const QDBusPendingReply<QStringList> names = *m_activatableCall;
    m_answer = names.isValid() && names.value().contains(m_service) ? Answer::Available : Answer::Unavailable;
    return m_answer;
}

// The probe is built from the members because the parameters have been moved from by then; this
// relies on m_bus and m_service being declared before m_probe.
ProbedPowerSources::ProbedPowerSources(QDBusConnection bus, std::shared_ptr<PowerSources> fallback,
                                       QString service)
    : m_bus(std::move(bus)), m_service(std::move(service)), m_fallback(std::move(fallback)),
      m_probe(m_bus, m_service) {}

ProbedPowerSources::~ProbedPowerSources() = default;

// The choice is made once and m_upower is never replaced, so the returned pointer stays good for
// the life of this object.
UPowerSources* ProbedPowerSources::upower() {
    std::lock_guard lock(m_mutex);
    if (!m_decided) {
        const UPowerProbe::Answer a = m_probe.answer();
        if (a == UPowerProbe::Answer::Pending) return nullptr;
        m_decided = true;
        if (a == UPowerProbe::Answer::Available) m_upower = std::make_unique<UPowerSources>(m_bus, m_service);
    }
    return m_upower.get();
}

bool ProbedPowerSources::decided() {
    // Called before the lock is taken, since upower() locks the same non-recursive mutex.
    upower();
    std::lock_guard lock(m_mutex);
    return m_decided;
}

std::optional<QList<QVariantMap>> ProbedPowerSources::copyPowerSources() {
    if (UPowerSources* u = upower()) return u->copyPowerSources();
    return m_fallback ? m_fallback->copyPowerSources() : std::nullopt;
}

} // namespace tessal::platform
