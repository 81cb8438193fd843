#pragma once

#include "platform/SecretStore.h"

namespace tessal::platform {

// The Secret Service (gnome-keyring, KWallet's bridge, KeePassXC …) through qtkeychain. Items are
// generic passwords under the service and account given. qtkeychain's plaintext fallback (a
// settings file) is never switched on: without a keyring, reads and writes fail.
class KeychainSecretStore final : public SecretStore {
public:
    void read(const QString& service, const QString& account, QObject* context,
              std::function<void(const SecretRead&)> done) override;
    void write(const QString& service, const QString& account, const QString& secret, QObject* context,
               std::function<void(const SecretWrite&)> done) override;
};

} // namespace tessal::platform
