#pragma once

#include <QObject>
#include <QString>

namespace tessal::platform {

// Whether the application may ask for the machine's location.
enum class LocationStatus {
    notDetermined, // not asked yet: requestAuthorization() asks
    authorized,    // a fix may be requested at any time
    denied,        // the user or the location service refused it
    unavailable,   // no location service on this machine
};

// A one-shot location source of about a kilometre's accuracy. Every answer arrives later, through
// a signal on the object's thread, never from inside the call that asked: statusChanged() after
// requestAuthorization() (and whenever the service changes its mind), then fixed() or failed()
// once per requestFix(). Main thread only.
class LocationSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual LocationStatus status() const = 0;
    virtual void requestAuthorization() = 0;
    virtual void requestFix() = 0;

Q_SIGNALS:
    void statusChanged(tessal::platform::LocationStatus status);
    void fixed(double latitude, double longitude);
    // text: one sentence for people.
    void failed(const QString& text);
};

} // namespace tessal::platform
