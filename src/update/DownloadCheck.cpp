/*
 * Decides which archive to fetch for a version and whether the fetched file may be used. Names
 * from the manifest and from the version text pass the same name rules before archiveName returns
 * them, so a result holds no path separator. checkDownload then judges the outcome, from the HTTP
 * result down to the first bytes of the saved file; it does not unpack the archive or verify its
 * contents.
 */
#include "update/DownloadCheck.h"

#include "base/Format.h"
#include "net/HttpResult.h"

#include <QFile>
#include <QFileInfo>

namespace tessal::update {

// Refuses ".." anywhere in the name, so "a..b" fails too, as does an empty name.
bool isPlainFileName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// The suffix match is case-sensitive: "a.zip" passes, "a.ZIP" does not.
bool isBareArchiveName(const QString& name) {
    return isPlainFileName(name) && name.endsWith(QLatin1String(".zip")) && name.size() > 4;
}

// When remote is the latest version, the beta zip wins if there is one, else the stable zip. A
// version that matches no channel also gets the beta zip. With no zip chosen, "1.2" gives
// "Tessal-1.2.zip".
std::optional<QString> archiveName(const std::optional<VersionManifest>& manifest, const QString& remote) {
    const auto zipOf = [](const std::optional<VersionManifest::Channel>& c) {
        return c ? c->zip : std::optional<QString>();
    };
    std::optional<QString> chosen;
    if (manifest && manifest->releases) {
        const VersionManifest::ReleaseMap& r = *manifest->releases;
        const bool isLatest = manifest->latest == remote;
        const bool isBeta = manifest->beta == remote;
        const bool isExperimental = manifest->experimental == remote;
        // First rule that gives a name: the beta archive for the beta or the latest version, the
        // stable one for the latest, the experimental one for the experimental, any beta archive.
        if (isLatest && !(r.beta && r.beta->zip)) chosen = zipOf(r.stable);
        if (!chosen && isExperimental && !((isBeta || isLatest) && zipOf(r.beta)))
            chosen = zipOf(r.experimental);
        if (!chosen) chosen = zipOf(r.beta);
    }
    if (!chosen) {
        if (!isPlainFileName(remote)) return std::nullopt;
        chosen = QStringLiteral("Tessal-") + remote + QStringLiteral(".zip");
    }
    if (!isBareArchiveName(*chosen)) return std::nullopt;
    return chosen;
}

// Units change at 1024 and 1048576: 1572864 bytes give "1.5 MB".
QString formatBytes(qint64 count) {
    const auto n = static_cast<double>(count);
    if (count < 1024) return QString::number(count) + QStringLiteral(" B");
    if (count < 1048576) return formatFixed(n / 1024, 0) + QStringLiteral(" KB");
    return formatFixed(n / 1048576, 1) + QStringLiteral(" MB");
}

std::optional<QString> checkDownload(const HttpResult& result, const QString& name, const QString& path,
                                     const QString& host) {
    if (!result.isResponse())
        return QStringLiteral("Could not download ") + name + QStringLiteral(": ") + result.error().text;
    const int status = result.response().status;
    // Only 200 counts as success; 204 and 206 fail as well.
    if (status != 200)
        return QStringLiteral("Server returned HTTP ") + QString::number(status) + QStringLiteral(" for ") +
               name + QStringLiteral(". Download manually from ") + host + QStringLiteral("/tessal.");
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("Download did not save ") + name + QLatin1Char('.');
    const qint64 size = info.size();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("Downloaded file is not a valid ZIP.");
    const QByteArray head = file.read(64);
    // Tested before the ZIP mark so that a web page saved under the archive's name gets its own
    // message.
    if (head.size() >= 2 && head.at(0) == '<')
        return QStringLiteral("Got HTML instead of App ZIP. File may be missing on the server.");
    if (head.size() >= 4 && head.startsWith("PK")) {
        // The limit is inclusive: 39999 bytes fail, 40000 pass.
        if (size >= kMinArchiveBytes) return std::nullopt;
        return QStringLiteral("Downloaded package is too small (") + QString::number(size) +
               QStringLiteral(" bytes).");
    }
    return QStringLiteral("Downloaded file is not a valid ZIP.");
}

} // namespace tessal::update
