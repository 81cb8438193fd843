/*
 * Reads short files in one go and opens regular files without being caught by what else may stand
 * at a path. The QString reader sizes a byte array and hands it to the descriptor loop of the
 * other overload. RegularFile::open returns an object in either case: it holds a descriptor, or
 * the errno and file kind that errorString later turns into words. The descriptor has one owner at
 * a time, and moving hands it over.
 */
#include "base/SmallFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessal {

std::optional<std::size_t> readSmallFile(const char* path, std::span<char> buffer, int extraOpenFlags) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | extraOpenFlags);
    if (fd < 0) return std::nullopt;
    std::size_t total = 0;
    bool failed = false;
    // One read may return less than asked, so reading goes on until end of file or a full buffer.
    // A 10-byte file and a 4-byte buffer give 4, the same as a file of exactly 4 bytes.
    while (total < buffer.size()) {
        const ssize_t r = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (r < 0) {
            if (errno == EINTR) continue;
            failed = true; // EACCES, EISDIR, EIO, ...
            break;
        }
        if (r == 0) break;
        total += static_cast<std::size_t>(r);
    }
    ::close(fd);
    // Bytes read before an error are not reported, so a partial read never passes for a short
    // file.
    if (failed) return std::nullopt;
    return total;
}

std::optional<QByteArray> readSmallFile(const QString& path, qsizetype maxBytes) {
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    const auto n = readSmallFile(QFile::encodeName(path).constData(),
                                 std::span<char>(bytes.data(), static_cast<std::size_t>(bytes.size())));
    if (!n) return std::nullopt;
    bytes.truncate(static_cast<qsizetype>(*n));
    return bytes;
}

RegularFile RegularFile::open(const QString& path, int flags, mode_t mode) {
    RegularFile file;
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(native.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        file.m_error = errno;
        // O_NOFOLLOW answers a link with ELOOP; say what is there rather than the system's text.
        struct stat st {};
        // ENXIO comes from a FIFO opened for writing with no reader, EISDIR from a folder opened
        // for writing. This lstat only words the refusal; m_error was saved first because lstat
        // may change errno.
        if ((file.m_error == ELOOP || file.m_error == EISDIR || file.m_error == ENXIO) &&
            ::lstat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            file.m_kind = st.st_mode & S_IFMT;
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.m_error = errno;
        ::close(fd);
        return file;
    }
    // A folder opened read-only gets this far, since that open succeeds.
    if (!S_ISREG(st.st_mode)) {
        file.m_error = EINVAL;
        file.m_kind = st.st_mode & S_IFMT;
        ::close(fd);
        return file;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    file.m_fd = fd;
    return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error), m_kind(other.m_kind) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this check, a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_kind = other.m_kind;
    }
    return *this;
}

RegularFile::~RegularFile() {
    close();
}

void RegularFile::close() {
    if (m_fd >= 0) ::close(m_fd);
    // Resetting to -1 makes a second close, or the destructor after it, harmless.
    m_fd = -1;
}

QString RegularFile::errorString() const {
    switch (m_kind) {
    case 0:
    case S_IFREG:
        break;
    case S_IFLNK:
        return QStringLiteral("it is a symbolic link");
    case S_IFDIR:
        return QStringLiteral("it is a folder, not a regular file");
    case S_IFIFO:
        return QStringLiteral("it is a FIFO, not a regular file");
    case S_IFSOCK:
        return QStringLiteral("it is a socket, not a regular file");
    case S_IFCHR:
    case S_IFBLK:
        return QStringLiteral("it is a device, not a regular file");
    default:
        return QStringLiteral("it is not a regular file");
    }
    return m_error ? QString::fromLocal8Bit(std::strerror(m_error)) : QString();
}

} // namespace tessal
