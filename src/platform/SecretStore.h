#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace tessal::platform {

// What a secret read found.
struct SecretRead {
    enum class Status { found, notFound, failed };
    Status status = Status::notFound;
    QString secret; // found: the stored text, exactly as written
    QString error;  // failed: the keyring's reason, a short phrase; never holds the secret
};

// The outcome of a secret write.
struct SecretWrite {
    bool ok = false;
    QString error; // when not ok: the keyring's reason, a short phrase; never holds the secret
};

// The user's secrets (API keys), one text per service and account, in the desktop's keyring.
// Both operations are asynchronous: done runs once, later (never inside the call), on the main
// thread, and is dropped when context is destroyed first. Nothing waits for the keyring. Main
// thread only.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual void read(const QString& service, const QString& account, QObject* context,
                      std::function<void(const SecretRead&)> done) = 0;
    // Creates the item or replaces its text.
    virtual void write(const QString& service, const QString& account, const QString& secret,
                       QObject* context, std::function<void(const SecretWrite&)> done) = 0;
};

} // namespace tessal::platform
