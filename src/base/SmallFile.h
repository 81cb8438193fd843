#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <span>

namespace tessal {

// Reads a small file (a sysfs attribute, a /proc entry, a uevent) into buffer: opened with
// O_CLOEXEC plus extraOpenFlags, read until its end or until the buffer is full, closed. The
// number of bytes read (buffer.size() when the file may hold more), or nullopt when it cannot be
// opened or read.
std::optional<std::size_t> readSmallFile(const char* path, std::span<char> buffer, int extraOpenFlags = 0);

// The same into a byte array of at most maxBytes bytes.
std::optional<QByteArray> readSmallFile(const QString& path, qsizetype maxBytes);

} // namespace tessal
