#pragma once

#include "net/HttpRequest.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tessal {
class HttpClient;
} // namespace tessal

namespace tessal::update {

// The version manifest is signed with the release key: minisign's detached signature of its exact
// bytes lies beside it, at the manifest's address followed by ".minisig". Nothing of a manifest is
// used before that signature holds, and a manifest that offers an older version than the newest one
// this copy has accepted is refused, so a replayed old manifest cannot hold a user back.

// The manifest request's limits: 12 s without a byte or in all, at most 64 KiB.
inline constexpr qint64 kManifestMaxBytes = qint64{64} * 1024;
HttpLimits defaultManifestLimits();
// A signature file is a few hundred bytes.
inline constexpr qint64 kManifestSignatureMaxBytes = 4096;
QUrl manifestSignatureUrl(const QUrl& manifestUrl);

struct ManifestSource {
    HttpClient* client = nullptr;
    QUrl url;
    // The manifest's; its signature is fetched with the same times and a small cap.
    HttpLimits limits = defaultManifestLimits();
    QByteArray publicKey; // minisign's base64 key line
    // Holds the version the newest accepted manifest offers (see remoteVersion).
    QString acceptedFile;
};

// What a signed manifest's bytes are worth here: the bytes when the signature by publicKey holds,
// they decode as a manifest and it is not older than the one accepted last; that manifest's version
// is then recorded in acceptedFile. Nothing otherwise.
std::optional<QByteArray> acceptSignedManifest(QByteArrayView body, QByteArrayView signature,
                                               const QByteArray& publicKey, const QString& acceptedFile);

// Fetches the manifest, then its signature, and hands done the accepted manifest's bytes, or
// nothing for any failure (no reply, no or a foreign signature, a changed or older manifest). done
// runs on context's thread.
void fetchSignedManifest(const ManifestSource& source, QObject* context,
                         std::function<void(std::optional<QByteArray>)> done);

} // namespace tessal::update
