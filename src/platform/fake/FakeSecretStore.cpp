/*
 * Looks secrets up by service and account in a hash. Each request settles its result at once and
 * queues only the callback, so a later write does not change an answer already on its way.
 * setItem() and item() bypass the counters and the failure switches.
 */
#include "platform/fake/FakeSecretStore.h"

#include <QMetaObject>

namespace tessal::platform {

void FakeSecretStore::read(const QString& service, const QString& account, QObject* context,
                           std::function<void(const SecretRead&)> done) {
    ++reads;
    SecretRead result;
    // Checked first, so even a stored item cannot be read. An item that is merely missing leaves
    // the default status.
    if (failReads) {
        result.status = SecretRead::Status::failed;
        result.error = QStringLiteral("the keyring is locked");
    } else if (const auto it = m_items.constFind({service, account}); it != m_items.cend()) {
        result.status = SecretRead::Status::found;
        result.secret = *it;
    }
    // Queued to the context's thread; the callback is dropped if the context is destroyed first.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}

void FakeSecretStore::write(const QString& service, const QString& account, const QString& secret,
                            QObject* context, std::function<void(const SecretWrite&)> done) {
    ++writes;
    SecretWrite result;
    result.ok = !failWrites;
    // A failed write keeps the earlier secret.
    if (result.ok)
        m_items.insert({service, account}, secret);
    else
        result.error = QStringLiteral("the keyring is locked");
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}

std::optional<QString> FakeSecretStore::item(const QString& service, const QString& account) const {
    const auto it = m_items.constFind({service, account});
    if (it == m_items.cend()) return std::nullopt;
    return *it;
}

void FakeSecretStore::setItem(const QString& service, const QString& account, const QString& secret) {
    m_items.insert({service, account}, secret);
}

} // namespace tessal::platform
