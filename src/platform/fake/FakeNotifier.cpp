/*
 * Keeps authorisation requests and posts in public lists, in call order.
 */
#include "platform/fake/FakeNotifier.h"

namespace tessal::platform {

void FakeNotifier::requestAuthorization(bool alert, bool sound, std::function<void(bool granted)> done) {
    // Recorded first, so done already sees its own request.
    authorizations.append({alert, sound});
    if (done) done(granted);
}

void FakeNotifier::post(const QString& identifier, const QString& title, const QString& body, bool sound) {
    posts.append({identifier, title, body, sound});
}

} // namespace tessal::platform
