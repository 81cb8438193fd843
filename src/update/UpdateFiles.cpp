/*
 * Keeps the updater's two text files: a log that grows by one line per call, and a result file
 * replaced whole. Both writers make the parent folder first. The log writer drops its failures,
 * while the result writer logs a warning and returns false. The log is written with plain POSIX
 * calls, where append mode puts the bytes of a write at the end the file has at that moment.
 */
#include "update/UpdateFiles.h"

#include "base/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tessal::update {
namespace {

Q_LOGGING_CATEGORY(lcUpdateFiles, "tessalvorn.update")

void makeFolderOf(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    // A folder that exists already keeps its permissions.
    if (QFileInfo::exists(folder)) return;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

QString updateLogLine(const QString& message, const QDateTime& utc) {
    QString text = message;
    // One event, one line.
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return QLatin1Char('[') + utc.toUTC().toString(Qt::ISODate) + QStringLiteral("] ") + text +
           QLatin1Char('\n');
}

void appendUpdateLog(const QString& path, const QString& message, const QDateTime& utc) {
    makeFolderOf(path);
    const QByteArray line = updateLogLine(message, utc).toUtf8();
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, static_cast<size_t>(line.size() - done));
        // Interrupted before a byte went out: the same rest is tried again. A short write moves
        // done forward, so the next turn sends what remains.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
}

bool writeUpdateResult(const QString& path, const QString& status, const QString& message) {
    makeFolderOf(path);
    // Written once per attempt, so each failure (a full disk) is said once; the old file stays.
    QString error;
    if (writeFileAtomically(path, (status + QLatin1Char('|') + message + QLatin1Char('\n')).toUtf8(), &error))
        return true;
    qCWarning(lcUpdateFiles).noquote()
        << QStringLiteral("Cannot write the update result file %1: %2.").arg(path, error);
    return false;
}

} // namespace tessal::update
