/*
 * Sends and counts one marker signal, with both sides sharing the same path, interface and member.
 */
#include "BusSentinel.h"

#include "ServiceHost.h"

namespace tessal::test {
namespace {

const QString kPath = QStringLiteral("/test/Sentinel");
const QString kInterface = QStringLiteral("org.example.Sentinel");
const QString kMember = QStringLiteral("Done");

} // namespace

BusSentinel::BusSentinel(QDBusConnection bus) {
    // The empty service name accepts the signal from any sender.
    bus.connect(QString(), kPath, kInterface, kMember, this, SLOT(done()));
}

void BusSentinel::send(ServiceHost& host) {
    host.send(kPath, kInterface, kMember);
}

} // namespace tessal::test
