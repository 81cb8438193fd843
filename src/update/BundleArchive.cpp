/*
 * Unpacks an update ZIP by reading it twice from start to end. extractArchive first runs
 * readEntries without a writer, so headers are judged by EntryRules before the target folder is
 * created or opened. Then openTargetFolder yields a descriptor and unpack runs readEntries again,
 * this time with a libarchive disk writer. Each pass builds its own EntryRules, so counters and
 * seen names start from nothing both times. Errors travel upwards as an optional text, where
 * nullopt means success. When the second pass fails, the folder is emptied through the descriptor
 * taken earlier, not through its path.
 */
#include "update/BundleArchive.h"

#include "update/BundleSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace tessal::update {

// The loop runs one step past the last byte, so the end closes a component just as "/" does. For
// "a/b" it checks "a" at i = 1 and "b" at i = 3. "/a" yields an empty component at i = 0 and "a/"
// one at i = 2, so both are refused.
bool isSafeBundlePath(QByteArrayView path) {
    if (path.isEmpty()) return false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size()) {
            // Unsigned, so that bytes from 0x80 up compare as greater than 0x7e and not as
            // negative numbers.
            const auto c = static_cast<unsigned char>(path[i]);
            if (c < 0x20 || c > 0x7e || c == '\\') return false;
            if (c != '/') continue;
        }
        const QByteArrayView part = path.sliced(start, i - start);
        if (part.isEmpty() || part == ".." || part == ".") return false;
        start = i + 1;
    }
    return true;
}

QString displayName(QByteArrayView name) {
    constexpr qsizetype kMaxShown = 80;
    QString shown;
    for (const char ch : name.first(qMin(name.size(), kMaxShown))) {
        const auto c = static_cast<unsigned char>(ch);
        shown += (c >= 0x20 && c <= 0x7e) ? QLatin1Char(char(c)) : QLatin1Char('?');
    }
    if (name.size() > kMaxShown) shown += QStringLiteral("…");
    return shown;
}

QString quotedName(QByteArrayView name) {
    return QLatin1Char('"') + displayName(name) + QLatin1Char('"');
}

UniqueFd::~UniqueFd() {
    if (m_fd >= 0) ::close(m_fd);
}

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using DiskWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// libarchive returns null when it has recorded no error. Its messages can quote entry names, so
// they are made printable and shortened like a name.
QString libarchiveText(archive* a) {
    const char* text = archive_error_string(a);
    return text ? displayName(text) : QStringLiteral("unknown error");
}

// What the two passes check of every entry, before anything of it is written.
class EntryRules {
public:
    explicit EntryRules(const ExtractLimits& limits) : m_limits(limits) {}

