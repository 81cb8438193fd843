/*
 * Installs a new bundle by copying it beside the old one and then renaming it into place.
 * stageBeside runs first, because a rename works only within one file system and its copy lands in
 * the target's parent folder; swapIn then takes the staged path. Both report failure as a message
 * for the user, and removeTree clears what is half made or in the way.
 */
#include "update/BundleSwap.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessal::update {
namespace {

const QString kStageFailed = QStringLiteral("Could not stage the update package.");
const QString kSwapFailed =
    QStringLiteral("Could not put the new Tessal in place; the installed copy was kept.");

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Copies one regular file with its permission bits (no setuid, setgid or sticky).
bool copyFile(const QString& from, const QString& to, mode_t mode) {
    QFile in(from);
    QFile out(to);
    // NewOnly makes the open fail when the file exists, so a copy never overwrites one.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) return false;
    }
    // read() returns an empty chunk both at the end and on an error, so the error state tells a
    // full copy from a cut one.
    if (in.error() != QFileDevice::NoError || !out.flush()) return false;
    // Set on the open file after writing, so the umask has no say and a read-only mode cannot
    // block the copy; 04755 becomes 0755.
    return ::fchmod(out.handle(), mode & 0777) == 0;
}

} // namespace

void removeTree(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, hence the separate link test.
    if (!info.exists() && !info.isSymLink()) return;
    if (info.isSymLink() || !info.isDir()) {
        QFile::remove(path);
        return;
    }
    // QDir::removeRecursively does not follow symbolic links into other folders.
    QDir(path).removeRecursively();
}

Staged stageBeside(const QString& source, const QString& target) {
    Staged staged;
    const QString parent = QFileInfo(target).absolutePath();
    QDir().mkpath(parent);
    QByteArray pattern = native(parent + QStringLiteral("/.Tessal.app.incoming-XXXXXX"));
    // mkdtemp writes the name it chose over the XXXXXX, so the path is read back from pattern.
    if (!::mkdtemp(pattern.data())) {
        staged.error = kStageFailed;
        return staged;
    }
    staged.path = QFile::decodeName(pattern);
    const QDir from(source);
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    bool ok = true;
    while (ok && it.hasNext()) {
        const QString path = it.next();
        const QString rel = from.relativeFilePath(path);
        const QString to = staged.path + QLatin1Char('/') + rel;
        struct stat st {};
        // Links, devices and pipes are never part of a bundle: only folders and regular files pass.
        ok = ::lstat(native(path).constData(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
        // The walk gives a folder before its contents, so the parent is already there. 0700 keeps
        // a folder writable while it is filled, even when its source is 0555.
        if (ok)
            ok = S_ISDIR(st.st_mode) ? ::mkdir(native(to).constData(), 0700) == 0
                                     : copyFile(path, to, st.st_mode);
    }
    // Folders get their modes once their contents are in.
    QDirIterator dirs(staged.path, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (ok && dirs.hasNext()) {
        const QString to = dirs.next();
        struct stat st {};
        const QString fromPath = source + QLatin1Char('/') + QDir(staged.path).relativeFilePath(to);
        if (::lstat(native(fromPath).constData(), &st) == 0)
            ::chmod(native(to).constData(), st.st_mode & 0777);
    }
    if (ok) ::chmod(native(staged.path).constData(), 0755);
    // A failure leaves no partial copy, and path is empty whenever error is set.
    if (!ok) {
        removeTree(staged.path);
        staged.path.clear();
        staged.error = kStageFailed;
    }
    return staged;
}

std::optional<QString> swapIn(const QString& staged, const QString& target, const QString& previous,
                              const SwapOptions& options) {
    // rename cannot replace a folder that has contents, so a leftover must go first.
    removeTree(previous);
    if (options.allowExchange) {
        if (::renameat2(AT_FDCWD, native(staged).constData(), AT_FDCWD, native(target).constData(),
                        RENAME_EXCHANGE) == 0) {
            // The old bundle now sits at the staged path; move it aside for the new copy to remove.
            if (::rename(native(staged).constData(), native(previous).constData()) != 0) removeTree(staged);
            return std::nullopt;
        }
        // These codes stand for an exchange that is not supported or, with ENOENT, for a target
        // that may not exist yet; plain renames can still work. Any other error, such as EACCES,
        // ends here with target untouched.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != ENOENT) return kSwapFailed;
    }
    const bool hadTarget = QFileInfo::exists(target);
    if (hadTarget && ::rename(native(target).constData(), native(previous).constData()) != 0)
        return kSwapFailed;
    const bool middleOk = !options.betweenRenames || options.betweenRenames();
    if (middleOk && ::rename(native(staged).constData(), native(target).constData()) == 0)
        return std::nullopt;
    // Put the old bundle back.
    if (hadTarget) ::rename(native(previous).constData(), native(target).constData());
    return kSwapFailed;
}

} // namespace tessal::update
