/*
 * Replaces the installed bundle folder with a new one and repairs a replacement that was cut
 * short. stageBeside copies the new bundle into a fresh folder in the target's parent, so that
 * swapIn can finish the job by renaming alone. swapIn exchanges both folders in one step where the
 * system supports it, and otherwise moves the target to previous and the staged copy to the
 * target. A process that dies between those two renames leaves no Tessal.app, and
 * recoverInterruptedSwap then renames the previous copy back. Deleting goes through removeTree and
 * emptyFolderAt, which remove links without following them.
 */
#include "update/BundleSwap.h"

#include "update/UpdateFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tessal::update {
namespace {

const QString kStageFailed = QStringLiteral("Could not stage the update package.");
const QString kSwapFailed =
    QStringLiteral("Could not put the new Tessal in place; the installed copy was kept.");
const QString kSwapInterrupted = QStringLiteral(
    "The update was interrupted before the new Tessal was in place; the installed copy was put back.");

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Copies one regular file with its permission bits (no setuid, setgid or sticky).
bool copyFile(const QString& from, const QString& to, mode_t mode) {
    QFile in(from);
    QFile out(to);
    // NewOnly makes the open fail if something already exists at the destination.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) return false;
    }
    // An empty read means either the end or an error, and only error() tells them apart. The flush
    // brings out write errors that QFile's buffer would still hide.
    if (in.error() != QFileDevice::NoError || !out.flush()) return false;
    // Set on the open file after writing, so the umask has no say and a mode such as 0444 does not
    // get in the way of the copy.
    return ::fchmod(out.handle(), mode & 0777) == 0;
}

