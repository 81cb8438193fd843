#pragma once

#include <QObject>
#include <QString>

namespace tessal::platform {

// Whether the application may ask for the machine's location.
enum class LocationStatus {
    notDetermined, // not asked yet: requestAuthorization() asks
    authorized,    // a fix may be requested at any time
    denied,        // the location service answered that access is refused
    unavailable,   // no working location service on this machine; unavailableReason() says why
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
    // Why the status is unavailable: one sentence for people. Empty in the other statuses.
    virtual QString unavailableReason() const = 0;
    // Asks for access, also after a refusal or while no service answered: the user may have
    // granted it since, or the service may have started. Answered by statusChanged(), which comes
    // even when the status stays the same.
    virtual void requestAuthorization() = 0;
    virtual void requestFix() = 0;

Q_SIGNALS:
    void statusChanged(tessal::platform::LocationStatus status);
    void fixed(double latitude, double longitude);
    // text: one sentence for people.
    void failed(const QString& text);
};

} // namespace tessal::platform
