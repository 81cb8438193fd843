#pragma once

#include "ServiceHost.h"

namespace tessal::test {

// The desktop's screen savers on the bus at an address: the names org.freedesktop.ScreenSaver and
// org.gnome.ScreenSaver, from which ActiveChanged signals are sent. Served from a thread of its own.
class FakeScreenSaver {
public:
    explicit FakeScreenSaver(const QString& address);

    bool ok() const { return m_ok; }

    // interface.ActiveChanged(active) from the object at path.
    void activeChanged(const QString& interface, const QString& path, bool active);
    // A BusSentinel signal after everything sent so far.
    void sentinel();

private:
    ServiceHost m_host;
    bool m_ok = false;
};

} // namespace tessal::test
