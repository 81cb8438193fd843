/*
 * Reads a file with plain POSIX calls into memory the caller bounds: the QString form allocates
 * that bound, lets the descriptor form fill it and trims the array to the count it returns.
 */
#include "base/SmallFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tessal {

std::optional<std::size_t> readSmallFile(const char* path, std::span<char> buffer, int extraOpenFlags) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | extraOpenFlags);
    if (fd < 0) return std::nullopt;
    std::size_t total = 0;
    bool failed = false;
    while (total < buffer.size()) {
        const ssize_t r = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (r < 0) {
            // A signal cut in before any byte arrived, so the same position is tried again.
            if (errno == EINTR) continue;
            failed = true; // EACCES, EISDIR, EIO, ...
            break;
        }
        // Short reads are normal, so only zero bytes means the end.
        if (r == 0) break;
        total += static_cast<std::size_t>(r);
    }
    ::close(fd);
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

} // namespace tessal
