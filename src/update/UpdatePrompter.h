#pragma once

#include <QString>
#include <QStringList>

namespace tessal::update {

// What the updater asks the user. The views that ask live above this library (the desktop's
// message boxes in the app, scripts in tests); the composition root hands one to the checker.

// One modal question to the user.
struct UpdateAlert {
    enum class Style { warning, informational };
    QString title;
    QString text; // plain text
    Style style = Style::informational;
    QStringList buttons; // the first is the default
    bool operator==(const UpdateAlert&) const = default;
};

// Shows alerts: one modal question at a time.
class UpdatePrompter {
public:
    virtual ~UpdatePrompter() = default;
    // Brings the application to the front.
    virtual void activate() = 0;
    // Shows the alert modally; the index of the button chosen (-1 when closed otherwise).
    virtual int ask(const UpdateAlert& alert) = 0;
};

} // namespace tessal::update
