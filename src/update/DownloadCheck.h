#pragma once

#include "update/VersionManifest.h"

#include <QString>

#include <optional>

namespace tessal {
class HttpResult;
}

namespace tessal::update {

// A name that may name a file in our own folder: no separators, no "..", not hidden, no control
// characters.
bool isPlainFileName(const QString& name);
// An archive name taken from the manifest: a plain file name ending in ".zip" with something before it.
bool isBareArchiveName(const QString& name);

// The archive of the remote version: the manifest's choice by the channel rules, else
// "Tessal-<remote>.zip". Nothing when the name would not be a bare archive name (a manifest or a
// version that names a path).
std::optional<QString> archiveName(const std::optional<VersionManifest>& manifest, const QString& remote);

// "1023 B", "1 KB", "1.5 MB".
QString formatBytes(qint64 count);

// The smallest archive that can hold the application.
inline constexpr qint64 kMinArchiveBytes = 40000;

// The checks of a finished download of `name` to `path`, in order; the first that fails gives the
// user's message. Reads the file's size from its attributes and at most its first 64 bytes.
std::optional<QString> checkDownload(const HttpResult& result, const QString& name, const QString& path,
                                     const QString& host);

} // namespace tessal::update