    // The entry's safe name (without a trailing "/"), or the reason it is refused.
    std::optional<QString> check(archive_entry* entry, QByteArray* safeName) {
        // Counted before any other check, folders included: with maxEntries 3 the fourth header is
        // refused, whatever it is.
        if (++m_entries > m_limits.maxEntries)
            return QStringLiteral("the archive holds more than %1 entries.").arg(m_limits.maxEntries);
        const char* raw = archive_entry_pathname(entry);
        // A null name turns into an empty one, which isSafeBundlePath refuses below.
        QByteArray name = raw ? QByteArray(raw) : QByteArray();
        const QByteArray shownName = name;
        const bool isFolder = archive_entry_filetype(entry) == AE_IFDIR;
        // ZIP marks a folder by a trailing "/". Just one is cut, and for folders alone:
        // "Tessal.app//" or a regular file called "x/" still ends in a slash and is refused.
        if (isFolder && name.endsWith('/')) name.chop(1);
        if (!isSafeBundlePath(name))
            return QStringLiteral("the archive holds an entry with an unsafe name, %1.")
                .arg(quotedName(shownName));
        // The name passed the check above, so no part is empty and the number of parts is the
        // depth: "Tessal.app/bin/x" counts as 3.
        const QList<QByteArray> parts = name.split('/');
        if (name.size() > m_limits.maxPathBytes || parts.size() > m_limits.maxDepth)
            return QStringLiteral("the archive holds an entry whose path is too long or too deep, %1.")
                .arg(quotedName(name));
        if (parts.first() != kAppBundleName)
            return QStringLiteral("the archive holds %1 outside %2.")
                .arg(quotedName(name), QLatin1String(kAppBundleName));
        // Starts at 1 because part 0 is the bundle itself. Case is ignored here, unlike in the
        // test above, so "Tessal.app/lib/TESSAL.APP" is refused too.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts[i].compare(kAppBundleName, Qt::CaseInsensitive) == 0)
                return QStringLiteral("the archive holds a second %1, %2.")
                    .arg(QLatin1String(kAppBundleName), quotedName(name));
        }
        // libarchive keeps a hard link's target apart from the file type, so such an entry can
        // look like a regular file to the type tests below.
        if (archive_entry_hardlink(entry))
            return QStringLiteral("the archive holds a hard link, %1, which an update may not contain.")
                .arg(quotedName(name));
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFLNK || archive_entry_symlink(entry))
            return QStringLiteral("the archive holds a symbolic link, %1, which an update may not contain.")
                .arg(quotedName(name));
        if (type != AE_IFDIR && type != AE_IFREG)
            return QStringLiteral("the archive holds a special file, %1, which an update may not contain.")
                .arg(quotedName(name));
        if (parts.size() == 1 && type != AE_IFDIR)
            return QStringLiteral("%1 is not a folder in the archive.").arg(QLatin1String(kAppBundleName));
        // Names are compared without the folder's slash, so a folder "Tessal.app/bin/" and a file
        // "Tessal.app/bin" count as the same entry.
        if (m_seen.contains(name)) return QStringLiteral("the archive holds %1 twice.").arg(quotedName(name));
        m_seen.insert(name);
        // A ZIP header may leave the size open; such an entry is bounded only by addWritten while
        // its data is copied.
        if (archive_entry_size_is_set(entry)) {
            const qint64 size = archive_entry_size(entry);
            // Subtracting from the limit avoids an overflow that adding a huge declared size could
            // cause. With a limit of 100 and 70 already declared, 30 still fits and 31 does not.
            if (size < 0 || size > m_limits.maxBytes - m_declaredBytes) return tooLarge();
            m_declaredBytes += size;
        }
        *safeName = name;
        return std::nullopt;
    }

    // Counts bytes as they are written: the declared sizes may lie.
    bool addWritten(qint64 bytes) {
        if (bytes < 0 || bytes > m_limits.maxBytes - m_writtenBytes) return false;
        m_writtenBytes += bytes;
        return true;
    }

    // check() refuses whatever lies outside the bundle, so after a pass without errors one counted
    // entry is enough to know the bundle was there.
    bool sawEntries() const { return m_entries > 0; }

    QString tooLarge() const {
        return QStringLiteral("the archive unpacks to more than %1 MiB.")
            .arg(m_limits.maxBytes / (qint64(1024) * 1024));
    }

private:
    ExtractLimits m_limits;
    qint64 m_entries = 0;
    // Declared and written bytes are separate totals, each held to maxBytes by itself. In the pass
    // without a writer the written total stays 0.
    qint64 m_declaredBytes = 0;
    qint64 m_writtenBytes = 0;
    QSet<QByteArray> m_seen;
};

// Only the ZIP format is enabled, so libarchive recognises no other kind of archive. The handle is
// stored in reader before opening, which lets a failure still read its error text and leaves the
// freeing to the caller's pointer.
std::optional<QString> openZip(const QString& archivePath, ReadArchive* reader) {
    reader->reset(archive_read_new());
    if (!*reader) return QStringLiteral("out of memory.");
    archive_read_support_format_zip(reader->get());
    if (archive_read_open_filename(reader->get(), QFile::encodeName(archivePath).constData(),
                                   size_t(64) * 1024) != ARCHIVE_OK)
        return QStringLiteral("the file is not a readable ZIP archive (%1).")
            .arg(libarchiveText(reader->get()));
    return std::nullopt;
}

