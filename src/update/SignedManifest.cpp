/*
 * Fetches a version manifest and its signature one after the other, and passes the manifest's
 * bytes on only when they verify, decode and offer no older version than the last one accepted.
 * The reply to the first request starts the second, and acceptSignedManifest() judges both bodies
 * together. The version kept in acceptedFile carries the guard from one run to the next.
 */
#include "update/SignedManifest.h"

#include "base/AtomicFile.h"
#include "net/HttpClient.h"
#include "net/Utf8.h"
#include "update/BundleSignature.h"
#include "update/VersionCompare.h"
#include "update/VersionManifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace tessal::update {
namespace {

// The accepted version is one short line.
constexpr qint64 kMaxAcceptedBytes = 1024;

// A missing, unreadable or badly encoded file reads as empty, which the caller takes as no version
// accepted yet.
QString readAccepted(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return decodeUtf8Strict(file.read(kMaxAcceptedBytes)).value_or(QString()).trimmed();
}

void writeAccepted(const QString& path, const QString& version) {
    const QString folder = QFileInfo(path).absolutePath();
    // Owner-only modes are set just when the folder is created here; an existing folder keeps its
    // own.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A failed write leaves the version accepted before; the guard then stays where it was.
    AtomicFile file(path);
    if (!(file.open() && file.write((version + QLatin1Char('\n')).toUtf8()) && file.commit()))
        qWarning("Tessal update: the accepted manifest version could not be kept: %s",
                 qUtf8Printable(file.errorString()));
}

} // namespace

HttpLimits defaultManifestLimits() {
    using namespace std::chrono_literals;
    return HttpLimits(12s, 12s, kManifestMaxBytes);
}

QUrl manifestSignatureUrl(const QUrl& manifestUrl) {
    QUrl url = manifestUrl;
    // Extends the path alone, so a query in the address stays behind it: /a/version.json?x=1 gives
    // /a/version.json.minisig?x=1.
    url.setPath(url.path() + QStringLiteral(".minisig"));
    return url;
}

std::optional<QByteArray> acceptSignedManifest(QByteArrayView body, QByteArrayView signature,
                                               const QByteArray& publicKey, const QString& acceptedFile) {
    // The signature comes first, so the decoder sees only bytes that the holder of the key signed.
    if (!verifyMinisign(body, signature, publicKey)) return std::nullopt;
    const auto info = decodeVersionInfo(body);
    if (!info) return std::nullopt;
    const QString offered = remoteVersion(*info);
    const QString accepted = readAccepted(acceptedFile);
    // Only a strictly newer kept version refuses the offer, so the same manifest passes check
    // after check.
    if (!accepted.isEmpty() && isNewer(accepted, offered)) return std::nullopt;
    if (offered != accepted) writeAccepted(acceptedFile, offered);
    return body.toByteArray();
}

// The callbacks copy what they need, since source may be gone when a reply arrives (UpdateChecker
// passes a temporary). The client is copied as a pointer and must still exist at the first reply,
// which sends the second request.
void fetchSignedManifest(const ManifestSource& source, QObject* context,
                         std::function<void(std::optional<QByteArray>)> done) {
    HttpClient* client = source.client;
    const HttpLimits signatureLimits(source.limits.idleTimeout, source.limits.deadline,
                                     kManifestSignatureMaxBytes);
    HttpRequest signatureRequest(HttpMethod::Get, manifestSignatureUrl(source.url), signatureLimits);
    client->send(HttpRequest(HttpMethod::Get, source.url, source.limits), context,
                 [client, context, signatureRequest, key = source.publicKey, file = source.acceptedFile,
                  done = std::move(done)](const HttpResult& manifest) mutable {
                     if (!manifest.isResponse()) return done(std::nullopt);
                     // The status is not examined: a body that verifies and decodes is the manifest.
                     client->send(
                         std::move(signatureRequest), context,
                         [body = manifest.response().body, key, file, done](const HttpResult& signature) {
                             if (!signature.isResponse()) return done(std::nullopt);
                             done(acceptSignedManifest(body, signature.response().body, key, file));
                         });
                 });
}

} // namespace tessal::update
