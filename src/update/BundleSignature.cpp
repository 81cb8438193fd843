/*
 * Checks that an unpacked update bundle matches a signed file list and carries the expected
 * version. verifyBundle() opens the bundle folder once, reads signature and list through that
 * descriptor, verifies the list with verifyMinisign(), parses it and has BundleWalk compare the
 * tree with it. The order matters: the list is parsed only once its signature holds, and the
 * version is judged only from bytes whose hash matched. The result is nothing on success or a full
 * sentence for the user. readBundleVersion() stands apart and checks no signature.
 */
#include "update/BundleSignature.h"

#include "update/BundleArchive.h"
#include "update/VersionCompare.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSet>

#include <sodium.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#ifndef TESSAL_UPDATE_PUBLIC_KEY
#error "TESSAL_UPDATE_PUBLIC_KEY is set by the build"
#endif

namespace tessal::update {

// Returned as text, undecoded. verifyBundle() reports a key that decodePublicKey() cannot read.
QByteArray buildPublicKey() {
    return QByteArrayLiteral(TESSAL_UPDATE_PUBLIC_KEY);
}

namespace {

constexpr qsizetype kKeyIdBytes = 8;
constexpr qint64 kMaxSignatureBytes = qint64(16) * 1024;
constexpr qint64 kMaxVersionBytes = 4096;

// Malformed text gives an empty array, the same as empty text. Callers need no separate error
// path, because their exact length checks refuse it.
QByteArray decodeBase64(QByteArrayView text) {
    auto decoded =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// "Ed" + key id + Ed25519 public key.
struct PublicKey {
    QByteArray keyId;
    QByteArray key;
};

// Accepts the bare key line or a whole key file with its comment line. A second key line is
// refused, so it is never unclear which key applies.
std::optional<PublicKey> decodePublicKey(QByteArrayView text) {
    QByteArray line;
    for (const QByteArray& candidate : text.toByteArray().split('\n')) {
        const QByteArray trimmed = candidate.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith("untrusted comment:")) continue;
        if (!line.isEmpty()) return std::nullopt;
        line = trimmed;
    }
    const QByteArray bytes = decodeBase64(line);
    // 2 + 8 + 32 = 42 bytes: the algorithm tag, the key id and the key. When no key line was
    // found, bytes is empty and fails here.
    if (bytes.size() != 2 + kKeyIdBytes + qsizetype(crypto_sign_PUBLICKEYBYTES) || !bytes.startsWith("Ed"))
        return std::nullopt;
    return PublicKey{bytes.mid(2, kKeyIdBytes), bytes.mid(2 + kKeyIdBytes)};
}

bool verifyDetached(QByteArrayView signature, QByteArrayView message, const QByteArray& key) {
    // The length has to be tested first: libsodium takes no signature length and reads 64 bytes in
    // any case.
    return signature.size() == qsizetype(crypto_sign_BYTES) &&
           crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

// A regular file (never through a link) in the folder of dirFd, whole, when at most maxBytes.
std::optional<QByteArray> readSmallFile(int dirFd, const char* name, qint64 maxBytes) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The name may have come to mean something else since fstatat(), so the opened file is
    // examined again. O_NONBLOCK keeps the open from hanging if a FIFO has taken its place.
    const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes)
        return std::nullopt;
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd.get(), data.data() + done, size_t(data.size() - done));
        // An early end of file is a failure as well: the file shrank after its size was taken, and
        // the rest of the buffer is uninitialised.
        if (n <= 0) return std::nullopt;
        done += n;
    }
    return data;
}

// what must come without a closing full stop, since the sentence goes on after it.
QString failure(const QString& what) {
    return what + QStringLiteral("; nothing was installed.");
}

// Walks the bundle against its list: every entry found must be listed the same, and is ticked off.
class BundleWalk {
public:
    // Stores pointers into entries, so that list must outlive the walk and stay unmodified.
    explicit BundleWalk(const QList<BundleFileEntry>& entries) {
        for (const auto& entry : entries)
            m_listed.insert(entry.path, &entry);
    }