// Fails if the name is a link or not a folder, so an entry replaced by a link after it was listed
// is not followed. The caller owns the descriptor.
int openFolderAt(int parentFd, const char* name) {
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// One folder of the walk: its listing (closed while far above the deepest level, to bound the
// descriptors in use), its name in its parent, its identity, and the names in it that could not
// be removed (never tried twice).
struct Level {
    // Null while the level is closed; reopenParent fills it again on the way back up.
    DIR* dir = nullptr;
    QByteArray name;
    dev_t dev = 0;
    ino_t ino = 0;
    // A reopened listing starts from the beginning and shows these names again. Without this
    // record the walk would retry them after each reopening and might not end.
    std::vector<QByteArray> failed;
    bool hasFailed(const QByteArray& entry) const {
        return std::find(failed.begin(), failed.end(), entry) != failed.end();
    }
};
constexpr std::size_t kMaxOpenLevels = 64;

// Closed levels reopen from the level below through "..", which must still be the same folder.
bool reopenParent(Level& parent, DIR* child) {
    // If the child was moved elsewhere during the walk, its ".." is a different folder. Comparing
    // device and inode catches that before anything is deleted there.
    const int fd = openFolderAt(::dirfd(child), "..");
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    parent.dir = ::fdopendir(fd);
    // fdopendir takes over the descriptor only when it succeeds.
    if (!parent.dir) ::close(fd);
    return parent.dir != nullptr;
}

bool isFolderEntry(int folderFd, const dirent* entry) {
    // Some file systems do not report a type, and then the entry itself is examined. A link to a
    // folder counts as no folder either way, so the link is unlinked and its target left alone.
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// A bundle folder of this user's (not a link) that holds the marker file.
bool isOwnBundle(const QString& path, const QString& markerName) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return ::lstat(native(path + QLatin1Char('/') + markerName).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// rename() that never replaces what is at to (an empty folder there would be replaced otherwise).
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    // These codes say that the flag is not supported. Any other one, such as EEXIST, is a real
    // answer and is passed on.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0) {
        // Gives callers the same errno that the flagged rename would have set.
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

} // namespace

// Walks depth first with its own stack, so a very deep tree cannot exhaust the call stack. Each
// turn reads one entry of the deepest level: a file is unlinked, a folder becomes a new level, and
// a finished listing is popped and its folder removed from the parent. What cannot be removed is
// skipped and the walk goes on, with false as the result. The folder itself stays.
bool emptyFolderAt(int folderFd) {
    // closedir closes the descriptor it was given, so the walk uses a duplicate and the caller's
    // own stays open.
    const int top = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    DIR* topDir = top < 0 || ::fstat(top, &st) != 0 ? nullptr : ::fdopendir(top);
    if (!topDir) {
        if (top >= 0) ::close(top);
        return false;
    }
    ::rewinddir(topDir); // the duplicate shares the original's position
    std::vector<Level> stack;
    stack.push_back({topDir, {}, st.st_dev, st.st_ino, {}});
    bool clean = true;
    const auto closeAll = [&stack] {
        for (Level& level : stack)
            if (level.dir) ::closedir(level.dir);
        stack.clear();
    };
    while (!stack.empty()) {
        // Valid only until the stack grows or shrinks, hence taken anew on every turn.
        Level& current = stack.back();
        const dirent* entry = ::readdir(current.dir);
        if (!entry) {
            // Kept past the pop: its open listing is the way back to a closed parent, and its name
            // is what gets removed there.
            Level done = std::move(stack.back());
            stack.pop_back();
            if (stack.empty()) {
                ::closedir(done.dir);
                break;
            }
            Level& parent = stack.back();
            if (!parent.dir && !reopenParent(parent, done.dir)) {
                ::closedir(done.dir);
                closeAll();
                return false;
            }
            ::closedir(done.dir);
            // Fails if something inside could not be removed, so one stubborn file marks each
            // folder above it as failed too.
            if (::unlinkat(::dirfd(parent.dir), done.name.constData(), AT_REMOVEDIR) != 0) {
                parent.failed.push_back(done.name);
                clean = false;
            }
            continue;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || current.hasFailed(name)) continue;
        const int fd = ::dirfd(current.dir);
        if (!isFolderEntry(fd, entry)) {
            if (::unlinkat(fd, name.constData(), 0) != 0) {
                current.failed.push_back(name);
                clean = false;
            }
            continue;
        }
        const int childFd = openFolderAt(fd, name.constData());
        struct stat childSt {};
        DIR* child = childFd < 0 || ::fstat(childFd, &childSt) != 0 ? nullptr : ::fdopendir(childFd);
        if (!child) {
            if (childFd >= 0) ::close(childFd);
            // Not a folder by now, or one that cannot be listed: removed if it can be as it is.
            if (::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0 &&
                ::unlinkat(fd, name.constData(), 0) != 0) {
                current.failed.push_back(name);
                clean = false;
            }
            continue;
        }
        // With 64 levels on the stack, level 0 is closed before the 65th is added; with 65 it is
        // level 1. At most 64 listings thus stay open, however deep the tree is.
        if (stack.size() >= kMaxOpenLevels) {
            Level& far = stack[stack.size() - kMaxOpenLevels];
            if (far.dir) ::closedir(far.dir);
            far.dir = nullptr;
        }
        stack.push_back({child, name, childSt.st_dev, childSt.st_ino, {}});
    }
    return clean;
}

bool removeTree(const QString& path) {
    const QByteArray nativePath = native(path);
    struct stat st {};
    // A path that does not exist counts as removed.
    if (::lstat(nativePath.constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(nativePath.constData()) == 0;
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that may not be listed can still be removed if it is empty.
    if (fd < 0) return ::rmdir(nativePath.constData()) == 0;
    // The result is not needed: the rmdir below succeeds only on an empty folder.
    emptyFolderAt(fd);
    ::close(fd);
    return ::rmdir(nativePath.constData()) == 0;
}

// Returns the path under which the program can be found afterwards. It differs from executablePath
// only when the program ran from the previous copy, which has just been renamed.
QString recoverInterruptedSwap(const QString& executablePath, const QString& markerName,
                               const QString& resultFile) {
    const QFileInfo exe(executablePath);
    QDir bundle = exe.absoluteDir();
    // From the program's folder, such as bin, up to the bundle folder.
    if (!bundle.cdUp()) return executablePath;
    const QString bundleName = QFileInfo(bundle.absolutePath()).fileName();
    const bool fromPrevious = bundleName == QLatin1String(kPreviousBundleName);
    if (bundleName != QLatin1String("Tessal.app") && !fromPrevious &&
        !bundleName.startsWith(QLatin1String(kIncomingBundlePrefix)))
        return executablePath;
    const QString parent = QFileInfo(bundle.absolutePath()).absolutePath();
    const QString target = parent + QStringLiteral("/Tessal.app");
    struct stat st {};
    // Goes on only if the target is certainly absent. Any other lstat error proves nothing, so
    // everything is left as it is.
    if (::lstat(native(target).constData(), &st) == 0 || errno != ENOENT) return executablePath;
    const QString previous = parent + QLatin1Char('/') + QLatin1String(kPreviousBundleName);
    if (!isOwnBundle(previous, markerName)) return executablePath;
    // The old copy is the one known to have run here: it goes back, and the update counts as not done.
    if (renameNoReplace(native(previous), native(target)) != 0) return executablePath;
    writeUpdateResult(resultFile, QStringLiteral("fail"), kSwapInterrupted);
    if (!fromPrevious) return executablePath;
    // The bundle's old path still serves to work out the relative part: "bin/tessalvorn" inside
    // the previous copy becomes "bin/tessalvorn" under Tessal.app.
    return target + QLatin1Char('/') + bundle.relativeFilePath(exe.absoluteFilePath());
}

Staged stageBeside(const QString& source, const QString& target) {
    Staged staged;
    const QString parent = QFileInfo(target).absolutePath();
    QDir().mkpath(parent);
    QByteArray pattern =
        native(parent + QLatin1Char('/') + QLatin1String(kIncomingBundlePrefix) + QStringLiteral("XXXXXX"));
    // Creates the folder with mode 0700 and writes its final name over the X's in the buffer,
    // which is read back below.
    if (!::mkdtemp(pattern.data())) {
        staged.error = kStageFailed;
        return staged;
    }
    staged.path = QFile::decodeName(pattern);
    const QDir from(source);
    // The iterator returns a folder before its contents, so each destination folder exists when
    // its files arrive. It does not descend into links.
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
        // Folders start at 0700 because one with a mode like 0555 could not take its own contents.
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
    // mkdtemp left the top folder closed to other users, who must be able to enter an installed
    // bundle.
    if (ok) ::chmod(native(staged.path).constData(), 0755);
    if (!ok) {
        removeTree(staged.path);
        staged.path.clear();
        staged.error = kStageFailed;
    }
    return staged;
}

std::optional<QString> swapIn(const QString& staged, const QString& target, const QString& previous,
                              const SwapOptions& options) {
    // Without a beforeStep callback every step goes ahead; a callback that returns false stops the
    // swap at that step.
    const auto step = [&options](SwapStep s) { return !options.beforeStep || options.beforeStep(s); };
    if (!step(SwapStep::removePrevious)) return kSwapFailed;
    // A folder cannot be renamed onto one that still has contents, so the old previous copy goes
    // first.
    removeTree(previous);
    if (options.allowExchange) {
        if (!step(SwapStep::exchange)) return kSwapFailed;
        // Both names change in a single step, so there is no moment without a Tessal.app.
        if (::renameat2(AT_FDCWD, native(staged).constData(), AT_FDCWD, native(target).constData(),
                        RENAME_EXCHANGE) == 0) {
            // The old bundle now sits at the staged path; move it aside for the new copy to remove.
            if (::rename(native(staged).constData(), native(previous).constData()) != 0) removeTree(staged);
            // The new bundle is in place even if the old one could not be moved aside. The staged
            // path names the old copy by now, so removeTree does not touch the new one.
            return std::nullopt;
        }
        // An exchange needs both paths, so ENOENT covers a target that does not exist yet; the
        // others mean no support. Those cases continue with plain renames, while any other error
        // ends here with nothing exchanged.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != ENOENT) return kSwapFailed;
    }
    const bool hadTarget = QFileInfo::exists(target);
    if (hadTarget && (!step(SwapStep::moveAside) ||
                      ::rename(native(target).constData(), native(previous).constData()) != 0))
        return kSwapFailed;
    // From here until the next rename there is no Tessal.app: nothing else happens in between.
    if (step(SwapStep::moveIn) && ::rename(native(staged).constData(), native(target).constData()) == 0)
        return std::nullopt;
    // Does not replace anything that has appeared at the target in the meantime.
    if (hadTarget && step(SwapStep::putBack)) renameNoReplace(native(previous), native(target));
    return kSwapFailed;
}

} // namespace tessal::update
