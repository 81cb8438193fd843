#pragma once

#include "ServiceHost.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QMutex>
#include <QStringList>

namespace tessal::test {

// How the fake logind answers Inhibit.
enum class InhibitAnswer {
    Pipe,      // the write end of a fresh pipe
    Refuse,    // AccessDenied
    WrongType, // a text instead of a descriptor
    Defer,     // held back until answerDeferred()
};

// logind's Manager.Inhibit: each call is answered with the write end of a fresh pipe, whose read
// end (non-blocking) the test keeps to see when every copy of the write end is closed.
class FakeLogin1Manager final : public QDBusVirtualObject {
public:
    ~FakeLogin1Manager() override;

    void setAnswer(InhibitAnswer a);
    int calls() const;
    QStringList arguments(int call) const;
    // Read ends of the pipes handed out, in order; -1 past the last.
    int readEnd(int index) const;
    int pipesHandedOut() const;

    // Answers the calls held back under InhibitAnswer::Defer with pipes, oldest first. On the
    // thread that serves the object.
    void answerDeferred(const QDBusConnection& connection);

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

private:
    void answerWithPipe(const QDBusMessage& call, const QDBusConnection& connection);

    mutable QMutex m_mutex;
    InhibitAnswer m_answer = InhibitAnswer::Pipe;
    QList<QStringList> m_arguments;
    QList<int> m_readEnds;
    QList<QDBusMessage> m_deferred;
};

// logind (org.freedesktop.login1) on the bus at an address, served from a thread of its own.
class FakeLogin1 {
public:
    explicit FakeLogin1(const QString& address);

    bool ok() const { return m_ok; }
    FakeLogin1Manager& manager() { return *m_manager; }

    // Manager.PrepareForSleep(start).
    void prepareForSleep(bool start);
    void answerDeferred();
    // A BusSentinel signal after everything sent so far.
    void sentinel();

private:
    ServiceHost m_host;
    FakeLogin1Manager* m_manager; // owned by m_host
    bool m_ok = false;
};

} // namespace tessal::test
