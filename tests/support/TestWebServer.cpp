/*
 * Runs a scripted HTTP server for tests and makes the certificates its TLS form needs. Control
 * passes from accept(), which gives each connection its own buffer, to serve(), which cuts
 * complete requests out of that buffer, records them and looks up the reply, and then to answer(),
 * which writes it. This is driven by signals and timers, so the server's thread must run its event
 * loop while a client waits. Call listen() before url(), because the port is not known earlier.
 */
#include "TestWebServer.h"

#include "base/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace tessal::test {

namespace {

QByteArray headerIn(const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers)
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// A status outside the list still gives a well-formed status line: 503 goes out as "HTTP/1.1 503
// Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Each chunk is its size in hex, the bytes, and a line end; a chunk of size 0 ends the body. A
// body of 16 bytes goes out as chunks of 7, 7 and 2, an empty one as the closing chunk alone.
QByteArray chunked(const QByteArray& body) {
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += 7) { // small chunks, so there are several
        const QByteArray piece = body.mid(at, 7);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

bool readPem(const QString& path, QByteArray* out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    *out = file.readAll();
    return !out->isEmpty();
}

} // namespace

std::optional<TestCertificates> TestCertificates::make(const QString& folder) {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        qWarning("the openssl command is not installed");
        return std::nullopt;
    }
    const QDir dir(folder);
    const auto at = [&dir](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    // The signing step reads the names from this file. The request itself carries just a common
    // name, and TLS clients match the address against subjectAltName.
    QFile ext(at("server.ext"));
    if (!ext.open(QIODevice::WriteOnly) ||
        ext.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n") < 0)
        return std::nullopt;
    // Closing flushes the text to disk before openssl opens the file by name.
    ext.close();
    // Shared by both key-making steps. -nodes leaves the key files unencrypted, so they can be
    // read back below without a passphrase.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: the third step signs server.csr from the second with the ca.pem and
    // ca.key of the first. The serial is drawn from 1 to 2^30 - 1, so it is positive and differs
    // between runs with near certainty.
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
            QStringList{QStringLiteral("-keyout"), at("ca.key"), QStringLiteral("-out"), at("ca.pem"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=Loopback Test Authority"), QStringLiteral("-addext"),
                        QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req")} + ec +
            QStringList{QStringLiteral("-keyout"), at("server.key"), QStringLiteral("-out"), at("server.csr"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), at("server.csr"),
                    QStringLiteral("-CA"), at("ca.pem"), QStringLiteral("-CAkey"), at("ca.key"),
                    QStringLiteral("-set_serial"),
                    QString::number(QRandomGenerator::global()->bounded(1, 1 << 30)), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-extfile"), at("server.ext"), QStringLiteral("-out"),
                    at("server.pem")},
    };
    for (const QStringList& args : steps) {
        const ChildResult run = runChild(openssl, args, 30000);
        // Stops at the first failure, since a later step would look for files that were not made.
        if (!run.started || run.exitCode != 0) {
            qWarning("openssl %s failed", qPrintable(args.join(QLatin1Char(' '))));
            return std::nullopt;
        }
    }
    QByteArray ca, cert, key;
    if (!readPem(at("ca.pem"), &ca) || !readPem(at("server.pem"), &cert) || !readPem(at("server.key"), &key))
        return std::nullopt;
    TestCertificates made{QSslCertificate(ca), QSslCertificate(cert), QSslKey(key, QSsl::Ec)};
    // Qt reports PEM text it cannot parse as a null object, not as an error, so each of the three
    // is checked.
    if (made.authority.isNull() || made.server.isNull() || made.serverKey.isNull()) return std::nullopt;
    return made;
}

TestReply TestReply::redirect(const QUrl& to, int status) {
    TestReply reply;
    reply.status = status;
    reply.headers = {{"Location", to.toEncoded()}};
    return reply;
}

QByteArray RecordedRequest::header(QByteArrayView name) const {
    return headerIn(headers, name);
}

TestWebServer::TestWebServer() : m_server(new QTcpServer(this)), m_tls(false) {
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &TestWebServer::accept);
}

TestWebServer::TestWebServer(const TestCertificates& tls) : m_tls(true) {
    auto* server = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The authority is not installed here: a client has to be given tls.authority before it can
    // verify this certificate.
    config.setLocalCertificate(tls.server);
    config.setPrivateKey(tls.serverKey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    server->setSslConfiguration(config);
    m_server = server;
    // QSslServer queues a connection once its TLS handshake is done, so accept() gets sockets that
    // are ready for plain reads and writes.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &TestWebServer::accept);
}

TestWebServer::~TestWebServer() = default;

bool TestWebServer::listen() {
    return m_server->listen(QHostAddress::LocalHost, 0);
}

// pathAndQuery must begin with a slash. It is filled in last, so a "%20" inside it is not taken
// for a placeholder by a later arg().
QUrl TestWebServer::url(const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_server->serverPort())
                    .arg(pathAndQuery));
}

void TestWebServer::accept() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // The lambda below shares ownership of the buffer, which keeps a half-received request
        // alive between two readyRead signals.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, buffer] { serve(socket, buffer.get()); });
        // Bytes that came in before the connect above have already had their readyRead; without
        // this call such a request could wait for ever.
        if (socket->bytesAvailable() > 0) serve(socket, buffer.get());
    }
}

