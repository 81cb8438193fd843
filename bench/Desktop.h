#pragma once

// What the desktop benchmarks share: the unprivileged user the apps run as, process CPU clocks,
// free X displays, waits and the stopping of children.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <ctime>
#include <functional>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace bench {

// The CPU time of a whole process (every thread it has run, in nanoseconds), in seconds: its CPU
// clock, encoded as the kernel takes a process clock of the scheduler's kind.
inline std::optional<double> cpuSeconds(qint64 pid) {
    const auto clock = static_cast<clockid_t>((~static_cast<quint32>(pid) << 3) | 2U);
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0) return std::nullopt;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Who the app runs as: this user, or, when the bench runs as root, the unprivileged bench user.
struct RunAs {
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;

    // program and arguments as this user would start them.
    void apply(QProcess& p, const QString& program, const QStringList& args = {}) const {
        if (!drop) {
            p.setProgram(program);
            p.setArguments(args);
            return;
        }
        p.setProgram(QStringLiteral("/usr/bin/setpriv"));
        p.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(uid),
                                   QStringLiteral("--regid=%1").arg(gid), QStringLiteral("--clear-groups"),
                                   QStringLiteral("--")}
                       << program << args);
    }
    // Hands the folder and everything in it to the user.
    bool own(const QString& folder) const {
        if (!drop) return true;
        if (::lchown(QFile::encodeName(folder).constData(), uid, gid) != 0) return false;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            if (::lchown(QFile::encodeName(it.next()).constData(), uid, gid) != 0) return false;
        return true;
    }
};

// Nothing when the user cannot be made.
inline std::optional<RunAs> benchUser() {
    RunAs r;
    if (::geteuid() != 0) return r;
    constexpr const char* kName = "tessalbench";
    if (!::getpwnam(kName)) {
        QProcess add;
        add.start(QStringLiteral("/usr/sbin/useradd"),
                  {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                   QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                   QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(kName)});
        if (!add.waitForFinished(20000) || add.exitCode() != 0) return std::nullopt;
    }
    const passwd* pw = ::getpwnam(kName);
    if (!pw) return std::nullopt;
    r.drop = true;
    r.uid = pw->pw_uid;
    r.gid = pw->pw_gid;
    return r;
}

// A value in kB from /proc/<pid>/status ("VmHWM:    41236 kB").
inline std::optional<double> statusKb(qint64 pid, const QByteArray& key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith(key + ':')) continue;
        bool ok = false;
        const double kb = line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble(&ok);
        if (ok) return kb;
    }
    return std::nullopt;
}

// A display number nobody uses.
inline int freeDisplay() {
    for (int n = 90; n < 400; ++n) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return n;
    }
    return -1;
}

inline bool waitFor(const std::function<bool()>& ready, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::msleep(100);
    }
    return true;
}

// The pid of a process started (directly) by parent whose executable is exe; 0 while there is none.
inline qint64 childRunning(qint64 parent, const QString& exe) {
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const qint64 pid = it.fileName().toLongLong(&ok);
        if (!ok) continue;
        QFile status(it.filePath() + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        qint64 ppid = -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:")) {
                ppid = line.mid(5).trimmed().toLongLong();
                break;
            }
        }
        if (ppid != parent) continue;
        if (QFileInfo(it.filePath() + QStringLiteral("/exe")).canonicalFilePath() ==
            QFileInfo(exe).canonicalFilePath())
            return pid;
    }
    return 0;
}

inline void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

} // namespace bench
