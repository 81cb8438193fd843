#pragma once

// Things other than a regular file standing where the app keeps one of its files, for the tests of
// what the app does with them: a symbolic link to another of the user's files, a FIFO, a folder
// and a device node.

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tessal::test {

enum class OddFile { SymbolicLink, Fifo, Folder, Device };

// What stands at a path without following it: the S_IFMT bits, 0 when nothing does.
inline mode_t kindAt(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & S_IFMT;
}

// Puts `kind` at path. A link points at userFile (another of the user's files, which the app must
// leave alone). The device is a null device node where nodes can be made (root), and a link to
// /dev/null elsewhere. True when it is in place.
inline bool makeOddFile(OddFile kind, const QString& path, const QString& userFile) {
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case OddFile::SymbolicLink:
        return ::symlink(QFile::encodeName(userFile).constData(), native.constData()) == 0;
    case OddFile::Fifo:
        return ::mkfifo(native.constData(), 0600) == 0;
    case OddFile::Folder:
        return ::mkdir(native.constData(), 0700) == 0;
    case OddFile::Device:
        return ::mknod(native.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0 ||
               ::symlink("/dev/null", native.constData()) == 0;
    }
    return false;
}

// Runs fn on a thread of its own and waits for it at most `ms`: false when it is still running
// then (it blocked), in which case the thread is left to the end of the process.
inline bool finishesWithin(int ms, std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([fn = std::move(fn), done] {
        fn();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

} // namespace tessal::test

Q_DECLARE_METATYPE(tessal::test::OddFile)
