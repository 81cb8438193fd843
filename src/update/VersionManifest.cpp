/*
 * Turns the manifest's JSON into a short view with the version strings or a full one that adds the
 * releases. Both decoders share the same parsing and version rules, and a known key of the wrong
 * type rejects the document instead of being skipped. Only the full decoder looks at "releases",
 * so a malformed one still leaves the short view usable.
 */
#include "update/VersionManifest.h"

#include "net/Utf8.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace tessal::update {
namespace {

// A known key: absent or null gives {} in *out; a string gives it; another type fails.
bool optionalString(const QJsonObject& o, QLatin1String key, std::optional<QString>* out) {
    const QJsonValue v = o.value(key);
    // *out is left untouched, so callers pass an optional that is still empty.
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return false;
    *out = v.toString();
    return true;
}

std::optional<QJsonObject> jsonObject(QByteArrayView json) {
    // Invalid UTF-8 is refused here, before the JSON parser sees the bytes.
    if (!decodeUtf8Strict(json)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// Fits any view with latest, beta and experimental members. Only "latest" is required, and an
// empty string passes.
template <typename View> std::optional<View> versions(const QJsonObject& o) {
    View view;
    const QJsonValue latest = o.value(QLatin1String("latest"));
    if (!latest.isString()) return std::nullopt;
    view.latest = latest.toString();
    if (!optionalString(o, QLatin1String("beta"), &view.beta)) return std::nullopt;
    if (!optionalString(o, QLatin1String("experimental"), &view.experimental)) return std::nullopt;
    return view;
}

// A channel of "releases": absent or null gives {}; an object with an optional "zip" string.
bool channel(const QJsonObject& releases, QLatin1String key, std::optional<VersionManifest::Channel>* out) {
    const QJsonValue v = releases.value(key);
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isObject()) return false;
    // An object without "zip" still yields a channel, one with no archive name, unlike an absent
    // key.
    VersionManifest::Channel c;
    if (!optionalString(v.toObject(), QLatin1String("zip"), &c.zip)) return false;
    *out = c;
    return true;
}

} // namespace

std::optional<VersionInfo> decodeVersionInfo(QByteArrayView json) {
    const auto o = jsonObject(json);
    if (!o) return std::nullopt;
    return versions<VersionInfo>(*o);
}

std::optional<VersionManifest> decodeVersionManifest(QByteArrayView json) {
    const auto o = jsonObject(json);
    if (!o) return std::nullopt;
    auto manifest = versions<VersionManifest>(*o);
    if (!manifest) return std::nullopt;
    const QJsonValue releases = o->value(QLatin1String("releases"));
    if (releases.isUndefined() || releases.isNull()) return manifest;
    if (!releases.isObject()) return std::nullopt;
    const QJsonObject r = releases.toObject();
    VersionManifest::ReleaseMap map;
    if (!channel(r, QLatin1String("stable"), &map.stable) || !channel(r, QLatin1String("beta"), &map.beta) ||
        !channel(r, QLatin1String("experimental"), &map.experimental))
        return std::nullopt;
    // Stored only once all three channels have decoded.
    manifest->releases = map;
    return manifest;
}

QString remoteVersion(const VersionInfo& info) {
    // A beta wins whenever present, even if latest is higher; experimental is not considered.
    return info.beta.value_or(info.latest);
}

} // namespace tessal::update
