#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tessal::update {

// What the updater shows the user, as it asks for it. The views that show it live above this
// library (the desktop's message boxes and a tool window in the app, scripts in tests); the
// composition root hands them to the checker and the installer.

// One modal question to the user.
struct UpdateAlert {
    enum class Style { warning, informational };
    QString title;
    QString text; // plain text
    Style style = Style::informational;
    QStringList buttons; // the first is the default
    bool operator==(const UpdateAlert&) const = default;
};

// Shows alerts.
class UpdatePrompter {
public:
    virtual ~UpdatePrompter() = default;
    // Brings the application to the front.
    virtual void activate() = 0;
    // Shows the alert modally; the index of the button chosen (-1 when closed otherwise).
    virtual int ask(const UpdateAlert& alert) = 0;
};

// Shows how an install attempt is going.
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
