/*
 * Works out from the executable's path whether this copy sits in a bundle it may replace, and
 * words the advice for a copy that may not; a failed test returns the default InstallPlace, with
 * selfUpdating false and both paths empty.
 */
#include "update/InstallPlace.h"

#include "update/BundleSwap.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace tessal::update {

InstallPlace InstallPlace::of(const QString& executablePath, const QString& markerName) {
    InstallPlace place;
    const QFileInfo exe(executablePath);
    QDir bin = exe.absoluteDir();
    QDir bundle = bin;
    if (!bundle.cdUp()) return place;
    const QFileInfo info(bundle.absolutePath());
    // For /opt/Tessal.app/bin/tessalvorn the bundle is /opt/Tessal.app. A symbolic link is
    // refused, since a rename at that path would move the link and not the folder.
    if (info.fileName() != QLatin1String("Tessal.app") || info.isSymLink() || !info.isDir()) return place;
    const QFileInfo marker(bundle.filePath(markerName));
    if (!marker.isFile() || marker.isSymLink()) return place;
    const QString parent = QFileInfo(info.absolutePath()).absoluteFilePath();
    // The swap renames inside the parent folder; the bundle must be the user's own.
    if (::access(QFile::encodeName(parent).constData(), W_OK | X_OK) != 0) return place;
    if (info.ownerId() != ::getuid()) return place;
    place.selfUpdating = true;
    place.bundlePath = info.absoluteFilePath();
    place.previousPath = parent + QLatin1Char('/') + QLatin1String(kPreviousBundleName);
    return place;
}

QString manualUpdateSentence(const QString& host) {
    return QStringLiteral("This copy of Tessal does not update itself: download the new build from ") + host +
           QStringLiteral("/tessal-vorn/ or update it with your package manager.");
}

} // namespace tessal::update
