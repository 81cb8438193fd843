#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tessal {

// Writes all of bytes to fd, going on after short writes and interruptions. 0, or the errno of the
// write that failed (ENOSPC on a full disk). Every write of the app's own files goes through here.
int writeFully(int fd, QByteArrayView bytes);

// Replaces a file as a whole. The bytes go into a new temporary file beside it; every write is
// checked, the data is flushed to the disk, and only then is the temporary renamed over the file,
// so a failure at any step (a full disk included) leaves the old file exactly as it was and takes
// the temporary away. The path's last component is never followed: a symbolic link there is
// replaced by the new file, its target is not written. An existing file's permissions are kept; a
// new file gets 0666 less the umask.
class AtomicFile {
public:
    explicit AtomicFile(QString path);
    ~AtomicFile(); // cancels what was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    QString path() const { return m_path; }

    // Each step returns false once anything has failed; errorString() then says what.
    bool open();
    bool write(QByteArrayView bytes);
    bool commit();
    void cancel();

    QString errorString() const { return m_errorString; }

private:
    bool fail(const QString& what, int error);

    const QString m_path;
    QString m_tempPath;
    int m_fd = -1;
    QString m_errorString;
};

// The whole of bytes as the file at path, through an AtomicFile. On failure *errorString (when
// given) says why and the old file is untouched.
bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* errorString = nullptr);

namespace testing {
// Stands for a disk that fills up: from now on writeFully() puts at most `bytes` more bytes on the
// disk in all, then fails with ENOSPC, as a full file system does. nullopt lifts the limit.
void limitDiskSpace(std::optional<qint64> bytes);

// The limit for as long as it lives.
class ScopedDiskSpace {
public:
    explicit ScopedDiskSpace(qint64 bytes) { limitDiskSpace(bytes); }
    ~ScopedDiskSpace() { limitDiskSpace(std::nullopt); }
    ScopedDiskSpace(const ScopedDiskSpace&) = delete;
    ScopedDiskSpace& operator=(const ScopedDiskSpace&) = delete;
};
} // namespace testing

} // namespace tessal
