#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>

#include <sys/types.h>

namespace tessal {

// Reads a small file (a sysfs attribute, a /proc entry, a uevent) into buffer: opened with
// O_CLOEXEC plus extraOpenFlags, read until its end or until the buffer is full, closed. The
// number of bytes read (buffer.size() when the file may hold more), or nullopt when it cannot be
// opened or read.
std::optional<std::size_t> readSmallFile(const char* path, std::span<char> buffer, int extraOpenFlags = 0);

// The same into a byte array of at most maxBytes bytes.
std::optional<QByteArray> readSmallFile(const QString& path, qsizetype maxBytes);

// A descriptor of a file we own (settings, logs), opened so that whatever stands at the path
// cannot make the caller block or write elsewhere: a symbolic link as the last component is not
// followed, a FIFO does not block the open, and anything but a regular file is refused, judged on
// the opened descriptor. Closed when it goes.
class RegularFile {
public:
    // flags: the access mode with O_APPEND, O_CREAT or O_TRUNC as needed; O_NOFOLLOW, O_NONBLOCK
    // and O_CLOEXEC are added (the descriptor is blocking again once it is known to be a file).
    static RegularFile open(const QString& path, int flags, mode_t mode = 0666);

    RegularFile() = default;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    // Nothing at the path (and O_CREAT not given).
    bool missing() const { return m_error == ENOENT && m_kind == 0; }
    // Refused for what stands at the path (a link, a FIFO, a folder, a device), not for access.
    bool wrongKind() const { return m_kind != 0; }
    // Why it is not open, in words for a log line: "it is a symbolic link", "it is a FIFO, not a
    // regular file", or the system's text ("Permission denied", "No such file or directory").
    QString errorString() const;
    void close();

private:
    int m_fd = -1;
    int m_error = 0;
    mode_t m_kind = 0; // S_IFMT bits of a file that was refused for its kind
};

} // namespace tessal