    std::optional<QString> walk(int folderFd, const QByteArray& prefix) {
        // fdopendir() takes over the descriptor it is given and closedir() closes it. The
        // duplicate leaves folderFd open for the caller and for the openat() calls in visit().
        const int listFd = ::dup(folderFd);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0) ::close(listFd);
            return changed(prefix);
        }
        std::optional<QString> error;
        while (!error) {
            // readdir() returns null both at the end and on an error; only errno tells them apart.
            // It is cleared on each turn because visit() may have changed it.
            errno = 0;
            const dirent* found = ::readdir(dir);
            if (!found) {
                if (errno != 0) error = changed(prefix);
                break;
            }
            const QByteArray name(found->d_name);
            if (name == "." || name == "..") continue;
            // The list cannot name itself or its signature, and parseBundleFileList() refuses
            // both. The exception holds only at the top: the same names in a subfolder must be
            // listed.
            if (prefix.isEmpty() && (name == kBundleFileList || name == kBundleSignature)) continue;
            error = visit(folderFd, name, prefix.isEmpty() ? name : prefix + '/' + name);
        }
        ::closedir(dir);
        return error;
    }

    // A listed entry that the walk did not meet.
    std::optional<QByteArray> missing() const {
        for (auto it = m_listed.cbegin(); it != m_listed.cend(); ++it) {
            if (!m_met.contains(it.key())) return it.key();
        }
        return std::nullopt;
    }

    QByteArray versionText() const { return m_versionText; }

private:
    std::optional<QString> visit(int folderFd, const QByteArray& name, const QByteArray& path) {
        // A path that is not listed yields null. As this is tested before anything is opened, the
        // recursion enters listed folders only.
        const BundleFileEntry* entry = m_listed.value(path);
        if (!entry)
            return failure(
                QStringLiteral("The downloaded update holds %1, which its signed file list does not name")
                    .arg(quotedName(path)));
        m_met.insert(path);
        // Looked at before it is opened: a special file is never opened at all.
        struct stat st {};
        // All mode bits are compared, including setuid, setgid and sticky. Listed modes end at
        // 0777, so a file with 04755 never matches.
        if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) || entry->folder != S_ISDIR(st.st_mode) ||
            int(st.st_mode & 07777) != entry->mode)
            return changed(path);
        const int flags = entry->folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
        const UniqueFd fd(::openat(folderFd, name.constData(), flags | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        // Device, inode and mode must be those seen before the open, otherwise the entry was
        // exchanged in between.
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino ||
            opened.st_dev != st.st_dev || opened.st_mode != st.st_mode)
            return changed(path);
        // Folder and file contents are both read through the descriptor just checked, not by
        // looking the path up again.
        if (entry->folder) return walk(fd.get(), path);
        return checkContents(fd.get(), path, *entry);
    }

    std::optional<QString> checkContents(int fd, const QByteArray& path, const BundleFileEntry& entry) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The version text is collected from the same bytes that are hashed, so it cannot differ
        // from what the list vouches for.
        const bool keep = path == kBundleVersionFile;
        std::array<char, size_t(64) * 1024> buffer{};
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0) return changed(path);
            if (n == 0) break;
            hash.addData(QByteArrayView(buffer.data(), n));
            // Stops adding once the text is past the limit, but the block that crosses it is kept
            // whole. A 5000-byte file is stored as 5000 bytes, and verifyBundle() sees the excess
            // and refuses it.
            if (keep && m_versionText.size() <= kMaxVersionBytes) m_versionText.append(buffer.data(), n);
        }
        // toHex() writes lower case, which is why the list parser accepts only a to f in lower
        // case.
        if (hash.result().toHex() != entry.sha256) return changed(path);
        return std::nullopt;
    }

    static QString changed(const QByteArray& path) {
        return failure(QStringLiteral("The downloaded update's %1 differs from its signed file list")
                           .arg(path.isEmpty() ? QStringLiteral("folder") : quotedName(path)));
    }

    QHash<QByteArray, const BundleFileEntry*> m_listed;
    QSet<QByteArray> m_met;
    QByteArray m_versionText;
};

