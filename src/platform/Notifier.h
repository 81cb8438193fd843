#pragma once

#include <QString>

#include <functional>

namespace tessal::platform {

// The desktop's user notifications, in the shape the drain alerts use: a one-off authorisation
// request, then immediate notifications with a title, a plain-text body and optionally the default
// sound. Main thread only; nothing blocks and failures are silent (an alert that cannot be shown
// is simply not shown).
class Notifier {
public:
    virtual ~Notifier() = default;

    // Asks for permission to show alerts and to play sounds. done (optional) receives whether
    // notifications can be shown; it is called later on the main thread, or not at all when the
    // notifier goes away first.
    virtual void requestAuthorization(bool alert, bool sound,
                                      std::function<void(bool granted)> done = {}) = 0;

    // Shows a notification at once. identifier names the request; body is plain text, any markup
    // in it is shown as written.
    virtual void post(const QString& identifier, const QString& title, const QString& body, bool sound) = 0;
};

} // namespace tessal::platform
