#pragma once

#include "platform/Notifier.h"

#include <QList>
#include <QString>

namespace tessal::platform {

// Records every request instead of showing anything. An authorisation request is answered at once
// with `granted`.
class FakeNotifier final : public Notifier {
public:
    struct Authorization {
        bool alert = false;
        bool sound = false;
    };
    struct Post {
        QString identifier;
        QString title;
        QString body;
        bool sound = false;
    };

    void requestAuthorization(bool alert, bool sound, std::function<void(bool granted)> done = {}) override;
    void post(const QString& identifier, const QString& title, const QString& body, bool sound) override;

    bool granted = true;
    QList<Authorization> authorizations;
    QList<Post> posts;
};

} // namespace tessal::platform
