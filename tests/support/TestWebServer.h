#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace tessal::test {

// A certificate authority and a server certificate for 127.0.0.1 and localhost signed by it,
// made with the openssl command at run time (valid for two days) and read back.
struct TestCertificates {
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;

    // Nothing when openssl is missing or fails; the reason goes to the test log.
    static std::optional<TestCertificates> make(const QString& folder);
};

// What the server answers on one path.
struct TestReply {
    // Raw: the headers as given, then the body bytes as they stand (framing included, so a test can
    // send any chunk sizes or lengths it likes), then the connection closes.
    enum class Framing { ContentLength, Chunked, UntilClose, Raw };
    enum class Drop { Never, BeforeAnswer, HalfBody };

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Framing framing = Framing::ContentLength;
    Drop drop = Drop::Never; // BeforeAnswer: close on the request; HalfBody: after half the body
    int delayMs = 0;         // wait this long before answering
    int trickleBytes = 0;    // when > 0, send the body this many bytes at a time ...
    int trickleEveryMs = 0;  // ... every this many milliseconds

    static TestReply redirect(const QUrl& to, int status = 302);
};

struct RecordedRequest {
    QByteArray method;
    QString path;
    QString query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(QByteArrayView name) const; // first of that name, any case; null when absent
};

// A small HTTP/1.1 server on 127.0.0.1 (a port of the system's choosing), plain or TLS. Answers
// each request with the reply set for its path (404 otherwise), keeping the connection open for
// more unless the reply is delayed, trickled, dropped or ends with the connection. Request bodies
// are read by Content-Length. Every request is recorded.
class TestWebServer : public QObject {
    Q_OBJECT
public:
    TestWebServer(); // plain http
    explicit TestWebServer(const TestCertificates& tls);
    ~TestWebServer() override;

    bool listen();
    QUrl url(const QString& pathAndQuery) const;
    void on(const QString& path, const TestReply& reply) { m_replies.insert(path, reply); }
    const QList<RecordedRequest>& requests() const { return m_requests; }

private:
    void accept();
    void serve(QTcpSocket* socket, QByteArray* buffer);
    void answer(QTcpSocket* socket, const TestReply& reply);

    QTcpServer* m_server;
    bool m_tls;
    QHash<QString, TestReply> m_replies;
    QList<RecordedRequest> m_requests;
};

} // namespace tessal::test
