/*
 * Puts both screen saver names on the bus through a ServiceHost and relays ActiveChanged signals
 * over it.
 */
#include "FakeScreenSaver.h"

#include "BusSentinel.h"

namespace tessal::test {

FakeScreenSaver::FakeScreenSaver(const QString& address)
    : m_host(address, QStringLiteral("fake-screensaver")) {
    // The chain stops at the first failure, so m_ok means connected and owning both names.
    m_ok = m_host.isConnected() && m_host.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
           m_host.registerService(QStringLiteral("org.gnome.ScreenSaver"));
}

void FakeScreenSaver::activeChanged(const QString& interface, const QString& path, bool active) {
    m_host.send(path, interface, QStringLiteral("ActiveChanged"), {active});
}

void FakeScreenSaver::sentinel() {
    BusSentinel::send(m_host);
}

} // namespace tessal::test
