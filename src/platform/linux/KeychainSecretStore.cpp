/*
 * Reads and writes keyring passwords through qtkeychain, with one heap-allocated job per call.
 * Both methods take the same path: prepare() sets up the job, its finished handler translates the
 * job's error into a result, and answerLater() queues the caller's callback on the context object.
 * A context destroyed at any point before delivery means the callback is not run.
 */
#include "platform/linux/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>
#include <QPointer>

namespace tessal::platform {

namespace {

// qtkeychain may report a job that cannot start from inside start(); the answer is always passed
// on through the event loop, so the caller never sees it inside its own call.
template <typename Result>
void answerLater(QObject* context, std::function<void(const Result&)> done, Result result) {
    // The context is the receiver of the queued call, so Qt discards the call if the context is
    // destroyed before the event loop gets to it.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result = std::move(result)] { done(result); },
        Qt::QueuedConnection);
}

// Gives a failed result a text to show even when the job's own message is empty or blank.
QString reason(const QKeychain::Job& job) {
    const QString text = job.errorString().trimmed();
    return text.isEmpty() ? QStringLiteral("the keyring gave no reason") : text;
}

void prepare(QKeychain::Job& job, const QString& account) {
    // The job deletes itself after finishing, so its error and data must be read inside the
    // finished handler.
    job.setAutoDelete(true);
    job.setInsecureFallback(false);
    job.setKey(account);
}

} // namespace

void KeychainSecretStore::read(const QString& service, const QString& account, QObject* context,
                               std::function<void(const SecretRead&)> done) {
    Q_ASSERT(context && done);
    auto* job = new QKeychain::ReadPasswordJob(service);
    prepare(*job, account);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [job, guard = QPointer<QObject>(context), done = std::move(done)]() mutable {
                         // The keyring may take long, for instance while the user unlocks it, and
                         // the context may be gone by then.
                         if (!guard) return;
                         SecretRead result;
                         switch (job->error()) {
                         case QKeychain::NoError:
                             result.status = SecretRead::Status::found;
                             result.secret = job->textData();
                             break;
                         // A missing entry is an ordinary outcome, kept apart from failure and
                         // given no error text.
                         case QKeychain::EntryNotFound:
                             result.status = SecretRead::Status::notFound;
                             break;
                         default:
                             result.status = SecretRead::Status::failed;
                             result.error = reason(*job);
                             break;
                         }
                         answerLater(guard.data(), std::move(done), std::move(result));
                     });
    // Started last: the job may finish inside start(), and the handler has to be connected by
    // then.
    job->start();
}

void KeychainSecretStore::write(const QString& service, const QString& account, const QString& secret,
                                QObject* context, std::function<void(const SecretWrite&)> done) {
    Q_ASSERT(context && done);
    auto* job = new QKeychain::WritePasswordJob(service);
    prepare(*job, account);
    job->setTextData(secret);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [job, guard = QPointer<QObject>(context), done = std::move(done)]() mutable {
                         if (!guard) return;
                         SecretWrite result;
                         result.ok = job->error() == QKeychain::NoError;
                         if (!result.ok) result.error = reason(*job);
                         answerLater(guard.data(), std::move(done), std::move(result));
                     });
    job->start();
}

} // namespace tessal::platform