bool isListedFile(const QList<BundleFileEntry>& entries, QByteArrayView path, bool executable) {
    for (const auto& entry : entries) {
        // The first match decides; the parser allows no path twice. With executable set, the
        // owner's execute bit is needed: 0755 passes, 0644 does not.
        if (entry.path == path) return !entry.folder && (!executable || (entry.mode & 0100));
    }
    return false;
}

QString sanitizedVersion(const QByteArray& text) {
    return displayName(text.trimmed());
}

} // namespace

std::optional<QList<BundleFileEntry>> parseBundleFileList(QByteArrayView text) {
    // The final newline is required, so a list cut off in its last line is refused.
    if (text.size() > kMaxBundleFileListBytes || !text.endsWith('\n')) return std::nullopt;
    const QList<QByteArray> lines = text.chopped(1).toByteArray().split('\n');
    if (lines.first() != kBundleFileListHeader) return std::nullopt;
    QList<BundleFileEntry> entries;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // "<kind> <mode> <hash or -> <path>": the path is the rest of the line.
        if (line.size() < 10 || line[1] != ' ' || line[6] != ' ') return std::nullopt;
        BundleFileEntry entry;
        if (line[0] != 'd' && line[0] != 'f') return std::nullopt;
        entry.folder = line[0] == 'd';
        const QByteArray mode = line.mid(2, 4);
        for (const char c : mode) {
            if (c < '0' || c > '7') return std::nullopt;
        }
        entry.mode = mode.toInt(nullptr, 8);
        // Four octal digits reach 07777, so "4755" gets this far and is refused here.
        if (entry.mode > 0777) return std::nullopt;
        const qsizetype hashEnd = line.indexOf(' ', 7);
        if (hashEnd < 0) return std::nullopt;
        const QByteArray hash = line.mid(7, hashEnd - 7);
        if (entry.folder) {
            if (hash != "-") return std::nullopt;
        } else {
            if (hash.size() != 64) return std::nullopt;
            for (const char c : hash) {
                if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
            }
            entry.sha256 = hash;
        }
        // Everything after the hash belongs to the path, so names with spaces work.
        entry.path = line.mid(hashEnd + 1);
        if (!isSafeBundlePath(entry.path) || entry.path == kBundleFileList || entry.path == kBundleSignature)
            return std::nullopt;
        // Strictly ascending order also rules out duplicates: "a" after "a" fails just like "a"
        // after "b".
        if (!entries.isEmpty() && !(entries.last().path < entry.path)) return std::nullopt;
        entries.append(entry);
    }
    return entries;
}

bool verifyMinisign(QByteArrayView message, QByteArrayView signatureFile, QByteArrayView publicKey) {
    // Returns 1 when the library is already initialised, so repeated calls are fine and only a
    // negative value is a failure.
    if (sodium_init() < 0) return false;
    const auto key = decodePublicKey(publicKey);
    if (!key || signatureFile.size() > kMaxSignatureBytes) return false;
    QList<QByteArray> lines = signatureFile.toByteArray().split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    // A file that ends in a newline splits into five parts, the last one empty; this brings it
    // back to the four that are required.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    static constexpr QByteArrayView kTrustedPrefix = "trusted comment: ";
    // The order is untrusted comment, signature, trusted comment, global signature. No signature
    // covers the first line, so nothing may be decided from its text.
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment:") ||
        !lines[2].startsWith(kTrustedPrefix))
        return false;
    const QByteArray signature = decodeBase64(lines[1]);
    const QByteArray globalSignature = decodeBase64(lines[3]);
    if (signature.size() != 2 + kKeyIdBytes + qsizetype(crypto_sign_BYTES)) return false;
    // The views here and below point into signature, which must not change while they are in use.
    const QByteArrayView algorithm = QByteArrayView(signature).first(2);
    if (QByteArrayView(signature).sliced(2, kKeyIdBytes) != key->keyId) return false;
    const QByteArrayView detached = QByteArrayView(signature).sliced(2 + kKeyIdBytes);
    // The tags differ only in case: "ED" signs a hash of the message, "Ed" the message itself.
    if (algorithm == "ED") {
        // The prehashed form signs the message's BLAKE2b-512.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(),
                           reinterpret_cast<const unsigned char*>(message.data()),
                           static_cast<unsigned long long>(message.size()), nullptr, 0);
        if (!verifyDetached(detached, QByteArrayView(digest.data(), qsizetype(digest.size())), key->key))
            return false;
    } else if (algorithm == "Ed") {
        if (!verifyDetached(detached, message, key->key)) return false;
    } else {
        return false;
    }
    // The global signature covers the signature and the trusted comment.
    const QByteArray covered = detached.toByteArray() + lines[2].mid(kTrustedPrefix.size());
    return verifyDetached(globalSignature, covered, key->key);
}