// Drops setuid, setgid, sticky and the write bits of group and others, then adds the owner's bits
// needed to fill or replace the entry. A folder 0500 becomes 0700, a program 04775 becomes 0755, a
// plain file 0664 becomes 0644 and one with no bits at all 0600.
mode_t maskedMode(archive_entry* entry) {
    const mode_t perm = archive_entry_perm(entry) & 0777;
    if (archive_entry_filetype(entry) == AE_IFDIR) return (perm & 0755) | 0700;
    if (perm & 0111) return (perm & 0755) | 0600;
    return (perm & 0644) | 0600;
}

std::optional<QString> copyData(archive* reader, archive* writer, EntryRules& rules) {
    // The end of the file as written so far, the mark against which growth is measured.
    qint64 extent = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK)
            return QStringLiteral("the archive is damaged (%1).").arg(libarchiveText(reader));
        // These bounds keep the sum below within 64 bits: at most 2^62 + 2^30.
        if (offset < 0 || offset > (qint64(1) << 62) || size > (size_t(1) << 30))
            return QStringLiteral("the archive is damaged.");
        // A block past the end so far grows the file by the gap too (a hole still counts).
        const qint64 end = offset + qint64(size);
        // Ten bytes at offset 0 count as 10; ten more at offset 100 move the end to 110 and count
        // as 100. A block inside the current extent adds nothing. The limit is tested before the
        // block is written.
        if (end > extent) {
            if (!rules.addWritten(end - extent)) return rules.tooLarge();
            extent = end;
        }
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            return QStringLiteral("a file could not be written (%1).").arg(libarchiveText(writer));
    }
    return std::nullopt;
}

// Writes one checked entry with its masked mode, under the target folder: the checked relative
// name is put after the folder's own path (symbolic links resolved), so nothing depends on the
// process's working directory.
std::optional<QString> writeEntry(archive* reader, archive* writer, archive_entry* entry,
                                  const QByteArray& name, EntryRules& rules, const QByteArray& folder) {
    const QByteArray target = folder + '/' + name;
    archive_entry_set_pathname(entry, target.constData());
    archive_entry_set_perm(entry, maskedMode(entry));
    if (archive_write_header(writer, entry) != ARCHIVE_OK)
        return QStringLiteral("%1 could not be written (%2).").arg(quotedName(name), libarchiveText(writer));
    if (archive_entry_filetype(entry) == AE_IFREG) {
        if (auto error = copyData(reader, writer, rules)) return error;
    }
    if (archive_write_finish_entry(writer) != ARCHIVE_OK)
        return QStringLiteral("%1 could not be written (%2).").arg(quotedName(name), libarchiveText(writer));
    return std::nullopt;
}

// One pass over the archive: every header checked and, with a writer, each entry written. The first
// pass has none, so a refused entry fails the extraction before a byte is written; the second reads
// the file anew and checks everything again.
std::optional<QString> readEntries(const QString& archivePath, const ExtractLimits& limits, archive* writer,
                                   const QByteArray& folder = {}) {
    ReadArchive reader(nullptr, archive_read_free);
    if (auto error = openZip(archivePath, &reader)) return error;
    EntryRules rules(limits);
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    // Without a writer the loop goes from header to header and libarchive skips the data between,
    // so damage inside an entry's data may show only in the second pass.
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        QByteArray name;
        if (auto error = rules.check(entry, &name)) return error;
        if (writer) {
            if (auto error = writeEntry(reader.get(), writer, entry, name, rules, folder)) return error;
        }
    }
    // Only a proper end of archive passes. A mere libarchive warning also ends the loop and is
    // treated as damage.
    if (status != ARCHIVE_EOF)
        return QStringLiteral("the archive is damaged (%1).").arg(libarchiveText(reader.get()));
    if (!rules.sawEntries())
        return QStringLiteral("the archive holds no %1.").arg(QLatin1String(kAppBundleName));
    return std::nullopt;
}