void TestWebServer::serve(QTcpSocket* socket, QByteArray* buffer) {
    *buffer += socket->readAll();
    for (;;) {
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        RecordedRequest request;
        const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QByteArray target = first.value(1);
        // "/feed?x=1" gives path "/feed" and query "x=1". Neither is percent-decoded, so on() must
        // be given the path as it is sent.
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
        request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        // A missing header converts to 0, which means no body. With the blank line at byte 50 and
        // a length of 10, the request is complete at 64 bytes; until then the buffer stays
        // untouched and the head is parsed again on the next read.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (buffer->size() < headEnd + 4 + length) return; // the rest of the body is still on its way
        request.body = buffer->mid(headEnd + 4, length);
        // What remains is the start of the next request, which the loop then handles. Recording
        // comes before the reply, so a request whose connection is dropped is recorded too.
        buffer->remove(0, headEnd + 4 + length);
        m_requests.append(request);
        const TestReply reply =
            m_replies.value(request.path, TestReply{404, {}, "no reply set for " + target});
        if (reply.delayMs > 0 || reply.trickleBytes > 0 || reply.drop != TestReply::Drop::Never ||
            reply.framing == TestReply::Framing::UntilClose || reply.framing == TestReply::Framing::Raw) {
            // Removes the readyRead connection, whose receiver is this server. The deleteLater
            // connection has the socket as receiver and stays, so the socket is still freed on
            // closing.
            socket->disconnect(this); // the last request on this connection
            if (reply.delayMs > 0)
                QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] { answer(socket, reply); });
            else
                answer(socket, reply);
            return;
        }
        answer(socket, reply); // and the connection stays open for the next request
    }
}

void TestWebServer::answer(QTcpSocket* socket, const TestReply& reply) {
    if (reply.drop == TestReply::Drop::BeforeAnswer) return socket->abort();
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    QByteArray wire = reply.body;
    switch (reply.framing) {
    case TestReply::Framing::ContentLength:
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        break;
    case TestReply::Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        wire = chunked(reply.body);
        break;
    case TestReply::Framing::UntilClose:
    case TestReply::Framing::Raw:
        break;
    }
    // For delays and steps of zero or more this is the exact opposite of the condition in serve().
    // Change both together, or the header promises a connection that is no longer read.
    const bool keepAlive =
        reply.delayMs == 0 && reply.trickleBytes == 0 && reply.drop == TestReply::Drop::Never &&
        (reply.framing == TestReply::Framing::ContentLength || reply.framing == TestReply::Framing::Chunked);
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    socket->write(head);
    // The head has already announced the full body, so the client sees it cut short: of 9 bytes it
    // gets 4. For a chunked reply the encoded bytes are halved.
    if (reply.drop == TestReply::Drop::HalfBody) {
        socket->write(wire.left(wire.size() / 2));
        socket->flush();
        return socket->disconnectFromHost();
    }
    if (reply.trickleBytes <= 0) {
        socket->write(wire);
        if (!keepAlive) socket->disconnectFromHost();
        return;
    }
    // As a child of the socket the timer dies with it. The first piece leaves one interval after
    // the head; 10 bytes in steps of 4 go out as 4, 4 and 2, and the last tick closes the
    // connection.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, wire, sent, step = reply.trickleBytes] {
        if (socket->state() != QAbstractSocket::ConnectedState) return timer->stop();
        socket->write(wire.mid(*sent, step));
        *sent += step;
        if (*sent >= wire.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(reply.trickleEveryMs);
}

} // namespace tessal::test
