#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace tessal::update {

// The version manifest the update host serves: one JSON object naming the newest build of each
// channel and, for the installer, each channel's archive. Strings are kept exactly as they stand.

// The checker's view: the versions only ("releases" is not read at all).
struct VersionInfo {
    QString latest;
    std::optional<QString> beta;
    std::optional<QString> experimental;
    bool operator==(const VersionInfo&) const = default;
};

// The installer's view, with the archive of each channel.
struct VersionManifest {
    struct Channel {
        std::optional<QString> zip; // a file name under the download base
        bool operator==(const Channel&) const = default;
    };
    struct ReleaseMap {
        std::optional<Channel> stable;
        std::optional<Channel> beta;
        std::optional<Channel> experimental;
        bool operator==(const ReleaseMap&) const = default;
    };
    QString latest;
    std::optional<QString> beta;
    std::optional<QString> experimental;
    std::optional<ReleaseMap> releases;
    bool operator==(const VersionManifest&) const = default;
};

// Decodes one view of a manifest, or nothing. Unknown keys are ignored and null counts as absent;
// anything else is nothing: bytes that are not valid UTF-8, text that is not one JSON object (a
// top-level array, trailing garbage), a missing "latest", or a known key of another JSON type.
std::optional<VersionInfo> decodeVersionInfo(QByteArrayView json);
std::optional<VersionManifest> decodeVersionManifest(QByteArrayView json);

// The version the checker offers: the beta when the manifest names one, else the latest.
QString remoteVersion(const VersionInfo& info);

} // namespace tessal::update
