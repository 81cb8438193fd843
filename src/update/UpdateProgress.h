#pragma once

#include <QString>

#include <functional>

namespace tessal::update {

// How an install attempt is going, as the installer shows it. The view lives above this library (a
// tool window in the app, a recorder in tests); the composition root hands one to the installer.
class UpdateProgress {
public:
    virtual ~UpdateProgress() = default;
    // A new attempt: "Downloading update…", "Fetching <remote> from <host>", an indeterminate bar.
    // cancel runs when the user asks to stop.
    virtual void begin(const QString& remote, const QString& host, std::function<void()> cancel) = 0;
    virtual void setDetail(const QString& text) = 0;
    // expected below 1: indeterminate.
    virtual void setProgress(qint64 received, qint64 expected) = 0;
    virtual void setCancellable(bool cancellable) = 0;
    virtual void end() = 0;
};

} // namespace tessal::update
