#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>

namespace tessal::platform {

// Secrets kept in memory for tests and fake-hardware runs; answers arrive through the event loop,
// as the keyring's do. A test can make reads or writes fail.
class FakeSecretStore final : public SecretStore {
public:
    void read(const QString& service, const QString& account, QObject* context,
              std::function<void(const SecretRead&)> done) override;
    void write(const QString& service, const QString& account, const QString& secret, QObject* context,
               std::function<void(const SecretWrite&)> done) override;

    std::optional<QString> item(const QString& service, const QString& account) const;
    void setItem(const QString& service, const QString& account, const QString& secret);

    bool failReads = false;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;

private:
    QHash<std::pair<QString, QString>, QString> m_items;
};

} // namespace tessal::platform
