#include "base/AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessal {

namespace {

// Bytes the test's full disk still takes; negative: no limit.
std::atomic<qint64> g_spaceLeft{-1};

// How much of a write of n bytes the disk takes, as a full disk would answer it.
qint64 allowedBytes(qint64 n) {
    qint64 left = g_spaceLeft.load();
    while (left >= 0) {
        const qint64 take = std::min(left, n);
        if (g_spaceLeft.compare_exchange_weak(left, left - take)) return take;
    }
    return n;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

constexpr int kTempNameTries = 100;

} // namespace

int writeFully(int fd, QByteArrayView bytes) {
    const char* p = bytes.data();
    auto left = static_cast<qint64>(bytes.size());
    while (left > 0) {
        const qint64 allowed = allowedBytes(left);
        if (allowed == 0) return ENOSPC;
        const ssize_t n = ::write(fd, p, static_cast<size_t>(allowed));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        p += n;
        left -= n;
    }
    return 0;
}

AtomicFile::AtomicFile(QString path) : m_path(std::move(path)) {}

AtomicFile::~AtomicFile() {
    cancel();
}

bool AtomicFile::fail(const QString& what, int error) {
    if (m_errorString.isEmpty()) m_errorString = what + QStringLiteral(": ") + errnoText(error);
    cancel();
    return false;
}

bool AtomicFile::open() {
    if (!m_errorString.isEmpty()) return false;
    if (m_fd >= 0) return true;
    // A name of our own beside the file, created exclusively, so the rename stays in one folder
    // and no one else's file is ever opened.
    for (int i = 0; i < kTempNameTries; ++i) {
        const QString candidate =
            m_path +
            QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QByteArray native = QFile::encodeName(candidate);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return fail(QStringLiteral("cannot create a file beside it"), errno);
        }
        m_fd = fd;
        m_tempPath = candidate;
        struct stat st {};
        if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(m_fd, st.st_mode & 07777);
        return true;
    }
    return fail(QStringLiteral("cannot create a file beside it"), EEXIST);
}

bool AtomicFile::write(QByteArrayView bytes) {
    if (!open()) return false;
    if (const int error = writeFully(m_fd, bytes)) return fail(QStringLiteral("cannot write"), error);
    return true;
}

bool AtomicFile::commit() {
    if (!open()) return false;
    if (::fsync(m_fd) != 0) return fail(QStringLiteral("cannot write"), errno);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR) return fail(QStringLiteral("cannot write"), errno);
    if (::rename(QFile::encodeName(m_tempPath).constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(QStringLiteral("cannot replace it"), errno);
    m_tempPath.clear();
    return true;
}

void AtomicFile::cancel() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    if (!m_tempPath.isEmpty()) ::unlink(QFile::encodeName(m_tempPath).constData());
    m_tempPath.clear();
}

bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* errorString) {
    AtomicFile file(path);
    if (file.write(bytes) && file.commit()) return true;
    if (errorString) *errorString = file.errorString();
    return false;
}

namespace testing {
void limitDiskSpace(std::optional<qint64> bytes) {
    g_spaceLeft.store(bytes ? std::max<qint64>(*bytes, 0) : -1);
}
} // namespace testing

} // namespace tessal
