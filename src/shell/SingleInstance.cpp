#include "shell/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessal {
namespace {

static_assert(std::string_view(TESSAL_APP_ID) == "io.tessalvorn.TessalVorn",
              "the adaptor's D-Bus interface and the object path spell out the application id");

} // namespace

ShowPanelAdaptor::ShowPanelAdaptor(SingleInstance* owner) : QObject(owner), m_owner(owner) {}

void ShowPanelAdaptor::ShowPanel() {
    Q_EMIT m_owner->showRequested();
}

SingleInstance::SingleInstance(QDBusConnection bus, QString lockFolder, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)),
      m_lockFolder(lockFolder.isEmpty() ? QDir::tempPath() : std::move(lockFolder)) {}

QString SingleInstance::lockFolderFor(const QString& xdgRuntimeDir) {
    if (QDir::isAbsolutePath(xdgRuntimeDir) && QFileInfo(xdgRuntimeDir).isDir()) return xdgRuntimeDir;
    return QDir::tempPath();
}

SingleInstance::~SingleInstance() {
    if (m_ownsName) {
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
        m_bus.unregisterService(QString::fromLatin1(kServiceName));
    }
    if (m_lockFd >= 0) ::close(m_lockFd); // closing releases the lock
}

QString SingleInstance::lockFilePath() const {
    // The temporary folder is shared between users: the user id keeps the copies of each apart.
    return m_lockFolder + QStringLiteral("/tessalvorn-%1.lock").arg(::getuid());
}

bool SingleInstance::claim() {
    if (m_primary) return true;
    const bool busUsable = m_bus.isConnected() && m_bus.interface();
    m_primary = busUsable ? claimName() : claimLockFile();
    return m_primary;
}

bool SingleInstance::claimName() {
    // The object is in place before the name is taken, so a copy that sees the name can call it.
    m_exported = new ShowPanelAdaptor(this);
    if (!m_bus.registerObject(QString::fromLatin1(kObjectPath), m_exported,
                              QDBusConnection::ExportScriptableSlots)) {
        delete m_exported;
        m_exported = nullptr;
        return claimLockFile();
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(QString::fromLatin1(kServiceName),
                                           QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsName = true;
        return true;
    }
    m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
    delete m_exported;
    m_exported = nullptr;
    if (!reply.isValid()) return claimLockFile(); // the bus would not say: fall back
    askOwnerToShow();
    return false;
}

void SingleInstance::askOwnerToShow() {
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("ShowPanel"));
    // Events keep flowing while waiting, so an owner on the same thread (tests) can answer.
    const QDBusMessage reply = m_bus.call(call, QDBus::BlockWithGui, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning("Tessal: the running copy did not answer: %s", qUtf8Printable(reply.errorMessage()));
}

bool SingleInstance::claimLockFile() {
    const QByteArray path = QFile::encodeName(lockFilePath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Nowhere to meet: running twice is better than not running at all.
        qWarning("Tessal: cannot open the lock file %s", path.constData());
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

} // namespace tessal
