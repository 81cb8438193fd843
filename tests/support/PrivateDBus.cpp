/*
 * Runs a separate dbus-daemon for a test, with its config, log and socket in a temporary folder.
 * The constructor does all the work in sequence: find the program, write the config, start it, and
 * read the address it prints. A failing step leaves a message in m_error and returns with no
 * address set. Connections are then opened by that address.
 */
#include "PrivateDBus.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QStandardPaths>

namespace tessal::test {
namespace {

// Bounds each single wait, not the start as a whole.
constexpr int kStartLimitMs = 10000;

QString daemonPath() {
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
}

} // namespace

bool PrivateDBus::daemonInstalled() {
    return !daemonPath().isEmpty();
}

PrivateDBus::PrivateDBus() {
    const QString program = daemonPath();
    if (program.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon not found");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus config");
        return;
    }
    // unix:dir lets the daemon choose the socket name inside the folder, so the address is known
    // only once it is printed. The folder path is escaped to keep the XML well formed, and own="*"
    // lets fakes claim well-known service names.
    const QString xml =
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:dir=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
            .arg(m_dir.path().toHtmlEscaped());
    f.write(xml.toUtf8());
    f.close();

    // With --nofork the daemon stays the direct child of m_process, so kill() reaches it.
    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
    // The daemon's complaints (fd limits and the like) go to a log, shown only when it fails.
    const QString log = m_dir.filePath(QStringLiteral("dbus-daemon.log"));
    m_process.setStandardErrorFile(log);
    m_process.start();
    if (!m_process.waitForStarted(kStartLimitMs)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_process.errorString();
        return;
    }
    QByteArray out;
    // The address may arrive in pieces, so reading goes on until the line is complete. A timeout
    // or the daemon's exit ends the loop early.
    while (!out.contains('\n')) {
        if (!m_process.waitForReadyRead(kStartLimitMs)) break;
        out += m_process.readAllStandardOutput();
    }
    // Without a newline indexOf() gives -1 and left(-1) is empty, so a half-printed address counts
    // as none.
    const QString address = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    if (address.isEmpty()) {
        QFile logFile(log);
        m_error = QStringLiteral("dbus-daemon printed no address");
        if (logFile.open(QIODevice::ReadOnly))
            m_error += QStringLiteral(": ") + QString::fromUtf8(logFile.readAll()).trimmed();
        m_process.kill();
        m_process.waitForFinished(kStartLimitMs);
        return;
    }
    m_address = address;
}

PrivateDBus::~PrivateDBus() {
    // Waiting after the kill lets the daemon end before the members, the temporary folder among
    // them, are destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kStartLimitMs);
    }
}

// Qt returns the existing connection when a name is reused, so the counter makes each name new:
// with it at 4, prefix "app" gives "app-5".
QDBusConnection PrivateDBus::newConnection(const QString& prefix) {
    return QDBusConnection::connectToBus(m_address, QStringLiteral("%1-%2").arg(prefix).arg(++m_connections));
}

// A blocking question to the daemon, whose answer is ignored. The daemon handles one connection's
// messages in order, so match rules sent earlier on this connection are in force once it replies.
void waitForMatchRules(QDBusConnection& bus) {
    if (QDBusConnectionInterface* daemon = bus.interface())
        daemon->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
}

} // namespace tessal::test