std::optional<QString> unpack(const QString& archivePath, const ExtractLimits& limits,
                              const QByteArray& folder) {
    DiskWriter writer(archive_write_disk_new(), archive_write_free);
    if (!writer) return QStringLiteral("out of memory.");
    // PERM applies the masked modes regardless of the umask, and NO_OVERWRITE leaves existing
    // files alone. Ownership is not requested, so the files belong to the running user.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE);
    // No absolute-path refusal here: every name was checked to be relative, and the writer gets
    // it under the folder's absolute path.
    if (auto error = readEntries(archivePath, limits, writer.get(), folder)) return error;
    // libarchive puts off the modes and times of folders until closing, so errors can still appear
    // here. The smart pointer would close the writer too, but would discard the result.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return QStringLiteral("the unpacked files could not be finished (%1).")
            .arg(libarchiveText(writer.get()));
    return std::nullopt;
}

// The target folder, created when missing; it must be a real folder of this user's, private and
// empty. Its descriptor, or the reason it cannot be used.
std::optional<QString> openTargetFolder(const QString& folder, int* fd) {
    const QByteArray path = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    if (!QFileInfo::exists(folder)) {
        // Neither call's result is looked at, because the open below fails if the folder is still
        // missing.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(path.constData(), 0700);
    }
    *fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // The descriptor may already be stored in *fd when this or a later check fails, so the caller
    // has to close it even after an error.
    if (*fd < 0 || ::fstat(*fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("the folder to unpack into cannot be used.");
    // No bit for group or others may be set: 0700 passes, 0750 does not.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return QStringLiteral("the folder to unpack into is not private to this user.");
    // Hidden and System make dot files, broken links and special files count as contents.
    if (!QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return QStringLiteral("the folder to unpack into is not empty.");
    return std::nullopt;
}

} // namespace

std::optional<QString> extractArchive(const QString& archivePath, const QString& intoFolder) {
    return extractArchive(archivePath, intoFolder, ExtractLimits{});
}

std::optional<QString> extractArchive(const QString& archivePath, const QString& intoFolder,
                                      const ExtractLimits& limits) {
    if (auto error = readEntries(archivePath, limits, nullptr)) return error;
    int rawFd = -1;
    auto error = openTargetFolder(intoFolder, &rawFd);
    // Takes the descriptor before the error is looked at, so every return from here on closes it;
    // -1 is ignored.
    const UniqueFd folderFd(rawFd);
    if (error) return error;
    // With SECURE_SYMLINKS the writer refuses to go through a link anywhere in a path, so a link
    // among the parent folders must be resolved beforehand.
    const QString canonical = QFileInfo(intoFolder).canonicalFilePath();
    if (canonical.isEmpty()) return QStringLiteral("the folder to unpack into cannot be used.");
    error = unpack(archivePath, limits, QFile::encodeName(canonical));
    // Reached only after openTargetFolder found the folder empty, so what gets deleted here did
    // not exist before the extraction.
    if (error) emptyFolderAt(folderFd.get());
    return error;
}

// The whole listing is compared with a list of one name, so a hidden file beside the bundle is
// enough to get nothing.
std::optional<QString> findAppBundle(const QString& folder) {
    const QDir dir(folder);
    if (dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) !=
        QStringList{QLatin1String(kAppBundleName)})
        return std::nullopt;
    const QString bundle = QFileInfo(dir.absoluteFilePath(QLatin1String(kAppBundleName))).absoluteFilePath();
    struct stat st {};
    // lstat looks at the entry itself; a link to a folder would pass a test that follows links.
    if (::lstat(QFile::encodeName(bundle).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return bundle;
}

} // namespace tessal::update
