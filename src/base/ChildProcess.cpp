#include "base/ChildProcess.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tessal {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One file descriptor, closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd); // never retried: Linux frees the descriptor even on EINTR
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Keeps pipe ends off 0, 1 and 2 (possible when the app was started with them closed), so that
// the dup2 in the child always makes a fresh, inheritable copy.
bool moveAboveStdio(Fd& fd) {
    if (fd.get() > 2) return true;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    fd.reset(moved);
    return true;
}

bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    if (!moveAboveStdio(readEnd) || !moveAboveStdio(writeEnd)) return false;
    // Only our end is non-blocking; the child writes to a blocking pipe as it would anywhere.
    const int flags = ::fcntl(readEnd.get(), F_GETFL);
    return flags >= 0 && ::fcntl(readEnd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

enum class ReadState { Eof, WouldBlock, More };

// Reads what the pipe holds, up to a budget so that an endless writer cannot keep us from the
// deadline. sink == nullptr drops the bytes.
ReadState readSome(int fd, QByteArray* sink, qsizetype maxBytes, bool* truncated) {
    char buf[64 * 1024];
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (sink) {
                const qsizetype room = std::max<qsizetype>(0, maxBytes - sink->size());
                const qsizetype take = std::min<qsizetype>(room, n);
                sink->append(buf, take);
                if (take < n) *truncated = true;
            }
            continue;
        }
        if (n == 0) return ReadState::Eof;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadState::WouldBlock;
        return ReadState::Eof; // a broken pipe reads as its end
    }
    return ReadState::More;
}

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

// waitpid without blocking. True once the child is gone (reaped, or reaped elsewhere).
bool reapNoHang(pid_t pid, int* status, bool* haveStatus) {
    for (;;) {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid) {
            *haveStatus = true;
            return true;
        }
        if (r == 0) return false;
        if (errno == EINTR) continue;
        return true; // ECHILD: SIGCHLD is ignored and the kernel reaped it
    }
}

void reapBlocking(pid_t pid, int* status, bool* haveStatus) {
    for (;;) {
        const pid_t r = ::waitpid(pid, status, 0);
        if (r == pid) {
            *haveStatus = true;
            return;
        }
        if (r < 0 && errno == EINTR) continue;
        return;
    }
}

int pollTimeoutMs(SteadyClock::time_point deadline, int capMs) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, capMs));
}

} // namespace

ChildResult runChild(const QString& absolutePath, const QStringList& args, int timeoutMs,
                     qsizetype maxOutputBytes) {
    ChildResult result;
    if (!absolutePath.startsWith(QLatin1Char('/'))) return result;
    // An embedded NUL would silently cut an argument short in the child.
    if (absolutePath.contains(QChar(0))) return result;
    for (const QString& arg : args) {
        if (arg.contains(QChar(0))) return result;
    }

    const QByteArray path = QFile::encodeName(absolutePath);
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(args.size()) + 1);
    encoded.push_back(path);
    for (const QString& arg : args)
        encoded.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    argv.reserve(encoded.size() + 1);
    for (QByteArray& a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    Fd outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) return result;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (::posix_spawn_file_actions_init(&actions) != 0) return result;
    if (::posix_spawnattr_init(&attr) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return result;
    }
    bool setup = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 ::posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1) == 0 &&
                 ::posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors some library opened without close-on-exec stay out of the child.
    setup = setup && ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
#endif
    // A clean signal state (nothing blocked, nothing ignored), and a process group of its own so
    // that a time limit also ends whatever the child started.
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    setup = setup && ::posix_spawnattr_setsigmask(&attr, &noSignals) == 0 &&
            ::posix_spawnattr_setsigdefault(&attr, &allSignals) == 0 &&
            ::posix_spawnattr_setpgroup(&attr, 0) == 0 &&
            ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                  POSIX_SPAWN_SETPGROUP) == 0;

    pid_t pid = -1;
    const int spawnError =
        setup ? ::posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), environ) : -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    if (spawnError != 0) return result; // glibc reports a failed exec here and reaps the child itself
    result.started = true;
    outWrite.reset();
    errWrite.reset();

    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    Fd pidFd(openPidFd(pid));
    int status = 0;
    bool haveStatus = false;
    bool exited = false;
    auto readPipe = [&](Fd& fd, bool keep) {
        if (!fd.valid()) return ReadState::Eof;
        const ReadState state =
            readSome(fd.get(), keep ? &result.out : nullptr, maxOutputBytes, &result.outTruncated);
        if (state == ReadState::Eof) fd.reset();
        return state;
    };

    for (;;) {
        // Without a pidfd nothing wakes us when the child exits with its pipes still held open
        // (by something it left running), so look every few milliseconds.
        if (!pidFd.valid() || (!outRead.valid() && !errRead.valid()))
            exited = exited || reapNoHang(pid, &status, &haveStatus);
        if (exited) break;
        if (SteadyClock::now() >= deadline) {
            if (reapNoHang(pid, &status, &haveStatus)) {
                exited = true;
                break;
            }
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            reapBlocking(pid, &status, &haveStatus);
            result.timedOut = true;
            readPipe(outRead, true);
            break;
        }

        pollfd fds[3];
        nfds_t n = 0;
        int outIndex = -1, errIndex = -1, pidIndex = -1;
        if (outRead.valid()) {
            outIndex = int(n);
            fds[n++] = {outRead.get(), POLLIN, 0};
        }
        if (errRead.valid()) {
            errIndex = int(n);
            fds[n++] = {errRead.get(), POLLIN, 0};
        }
        if (pidFd.valid()) {
            pidIndex = int(n);
            fds[n++] = {pidFd.get(), POLLIN, 0};
        }
        const int ready = ::poll(fds, n, pollTimeoutMs(deadline, pidFd.valid() ? 60'000 : 20));
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // poll itself failed: nothing left to wait with but the child's exit.
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            reapBlocking(pid, &status, &haveStatus);
            result.timedOut = true;
            break;
        }
        if (outIndex >= 0 && fds[outIndex].revents) readPipe(outRead, true);
        if (errIndex >= 0 && fds[errIndex].revents) readPipe(errRead, false);
        if (pidIndex >= 0 && fds[pidIndex].revents) exited = reapNoHang(pid, &status, &haveStatus);
    }

    if (exited) {
        // Everything the child wrote before it exited is in the pipes now; take it without waiting
        // for ends that something it left behind may still hold.
        while (outRead.valid() && readPipe(outRead, true) == ReadState::More &&
               SteadyClock::now() < deadline) {
        }
        while (errRead.valid() && readPipe(errRead, false) == ReadState::More &&
               SteadyClock::now() < deadline) {
        }
    }

    if (haveStatus) {
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.termSignal = WTERMSIG(status);
        }
    }
    return result;
}

} // namespace tessal