std::optional<QString> verifyBundle(const QString& bundlePath, const QByteArray& minisignPublicKey,
                                    const QString& acceptedVersion, const QString& runningVersion) {
    const QString notBundle = failure(QStringLiteral("The downloaded update is not a Tessal bundle"));
    const QString badSignature = failure(QStringLiteral("The downloaded update's signature is not valid"));
    // Tested on its own so that a bad key in the build is not reported as a bad signature on the
    // download.
    if (!decodePublicKey(minisignPublicKey))
        return failure(QStringLiteral("This build's update key is not valid, so no update can be trusted"));
    // All later access goes through this descriptor, so the checks stay with one folder even if
    // the path is renamed meanwhile.
    const UniqueFd bundle(
        ::open(QFile::encodeName(bundlePath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (bundle.get() < 0) return notBundle;

    const auto signature = readSmallFile(bundle.get(), kBundleSignature, kMaxSignatureBytes);
    if (!signature) return failure(QStringLiteral("The downloaded update carries no signature"));
    const auto listText = readSmallFile(bundle.get(), kBundleFileList, kMaxBundleFileListBytes);
    if (!listText || !verifyMinisign(*listText, *signature, minisignPublicKey)) return badSignature;
    const auto entries = parseBundleFileList(*listText);
    if (!entries) return failure(QStringLiteral("The downloaded update's file list is not valid"));
    // The signature shows who made the list, not that it describes an app. These three files must
    // be listed, and the walk then proves that they exist as listed.
    if (!isListedFile(*entries, kBundleMarker, false) || !isListedFile(*entries, kBundleVersionFile, false) ||
        !isListedFile(*entries, kBundleExecutable, true))
        return notBundle;

    BundleWalk walk(*entries);
    // The walk finds extra and altered entries; missing() is needed for those that are listed but
    // absent.
    if (auto error = walk.walk(bundle.get(), QByteArray())) return error;
    if (const auto absent = walk.missing())
        return failure(QStringLiteral("The downloaded update lacks %1, which its signed file list names")
                           .arg(quotedName(*absent)));

    const auto version = QString::fromUtf8(walk.versionText()).trimmed();
    if (version.isEmpty() || walk.versionText().size() > kMaxVersionBytes)
        return failure(QStringLiteral("The downloaded update does not say which version it is"));
    // Compared as text, so "1.2" and "1.2.0" count as different.
    if (version != acceptedVersion)
        return failure(QStringLiteral("The downloaded update is version %1, not the accepted %2")
                           .arg(sanitizedVersion(walk.versionText()), acceptedVersion));
    // Matching the accepted version does not show that it is an upgrade, so it is compared with
    // the running one too.
    if (!isNewer(version, runningVersion))
        return failure(QStringLiteral("The downloaded update, version %1, is not newer than the running %2")
                           .arg(version, runningVersion));
    return std::nullopt;
}

// Gives an empty string for every failure, so a missing bundle, a missing file and one over 4096
// bytes look alike. The text is only what the file claims; verifyBundle() is the one that checks
// it.
QString readBundleVersion(const QString& bundlePath) {
    const UniqueFd bundle(
        ::open(QFile::encodeName(bundlePath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (bundle.get() < 0) return {};
    const auto text = readSmallFile(bundle.get(), kBundleVersionFile, kMaxVersionBytes);
    return text ? QString::fromUtf8(*text).trimmed() : QString();
}

} // namespace tessal::update
