/*
 * Reads and writes the providers' API keys in the secret store through a queue that runs one
 * operation at a time, so a read does not overlap an earlier write. enqueue() adds an operation
 * and finished() starts the next; each operation must end by calling finished() exactly once, or
 * the queue stops. A read that gets no key from the store falls back to the old settings entry and
 * tries to move it over. The queue has no lock, so its calls belong on one thread.
 */
#include "chat/VornAIKeyStore.h"

#include "base/Settings.h"
#include "platform/SecretStore.h"

#include <QPointer>

namespace tessal::chat {

using platform::SecretRead;
using platform::SecretWrite;

VornAIKeyStore::VornAIKeyStore(platform::SecretStore& secrets, Settings& settings, QObject* parent)
    : QObject(parent), m_secrets(secrets), m_settings(settings) {}

VornAIKeyStore::~VornAIKeyStore() = default;

void VornAIKeyStore::enqueue(std::function<void()> operation) {
    m_pending.push_back(std::move(operation));
    // When idle, the operation starts at once, inside the caller's call; otherwise it waits until
    // finished() reaches it.
    if (!m_running) finished();
}

// Starts the next operation, if any; each one calls this once when its last answer is in.
void VornAIKeyStore::finished() {
    if (m_pending.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    // Taken out of the queue before it runs, because an answer that comes at once would reenter
    // finished(), which would otherwise start the same entry again.
    std::function<void()> next = std::move(m_pending.front());
    m_pending.pop_front();
    next();
}

void VornAIKeyStore::get(VornAIProvider provider, QObject* context,
                         std::function<void(const KeyRead&)> done) {
    Q_ASSERT(context && done);
    enqueue([this, provider, guard = QPointer<QObject>(context), done = std::move(done)]() mutable {
        readStep(provider, guard.data(), std::move(done));
    });
}

void VornAIKeyStore::readStep(VornAIProvider provider, QObject* context,
                              std::function<void(const KeyRead&)> done) {
    const QString account = providers::rawValue(provider);
    // The caller's context may be gone by the time the operation starts or ends; the queue goes on.
    QPointer<QObject> guard(context);
    const auto deliver = [this, guard, done](const QString& key, const QString& readError = {}) {
        // done runs while m_running is still true, so a get() or set() made from it joins the end
        // of the queue.
        if (guard) done(KeyRead{key, readError});
        finished();
    };
    m_secrets.read(kService, account, this, [this, provider, account, deliver](const SecretRead& read) {
        if (read.status == SecretRead::Status::found) return deliver(read.secret);
        // A failed read does not end the operation: the old entry in the settings may still supply
        // the key.
        if (read.status == SecretRead::Status::failed)
            qWarning("tessal chat: the %s key could not be read: %s", qUtf8Printable(account),
                     qUtf8Printable(read.error));
        const QString legacyKey = providers::storageKey(provider);
        if (m_settings.type(legacyKey) != Settings::Type::String) return deliver(QString(), read.error);
        const QString legacy = m_settings.stringValue(legacyKey);
        m_secrets.write(kService, account, legacy, this,
                        [this, account, legacyKey, legacy, deliver](const SecretWrite& write) {
                            if (write.ok)
                                m_settings.remove(legacyKey);
                            else
                                qWarning("tessal chat: the old %s key stays in the settings until it can "
                                         "be moved to the keyring: %s",
                                         qUtf8Printable(account), qUtf8Printable(write.error));
                            // The caller gets the old key whether or not the move worked.
                            deliver(legacy);
                        });
    });
}

// Without the removal of the old entry, a later read that finds no key in the store would bring
// the old value back.
void VornAIKeyStore::set(VornAIProvider provider, const QString& key, QObject* context,
                         std::function<void(const SaveOutcome&)> done) {
    Q_ASSERT(context && done);
    enqueue([this, provider, trimmed = key.trimmed(), guard = QPointer<QObject>(context),
             done = std::move(done)] {
        const QString account = providers::rawValue(provider);
        m_secrets.write(kService, account, trimmed, this,
                        [this, provider, guard, done](const SecretWrite& write) {
                            // The old value goes only once the keyring holds the new one, so a refused write
                            // loses nothing.
                            if (write.ok) m_settings.remove(providers::storageKey(provider));
                            if (guard) done(SaveOutcome{write.ok, write.error});
                            finished();
                        });
    });
}

} // namespace tessal::chat
