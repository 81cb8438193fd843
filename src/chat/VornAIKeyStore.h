#pragma once

#include "chat/ChatTypes.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

namespace tessal {
class Settings;
namespace platform {
class SecretStore;
}
} // namespace tessal

namespace tessal::chat {

// One API key per provider in the desktop's keyring: service "tessalvorn.ai.keys", account the
// provider's raw value. A key that an earlier build left in the per-user settings (under the
// provider's storageKey) is moved into the keyring on the first read; when that move fails the
// old value stays where it is, is still returned, and the move is tried again on the next read.
//
// The keyring answers later, so both operations take a continuation: done runs once, on the main
// thread, never inside the call, and not at all when context is destroyed first. Operations run
// one after the other in the order they were asked for, so a read that migrates an old key can
// never overwrite a key saved after it was asked for. A key never reaches a log or an error text.
class VornAIKeyStore final : public QObject {
    Q_OBJECT
public:
    static constexpr QLatin1String kService{"tessalvorn.ai.keys"};

    struct KeyRead {
        QString key;       // exactly as stored; "" when there is none
        QString readError; // the keyring's reason when it could not be read and no old value served
    };

    struct SaveOutcome {
        bool ok = false;
        QString error; // when not ok: the keyring's reason, a short phrase
    };

    VornAIKeyStore(platform::SecretStore& secrets, Settings& settings, QObject* parent = nullptr);
    ~VornAIKeyStore() override;

    // The provider's key exactly as stored, or "" when there is none. A keyring that cannot be read
    // counts as holding nothing (an old settings value still serves), and says why.
    void get(VornAIProvider provider, QObject* context, std::function<void(const KeyRead& read)> done);
    // Stores the key without its leading and trailing white space (an empty result reads back as
    // no key), then removes the provider's old settings value. When the keyring refuses, nothing
    // is changed: the outcome says why.
    void set(VornAIProvider provider, const QString& key, QObject* context,
             std::function<void(const SaveOutcome&)> done);

private:
    void enqueue(std::function<void()> operation);
    void finished();
    void readStep(VornAIProvider provider, QObject* context, std::function<void(const KeyRead&)> done);

    platform::SecretStore& m_secrets;
    Settings& m_settings;
    std::deque<std::function<void()>> m_pending;
    bool m_running = false;
};

} // namespace tessal::chat
