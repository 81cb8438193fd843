#pragma once

#include <QObject>

namespace tessal::platform {

// Whether the system's Low Power Mode is on. The value is cached, so reading it is cheap and
// never blocks; changed() is emitted (on the object's thread) only when the value really changes.
class LowPowerMode : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
public:
    using QObject::QObject;

    virtual bool isEnabled() const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace tessal::platform
