#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tessal::update {

// Unpacking a downloaded update archive. An update archive is a ZIP file holding exactly one
// folder, "Tessal.app", and nothing beside it; inside it only folders and regular files with plain
// names. Anything else (a link, a special file, a name that climbs out or starts at the root, a
// second bundle, too many entries or bytes, a path too long or too deep) fails the whole extraction
// before a byte is written.

inline constexpr auto kAppBundleName = "Tessal.app";

// Generous for a Qt application bundle (its libraries, plugins and translations).
inline constexpr qint64 kMaxArchiveEntries = 20000;
inline constexpr qint64 kMaxExtractedBytes = qint64(1) << 30; // 1 GiB
// An entry's path, "Tessal.app/" included: a bundle's deepest (a Qt plugin, some 70 bytes and 6
// folders down) many times over, and far below what the file system takes under a temporary folder.
inline constexpr qint64 kMaxEntryPathBytes = 1024;
inline constexpr qint64 kMaxEntryDepth = 32;

struct ExtractLimits {
    qint64 maxEntries = kMaxArchiveEntries;
    qint64 maxBytes = kMaxExtractedBytes;
    qint64 maxPathBytes = kMaxEntryPathBytes;
    qint64 maxDepth = kMaxEntryDepth; // path components
};

// Unpacks the archive into intoFolder: an empty folder private to this user (mode 0700), created
// when it does not exist. Owners are not restored; modes are masked to at most 0755 for folders and
// files with an execute bit and 0644 for the others (never setuid, setgid or sticky). Returns
// nothing on success, or what went wrong as a text that reads after "Could not extract <name>: ";
// after a failure intoFolder is empty again (whatever the archive held).
//
// The extraction works relative to intoFolder: the process's working directory is that folder
// while it runs (extractions are serialised), and is restored afterwards.
std::optional<QString> extractArchive(const QString& archivePath, const QString& intoFolder);
std::optional<QString> extractArchive(const QString& archivePath, const QString& intoFolder,
                                      const ExtractLimits& limits);

// The absolute path of the one "Tessal.app" in folder: it must be the folder's only entry and a
// real folder (not a link to one). Nothing otherwise.
std::optional<QString> findAppBundle(const QString& folder);

// Shared with the bundle's file list: a path relative to the bundle's parent or to the bundle,
// made of printable ASCII without backslashes, components separated by single "/", none of them
// empty, "." or "..". A trailing "/" is not part of a safe path.
bool isSafeBundlePath(QByteArrayView path);

// A name from outside as the user may read it in a message: unprintable bytes as "?", at most 80
// characters.
QString displayName(QByteArrayView name);
// The same between double quotes.
QString quotedName(QByteArrayView name);

// An owned file descriptor (-1 for none), closed with its owner.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace tessal::update
