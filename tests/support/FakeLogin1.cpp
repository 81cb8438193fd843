/*
 * Plays logind's Inhibit call and sleep signal for a test. Each Inhibit call is recorded, then
 * answered as m_answer says; under Defer the message waits in m_deferred until the test asks for
 * the answer. The test scripts and reads the manager from its own thread while the host's thread
 * serves calls, so m_mutex guards the shared fields, and it is not held while a reply is sent.
 */
#include "FakeLogin1.h"

#include "BusSentinel.h"

#include <QDBusUnixFileDescriptor>
#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

namespace tessal::test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

// The read ends belong to this object: a test may read from one but must not close it.
FakeLogin1Manager::~FakeLogin1Manager() {
    for (int fd : std::as_const(m_readEnds))
        ::close(fd);
}

void FakeLogin1Manager::setAnswer(InhibitAnswer a) {
    QMutexLocker lock(&m_mutex);
    m_answer = a;
}

int FakeLogin1Manager::calls() const {
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_arguments.size());
}

// An index past the last call gives an empty list.
QStringList FakeLogin1Manager::arguments(int call) const {
    QMutexLocker lock(&m_mutex);
    return m_arguments.value(call);
}

int FakeLogin1Manager::readEnd(int index) const {
    QMutexLocker lock(&m_mutex);
    return m_readEnds.value(index, -1);
}

int FakeLogin1Manager::pipesHandedOut() const {
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_readEnds.size());
}

void FakeLogin1Manager::answerDeferred(const QDBusConnection& connection) {
    QList<QDBusMessage> calls;
    {
        QMutexLocker lock(&m_mutex);
        // Taken out under the lock but answered after it, because answerWithPipe() locks the same
        // mutex.
        calls.swap(m_deferred);
    }
    for (const QDBusMessage& call : std::as_const(calls))
        answerWithPipe(call, connection);
}

bool FakeLogin1Manager::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != kManager || message.member() != QStringLiteral("Inhibit")) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                 QStringLiteral("no such method")));
        return true;
    }
    QStringList args;
    for (const QVariant& a : message.arguments())
        args << a.toString();
    InhibitAnswer answer;
    {
        // One lock covers recording, choosing and deferring, so once a test sees a deferred call
        // counted, answerDeferred() will find it.
        QMutexLocker lock(&m_mutex);
        m_arguments << args;
        answer = m_answer;
        if (answer == InhibitAnswer::Defer) m_deferred << message;
    }
    switch (answer) {
    case InhibitAnswer::Pipe:
        answerWithPipe(message, connection);
        break;
    case InhibitAnswer::Refuse:
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                 QStringLiteral("Permission denied")));
        break;
    case InhibitAnswer::WrongType:
        connection.send(message.createReply(QStringLiteral("not a descriptor")));
        break;
    // No reply goes out, and returning true below keeps Qt from sending one, so the caller goes on
    // waiting.
    case InhibitAnswer::Defer:
        break;
    }
    return true;
}

void FakeLogin1Manager::answerWithPipe(const QDBusMessage& call, const QDBusConnection& connection) {
    int fds[2];
    // Close-on-exec keeps a program started by the test from inheriting the write end, which would
    // hold the pipe open after the client let go.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        connection.send(call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                              QStringLiteral("no pipe")));
        return;
    }
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    {
        QMutexLocker lock(&m_mutex);
        // Recorded before the reply leaves, so once a client has its descriptor the test can find
        // the matching read end.
        m_readEnds << fds[0];
    }
    {
        QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
        ::close(fds[1]); // the descriptor object holds its own copy
        connection.send(reply);
    }
}

FakeLogin1::FakeLogin1(const QString& address)
    : m_host(address, QStringLiteral("fake-login1")), m_manager(new FakeLogin1Manager) {
    // Called before the connection is checked, since m_host owns m_manager and must be given it
    // even when the connection failed.
    const bool served = m_host.serve(kPath, m_manager);
    m_ok = m_host.isConnected() && served && m_host.registerService(kService);
}

void FakeLogin1::prepareForSleep(bool start) {
    m_host.send(kPath, kManager, QStringLiteral("PrepareForSleep"), {start});
}

void FakeLogin1::answerDeferred() {
    m_host.run([this](QDBusConnection& bus) { m_manager->answerDeferred(bus); });
}

void FakeLogin1::sentinel() {
    BusSentinel::send(m_host);
}

} // namespace tessal::test
