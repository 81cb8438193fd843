/*
 * Runs HttpClient against web servers on this machine and checks both what the callback receives
 * and what the servers recorded. A test gives a server its reply with on(), sends a request
 * through fetch() or await(), and unpacks the outcome with VERIFY_RESPONSE or VERIFY_ERROR. Those
 * two helpers turn the asynchronous callback into a return value by running a local event loop;
 * tests about overlap, lateness or cancellation call send() themselves and poll. Certificates are
 * made once for the whole run, while the plain and the TLS server are replaced before each test
 * row, so recorded requests start from nothing. A function ending in _data supplies the rows for
 * the test of the same name.
 */
#include "net/HttpClient.h"

#include "TestWebServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

using namespace tessal;
using namespace tessal::test;
using namespace std::chrono_literals;
using Kind = TransportErrorKind;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Lets the enum travel through the QTest data tables as a column type. The macro specialises a
// template of Qt's, so it has to stand at global scope, outside the namespaces, with the full name
// spelled out.
Q_DECLARE_METATYPE(tessal::TransportErrorKind)

namespace {

// The arguments are idle timeout, deadline and body cap. Both times lie below the 30 s guard in
// await(), so a stalled exchange can end as a TimedOut result before the guard gives up on it. The
// default cap is 1 << 20 = 1048576 bytes; tests about size pass their own.
HttpLimits roomy(qint64 maxBody = 1 << 20) {
    return HttpLimits(10s, 20s, maxBody);
}

// Plain http to this computer has to be switched on, since httpsOnly() alone refuses it. Tests
// that talk to m_plain need these options or the same switch.
HttpClientOptions loopback() {
    return HttpClientOptions::httpsOnly().withLoopbackHttp();
}

// Runs one request to its end. The guard only keeps a stuck request from hanging the test.
std::optional<HttpResult> await(const std::function<void(QObject*, HttpClient::Done)>& go) {
    // Declared before the loop and so destroyed after it. It stays empty if the guard fires first,
    // which the macros then report as "no result".
    std::optional<HttpResult> out;
    QEventLoop loop;
    // The loop doubles as the context object: once await() returns and the loop is gone, a late
    // callback is dropped instead of writing to a dead local. This also relies on the callback
    // coming after go() returns, because a quit() before exec() has no effect and the wait would
    // last until the guard. resultsArriveLater() checks that promise.
    go(&loop, [&](const HttpResult& r) {
        out = r;
        loop.quit();
    });
    // Tied to the loop, so a guard left over from a finished request disappears with it and cannot
    // cut a later one short.
    QTimer::singleShot(30s, &loop, &QEventLoop::quit);
    loop.exec();
    return out;
}

// For tests that set headers or a body, or that send several requests through one client.
std::optional<HttpResult> fetch(HttpClient& client, const HttpRequest& request) {
    return await(
        [&](QObject* context, HttpClient::Done done) { client.send(request, context, std::move(done)); });
}

// The client lives just for this call. The result has already been copied out of the callback when
// the client is destroyed, so the returned value does not depend on it.
std::optional<HttpResult> fetch(const HttpClientOptions& options, const QUrl& url,
                                HttpLimits limits = roomy()) {
    HttpClient client(options);
    return fetch(client, HttpRequest(HttpMethod::Get, url, limits));
}

// Failure text for the macros below. It has to cope with an empty optional, because that is one of
// the cases it reports.
QByteArray describe(const std::optional<HttpResult>& r) {
    if (!r) return "no result";
    if (r->isResponse()) return "response " + QByteArray::number(r->response().status);
    return "transport error: " + r->error().text.toUtf8();
}

} // namespace

// A macro and not a function, because a failing QVERIFY2 returns from the function it stands in.
// Inside a helper it would leave just the helper, and the test would go on to read a response that
// is not there. The argument is evaluated more than once, so pass a variable and not a call to
// fetch().
#define VERIFY_RESPONSE(r) QVERIFY2((r) && (r)->isResponse(), describe(r).constData())
// The do-while makes the two checks one statement. Their order matters: error() is read after it
// is known that there is a result and that it is not a response.
#define VERIFY_ERROR(r, k)                                                                                   \
    do {                                                                                                     \
        QVERIFY2((r) && !(r)->isResponse(), describe(r).constData());                                        \
        QCOMPARE((r)->error().kind, k);                                                                      \
    } while (false)

// QtTest finds the tests through the private slots, so a new test has to be declared there to run.
// Helpers such as trusting() stay outside that section, or they could be taken for tests.
class TestHttpClient : public QObject {
    Q_OBJECT
private:
    // Holds the certificate folders and the worker's download for the whole run. As the first
    // member it is destroyed last, after the servers and certificates.
    QTemporaryDir m_dir;
    std::optional<TestCertificates> m_certs;
    std::optional<TestCertificates> m_otherCerts; // an authority the clients below are never given
    std::unique_ptr<TestWebServer> m_plain;
    std::unique_ptr<TestWebServer> m_tls;

    // Needs m_certs, so it can be called once initTestCase() has succeeded. The result still
    // refuses plain http; redirects() adds withLoopbackHttp() to reach both servers with one
    // client.
    HttpClientOptions trusting() const {
        return HttpClientOptions::httpsOnly().withExtraCaCertificates({m_certs->authority});
    }

private Q_SLOTS:
    // One folder per authority keeps the files of the two sets apart. A failed check here makes
    // QtTest skip the test functions, so they may dereference m_certs and m_otherCerts without
    // asking.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("ca1")) &&
                QDir(m_dir.path()).mkpath(QStringLiteral("ca2")));
        m_certs = TestCertificates::make(m_dir.filePath(QStringLiteral("ca1")));
        m_otherCerts = TestCertificates::make(m_dir.filePath(QStringLiteral("ca2")));
        QVERIFY2(m_certs && m_otherCerts, "could not make test certificates with openssl");
    }

    // QtTest calls this before every data row too, not just once per test function. Replacing the
    // servers drops the replies and the recorded requests of the row before, which is what lets
    // tests compare requests().size() with exact numbers.
    void init() {
        m_plain = std::make_unique<TestWebServer>();
        m_tls = std::make_unique<TestWebServer>(*m_certs);
        QVERIFY(m_plain->listen() && m_tls->listen());
    }

    // The request goes out as given; the reply comes back whole, headers included.
    void sendsTheRequestAndReadsTheReply() {
        // The reply is registered under the bare path although the request below adds "?beta=1":
        // the server matches on the path and records the query separately.
        m_plain->on(
            QStringLiteral("/v1/messages"),
            TestReply{200, {{"Content-Type", "application/json"}, {"X-Extra", "yes"}}, "{\"ok\":true}"});
        HttpClient client(loopback());
        HttpRequest request(HttpMethod::Post, m_plain->url(QStringLiteral("/v1/messages?beta=1")), roomy());
        // A caller's own Accept-Encoding does not get through: no reply is ever compressed.
        request.headers = {
            {"Content-Type", "application/json"}, {"x-api-key", "k-123"}, {"Accept-Encoding", "gzip"}};
        request.body = R"({"model":"m"})";
        const auto r = fetch(client, request);
        VERIFY_RESPONSE(r);
        QCOMPARE(r->response().status, 200);
        QCOMPARE(r->response().body, QByteArray("{\"ok\":true}"));
        // The server sent "X-Extra", so this also shows that the lookup ignores case. The next
        // check uses isNull() because a missing header has to be told apart from one that is
        // present but empty.
        QCOMPARE(r->response().header("x-extra"), QByteArray("yes"));
        QVERIFY(r->response().header("X-Missing").isNull());

        QCOMPARE(m_plain->requests().size(), 1);
        const RecordedRequest& seen = m_plain->requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, QStringLiteral("/v1/messages"));
        QCOMPARE(seen.query, QStringLiteral("beta=1"));
        QCOMPARE(seen.header("x-api-key"), QByteArray("k-123"));
        QCOMPARE(seen.header("content-type"), QByteArray("application/json"));
        QCOMPARE(seen.body, QByteArray(R"({"model":"m"})"));
        QCOMPARE(seen.header("accept-encoding"), QByteArray("identity"));
    }

    // Qt reports these as errors, but the server did answer: they are responses with their body.
    void errorStatusesAreResponses_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500 with an HTML page") << 500 << QByteArray("<html><body>Server error</body></html>");
        QTest::newRow("404") << 404 << QByteArray("<html>Not found</html>");
        QTest::newRow("401 needs no credentials dialog") << 401 << QByteArray(R"({"error":"bad key"})");
        QTest::newRow("400") << 400 << QByteArray("bad request");
        QTest::newRow("429") << 429 << QByteArray("slow down");
        QTest::newRow("503") << 503 << QByteArray("");
        QTest::newRow("204 without a body") << 204 << QByteArray("");
    }
    // The status and the body both have to survive, so an error page cannot be lost on the way.
    // QByteArray compares null and empty as equal, so the 503 and 204 rows accept either for a
    // missing body.
    void errorStatusesAreResponses() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_plain->on(QStringLiteral("/x"), TestReply{status, {}, body});
        const auto r = fetch(loopback(), m_plain->url(QStringLiteral("/x")));
        VERIFY_RESPONSE(r);
        QCOMPARE(r->response().status, status);
        QCOMPARE(r->response().body, body);
    }

    // No HTTP reply at all, or one cut short: a transport error, never a short response.
    void brokenExchangesAreTransportErrors_data() {
        QTest::addColumn<TestReply>("reply");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        TestReply dropped;
        dropped.drop = TestReply::Drop::BeforeAnswer;
        QTest::newRow("closed before answering")
            << dropped << Kind::ConnectionClosed << QStringLiteral("closed the connection");
        // The server announces a reply and stops partway, so the client has a status and some
        // bytes in hand when the connection ends. That must still not count as a response.
        TestReply half{200, {}, QByteArray(4000, 'z')};
        half.drop = TestReply::Drop::HalfBody;
        QTest::newRow("closed halfway through the body")
            << half << Kind::ConnectionClosed << QStringLiteral("before the reply was complete");
        // Not tested for a chunked body: Qt 6.4 now and then ends a chunked reply cut short as a
        // complete one, and the chunk framing is not visible above it.
    }
    // Both rows end in the same kind, so the text is what tells a connection closed before the
    // answer from one closed within it.
    void brokenExchangesAreTransportErrors() {
        QFETCH(TestReply, reply);
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        m_plain->on(QStringLiteral("/x"), reply);
        const auto r = fetch(loopback(), m_plain->url(QStringLiteral("/x")));
        VERIFY_ERROR(r, kind);
        QVERIFY2(r->error().text.contains(text), qPrintable(r->error().text));
    }

    // Replies whose framing or encoding lies about the body: never a response. The server sends the
    // head and the bytes as given and closes the connection; the cap leaves room for an inflated
    // bomb, so the cap is not what stops it.
    void framingLiesAreTransportErrors_data() {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text");
        // A zlib stream (what "deflate" means in HTTP) of 40 MiB of zeros: about 40 KiB on the wire.
        const QByteArray bomb = qCompress(QByteArray(40 << 20, '\0'), 9).mid(4);
        const QByteArray length = QByteArray::number(bomb.size());
        const QString encoding = QStringLiteral("came in an encoding that was not asked for.");
        const QString unreadable = QStringLiteral("announced a length that cannot be read.");
        const QString twice = QStringLiteral("announced its length more than once.");
        QTest::newRow("deflate bomb") << Headers{{"Content-Encoding", "deflate"}, {"Content-Length", length}}
                                      << bomb << Kind::Malformed << encoding;
        QTest::newRow("gzip bomb") << Headers{{"Content-Encoding", "gzip"}, {"Content-Length", length}}
                                   << bomb << Kind::Malformed << encoding;
        // This reply is wrong twice: its encoding was not asked for, and 50 of the announced 100
        // bytes arrive. The encoding is what has to be reported. The next row has the same
        // shortfall with an acceptable encoding and so ends as ConnectionClosed.
        QTest::newRow("gzip cut short") << Headers{{"Content-Encoding", "gzip"}, {"Content-Length", "100"}}
                                        << bomb.left(50) << Kind::Malformed << encoding;
        QTest::newRow("identity cut short")
            << Headers{{"Content-Encoding", "identity"}, {"Content-Length", "100"}} << QByteArray(50, 'a')
            << Kind::ConnectionClosed << QStringLiteral("before the reply was complete");
        QTest::newRow("an encoding not asked for")
            << Headers{{"Content-Encoding", "br"}, {"Content-Length", "5"}} << QByteArray("hello")
            << Kind::Malformed << encoding;
        // The largest signed 64-bit number has 19 digits, so a 23-digit length overflows it. It
        // has to be refused, not wrapped round or treated as if no length had been sent.
        QTest::newRow("23-digit length") << Headers{{"Content-Length", "12345678901234567890123"}}
                                         << QByteArray("hello") << Kind::Malformed << unreadable;
        // Common integer parsers, strtoll among them, read "+5" as 5, and five bytes do follow.
        // The row passes only if the client is stricter than such a parser and accepts plain
        // digits.
        QTest::newRow("length with a sign")
            << Headers{{"Content-Length", "+5"}} << QByteArray("hello") << Kind::Malformed << unreadable;
        // Refused even though the two values agree and match the body: the client does not pick
        // one of several lengths.
        QTest::newRow("length twice, the same") << Headers{{"Content-Length", "5"}, {"Content-Length", "5"}}
                                                << QByteArray("hello") << Kind::Malformed << twice;
        QTest::newRow("length twice, differing") << Headers{{"Content-Length", "3"}, {"Content-Length", "5"}}
                                                 << QByteArray("hello") << Kind::Malformed << twice;
        // Chunk sizes that do not parse are not here: Qt 6.4 ends such a body as a whole one, out of
        // sight of the client, so the callers' own checks of the body catch them.
    }
    void framingLiesAreTransportErrors() {
        QFETCH(Headers, headers);
        QFETCH(QByteArray, wire);
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        TestReply reply{200, headers, wire};
        reply.framing = TestReply::Framing::Raw;
        m_plain->on(QStringLiteral("/x"), reply);
        // The cap is 64 << 20 = 67108864 bytes and the unpacked zeros come to 40 << 20 = 41943040,
        // so even a client that inflated the body would stay under it. With the default cap of
        // 1048576 the bomb rows could fail as TooLarge and prove nothing about encodings.
        const auto r = fetch(loopback(), m_plain->url(QStringLiteral("/x")), roomy(qint64{64} << 20));
        VERIFY_ERROR(r, kind);
        QVERIFY2(r->error().text.contains(text), qPrintable(r->error().text));
    }

    // Framings that tell the truth in a form of their own are responses.
    void honestFramingsAreResponses_data() {
        // The headers are the one thing that varies; the body is the five bytes of "hello" in each
        // row, so an announced length has to read as 5.
        QTest::addColumn<Headers>("headers");
        QTest::newRow("identity") << Headers{{"Content-Encoding", "identity"}, {"Content-Length", "5"}};
        QTest::newRow("identity in capitals")
            << Headers{{"Content-Encoding", "IDENTITY"}, {"Content-Length", "5"}};
        // "005" consists of digits alone and reads as 5, so the strictness that refuses "+5" must
        // not reach this far.
        QTest::newRow("leading zeros") << Headers{{"Content-Length", "005"}};
        // With no length announced, the closing connection marks the end of the body. The same
        // close is an error in the "identity cut short" row, because there 100 bytes were
        // promised.
        QTest::newRow("no length, to the end") << Headers{};
    }
    void honestFramingsAreResponses() {
        QFETCH(Headers, headers);
        TestReply reply{200, headers, "hello"};
        reply.framing = TestReply::Framing::Raw;
        m_plain->on(QStringLiteral("/x"), reply);
        const auto r = fetch(loopback(), m_plain->url(QStringLiteral("/x")));
        VERIFY_RESPONSE(r);
        QCOMPARE(r->response().body, QByteArray("hello"));
    }

    void connectionRefused() {
        QTcpServer probe; // a port that was free a moment ago and has nobody listening now
        // Port 0 lets the system choose a free port. The number has to be read before close(),
        // since serverPort() gives 0 for a server that is not listening.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        const auto r = fetch(loopback(), QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)));
        VERIFY_ERROR(r, Kind::ConnectionRefused);
        // The whole sentence is compared, so a change of wording in the client shows up here. It
        // names the host without the port.
        QCOMPARE(r->error().text,
                 QStringLiteral("Could not connect to 127.0.0.1: the connection was refused."));
    }

    // A server that keeps sending a byte now and then never trips the idle timeout; the deadline
    // ends it. One that sends nothing trips the idle timeout long before the deadline.
    void timeouts_data() {
        QTest::addColumn<TestReply>("reply");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<QString>("text");
        // 400 bytes at one per 40 ms would take 16 s. The 40 ms gaps are far below the idle limit
        // of 5000 ms, so the 600 ms deadline is what can end the exchange, and the message gives
        // it as 0.6 s.
        TestReply trickle{200, {}, QByteArray(400, 't')};
        trickle.trickleBytes = 1;
        trickle.trickleEveryMs = 40;
        QTest::newRow("trickling server hits the deadline")
            << trickle << 5000 << 600
            << QStringLiteral("Timed out: 127.0.0.1 did not finish answering within 0.6 s.");
        // The row above already holds its own copy of the reply, so changing the framing here
        // affects just the rows added from now on.
        trickle.framing = TestReply::Framing::Chunked;
        QTest::newRow("trickling chunks hit the deadline")
            << trickle << 5000 << 600
            << QStringLiteral("Timed out: 127.0.0.1 did not finish answering within 0.6 s.");
        // The first byte is due after 8000 ms, well past the idle limit of 300 ms and well before
        // the deadline of 20000 ms. The message must therefore speak of 0.3 s of silence and not
        // of the deadline.
        TestReply silent{200, {}, "late"};
        silent.delayMs = 8000;
        QTest::newRow("silent server hits the idle timeout")
            << silent << 300 << 20000
            << QStringLiteral("Timed out: nothing arrived from 127.0.0.1 for 0.3 s.");
    }
    void timeouts() {
        QFETCH(TestReply, reply);
        QFETCH(int, idleMs);
        QFETCH(int, deadlineMs);
        QFETCH(QString, text);
        m_plain->on(QStringLiteral("/slow"), reply);
        // The cap of 1000 bytes lies above the 400-byte body, so size cannot be the reason for the
        // failure.
        const auto r =
            fetch(loopback(), m_plain->url(QStringLiteral("/slow")),
                  HttpLimits(std::chrono::milliseconds(idleMs), std::chrono::milliseconds(deadlineMs), 1000));
        VERIFY_ERROR(r, Kind::TimedOut);
        QCOMPARE(r->error().text, text);
    }

    // The cap is 1000 bytes and inclusive: 1000 passes and 1001 fails. The framings differ in when
    // the excess can be known. An announced length shows it in the head, while chunked and
    // unannounced bodies show it as the bytes come in. The framing travels as an int and is cast
    // back in bodyCap().
    void bodyCap_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<bool>("fits");
        const auto length = int(TestReply::Framing::ContentLength);
        const auto chunks = int(TestReply::Framing::Chunked);
        const auto untilClose = int(TestReply::Framing::UntilClose);
        QTest::newRow("announced length past the cap") << length << 1001 << false;
        QTest::newRow("chunks past the cap") << chunks << 1001 << false;
        QTest::newRow("unannounced body past the cap") << untilClose << 5000 << false;
        QTest::newRow("exactly the cap, announced") << length << 1000 << true;
        QTest::newRow("exactly the cap, chunked") << chunks << 1000 << true;
        QTest::newRow("exactly the cap, unannounced") << untilClose << 1000 << true;
    }
    void bodyCap() {
        QFETCH(int, framing);
        QFETCH(int, bodySize);
        QFETCH(bool, fits);
        TestReply reply{200, {}, QByteArray(bodySize, 'b')};
        reply.framing = TestReply::Framing(framing);
        m_plain->on(QStringLiteral("/big"), reply);
        const auto r = fetch(loopback(), m_plain->url(QStringLiteral("/big")), roomy(1000));
        if (fits) {
            VERIFY_RESPONSE(r);
            QCOMPARE(r->response().body.size(), bodySize);
            return;
        }
        // The kind and the text are the same for the three framings, so a caller need not know how
        // the server sent the body.
        VERIFY_ERROR(r, Kind::TooLarge);
        QCOMPARE(r->error().text,
                 QStringLiteral("The reply from 127.0.0.1 is larger than the 1000-byte limit."));
    }

    void certificates_data() {
        QTest::addColumn<QString>("trust");
        QTest::addColumn<bool>("works");
        QTest::newRow("system store only") << QStringLiteral("none") << false;
        QTest::newRow("another authority") << QStringLiteral("other") << false;
        QTest::newRow("the server's authority") << QStringLiteral("own") << true;
    }
    void certificates() {
        QFETCH(QString, trust);
        QFETCH(bool, works);
        m_tls->on(QStringLiteral("/version.json"), TestReply{200, {}, R"({"latest":"v1"})"});
        // The "none" row keeps these options as they are. The with... calls return changed
        // options, which is why their result is assigned back.
        HttpClientOptions options = HttpClientOptions::httpsOnly();
        if (trust == QLatin1String("other"))
            options = options.withExtraCaCertificates({m_otherCerts->authority});
        if (trust == QLatin1String("own")) options = trusting();
        const auto r = fetch(options, m_tls->url(QStringLiteral("/version.json")));
        if (works) {
            VERIFY_RESPONSE(r);
            QCOMPARE(r->response().body, QByteArray(R"({"latest":"v1"})"));
            return;
        }
        VERIFY_ERROR(r, Kind::Tls);
        // The reason is part of the text, not just "failed".
        QVERIFY2(r->error().text.startsWith(QLatin1String("The secure connection to 127.0.0.1 failed: ")) &&
                     r->error().text.size() > 50,
                 qPrintable(r->error().text));
        // A certificate is judged during the handshake, before HTTP starts, so a refused server
        // must not have seen a request.
        QVERIFY(m_tls->requests().isEmpty());
    }

    void refusedAddresses_data() {
        QTest::addColumn<bool>("loopbackHttp");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text");
        const QString httpsOnly = QStringLiteral("only https addresses are allowed.");
        const QString local = QStringLiteral("only https addresses and http on this computer are allowed.");
        QTest::newRow("https-only client, http loopback")
            << false << QStringLiteral("http://127.0.0.1:%1/x") << httpsOnly;
        QTest::newRow("https-only client, http localhost")
            << false << QStringLiteral("http://localhost:%1/x") << httpsOnly;
        QTest::newRow("http to another host") << true << QStringLiteral("http://192.0.2.7/x") << local;
        QTest::newRow("http to a named host") << true << QStringLiteral("http://example.org/x") << local;
        // The host here is the whole name and it belongs to example.org. A check that looked just
        // at how the address begins would take it for loopback.
        QTest::newRow("loopback-looking name")
            << true << QStringLiteral("http://127.0.0.1.example.org/x") << local;
        // What stands before the @ is a user name; the host is example.org. The decision has to
        // rest on the parsed host and not on the text of the address.
        QTest::newRow("user info before another host")
            << true << QStringLiteral("http://127.0.0.1@example.org/x") << local;
        QTest::newRow("ftp") << true << QStringLiteral("ftp://127.0.0.1/x") << local;
        // Gets the text for an invalid address and not the one about schemes, unlike the ftp row,
        // which does name a host.
        QTest::newRow("file") << true << QStringLiteral("file:///etc/passwd")
                              << QStringLiteral("Refused to fetch an invalid web address.");
        QTest::newRow("no address") << false << QString()
                                    << QStringLiteral("Refused to fetch an invalid web address.");
    }
    void refusedAddresses() {
        QFETCH(bool, loopbackHttp);
        QFETCH(QString, url);
        QFETCH(QString, text);
        const HttpClientOptions options = loopbackHttp ? loopback() : HttpClientOptions::httpsOnly();
        // Rows with "%1" get the port of the running plain server; the others go in unchanged,
        // since arg() without a marker makes Qt print a warning.
        const auto r =
            fetch(options, QUrl(url.contains(QLatin1String("%1")) ? url.arg(m_plain->url({}).port()) : url));
        VERIFY_ERROR(r, Kind::UrlRefused);
        QVERIFY2(r->error().text.endsWith(text), qPrintable(r->error().text));
        QVERIFY(!r->error().text.contains(QLatin1String("example.org@")));
        // Counts most for the rows that point at this server: it is listening and would have
        // recorded a request, so an empty list shows that the refusal came before anything was
        // sent.
        QVERIFY(m_plain->requests().isEmpty());
    }

    void redirects_data() {
        QTest::addColumn<bool>("fromTls");
        QTest::addColumn<QString>("target"); // "plain:/path", "tls:/path" or an address
        QTest::addColumn<int>("status");     // of the final response, or 0 for a transport error
        QTest::addColumn<Kind>("kind");
        // Rows that end in a response carry Kind::Other as a filler; redirects() reads the kind
        // just when the status is 0.
        QTest::newRow("https to https") << true << QStringLiteral("tls:/end") << 200 << Kind::Other;
        QTest::newRow("http to http on loopback")
            << false << QStringLiteral("plain:/end") << 200 << Kind::Other;
        QTest::newRow("https down to http")
            << true << QStringLiteral("plain:/end") << 0 << Kind::RedirectRefused;
        QTest::newRow("http up to https changes scheme")
            << false << QStringLiteral("tls:/end") << 0 << Kind::RedirectRefused;
        QTest::newRow("http off loopback")
            << false << QStringLiteral("http://192.0.2.7/end") << 0 << Kind::RedirectRefused;
        QTest::newRow("https to a refused scheme")
            << true << QStringLiteral("ftp://127.0.0.1/end") << 0 << Kind::RedirectRefused;
        // /start leads to /r1, and /r1 to /r9 each lead to the next, which makes ten redirects.
        // The row needs kMaxRedirects to stay below ten: with a higher limit the client would
        // arrive at /r10, which has no reply registered.
        QTest::newRow("long chain") << true << QStringLiteral("tls:/r1") << 0 << Kind::TooManyRedirects;
        QTest::newRow("to itself") << false << QStringLiteral("plain:/start") << 0 << Kind::TooManyRedirects;
    }
    void redirects() {
        QFETCH(bool, fromTls);
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(Kind, kind);
        // Turns a row's target into an address once the ports are known, which the data function
        // cannot do in advance. "tls:/r1" loses its first 4 characters and becomes /r1 on the TLS
        // server; text without either prefix is used as it is.
        const auto resolve = [this](const QString& t) {
            if (t.startsWith(QLatin1String("plain:"))) return m_plain->url(t.mid(6));
            if (t.startsWith(QLatin1String("tls:"))) return m_tls->url(t.mid(4));
            return QUrl(t);
        };
        TestWebServer& first = fromTls ? *m_tls : *m_plain;
        first.on(QStringLiteral("/start"), TestReply::redirect(resolve(target)));
        // Both servers get the same paths, so a redirect between them that was wrongly followed
        // would end in a 200 with "end" and fail the row visibly.
        for (TestWebServer* s : {m_plain.get(), m_tls.get()}) {
            s->on(QStringLiteral("/end"), TestReply{200, {}, "end"});
            for (int i = 1; i < 10; ++i) // a chain of ten hops, each to a new address
                s->on(QStringLiteral("/r%1").arg(i),
                      TestReply::redirect(s->url(QStringLiteral("/r%1").arg(i + 1))));
        }
        // Both schemes and the test authority are accepted here, so a refused hop between the two
        // servers comes from the redirect rules and not from the address or certificate checks.
        const auto r = fetch(trusting().withLoopbackHttp(), first.url(QStringLiteral("/start")));
        if (status) {
            VERIFY_RESPONSE(r);
            QCOMPARE(r->response().status, status);
            QCOMPARE(r->response().body, QByteArray("end"));
            return;
        }
        VERIFY_ERROR(r, kind);
        // A refused redirect leaves just the first request. When the limit is hit, there is the
        // first request plus one for each redirect followed; the one past the limit is not sent.
        // The counts of both servers are added because a hop may cross from one to the other.
        QCOMPARE(m_plain->requests().size() + m_tls->requests().size(),
                 kind == Kind::TooManyRedirects ? HttpClient::kMaxRedirects + 1 : 1);
    }

    // A request that carries a credential may ask to stay on its origin: a redirect to another
    // port (another server) is refused and that server sees nothing; one on the same server is
    // followed. Without the option both are followed.
    void sameOriginRedirectsOnly_data() {
        QTest::addColumn<bool>("sameOriginOnly");
        QTest::addColumn<bool>("toOtherServer");
        QTest::addColumn<bool>("followed");
        QTest::newRow("same server, option on") << true << false << true;
        QTest::newRow("other server, option on") << true << true << false;
        QTest::newRow("other server, option off") << false << true << true;
    }
    void sameOriginRedirectsOnly() {
        QFETCH(bool, sameOriginOnly);
        QFETCH(bool, toOtherServer);
        QFETCH(bool, followed);
        // A second plain server on this computer, so it differs from m_plain in its port alone. A
        // comparison of host names would call the two the same origin.
        TestWebServer other;
        QVERIFY(other.listen());
        TestWebServer& target = toOtherServer ? other : *m_plain;
        target.on(QStringLiteral("/end"), TestReply{200, {}, "end"});
        // 307 keeps the POST as it is, so the redirected request differs from the first just in
        // its address.
        m_plain->on(QStringLiteral("/start"), TestReply::redirect(target.url(QStringLiteral("/end")), 307));
        HttpClient client(loopback());
        HttpRequest request(HttpMethod::Post, m_plain->url(QStringLiteral("/start")), roomy());
        request.headers = {{"x-api-key", "k-1"}};
        request.sameOriginRedirectsOnly = sameOriginOnly;
        const auto r = fetch(client, request);
        if (followed) {
            VERIFY_RESPONSE(r);
            // With the same server as target, the list holds /start and then /end, so last() is
            // the redirected request in both followed rows. It must still carry the credential
            // header.
            QCOMPARE(target.requests().last().header("x-api-key"), QByteArray("k-1"));
            return;
        }
        VERIFY_ERROR(r, Kind::RedirectRefused);
        QVERIFY(other.requests().isEmpty());
    }

    // As browsers do: 307 and 308 repeat a POST with its body, 301, 302 and 303 go on with a GET.
    void redirectedPost_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("303") << 303 << QByteArray("GET") << QByteArray();
        QTest::newRow("302") << 302 << QByteArray("GET") << QByteArray();
        QTest::newRow("307") << 307 << QByteArray("POST") << QByteArray("{\"q\":1}");
        QTest::newRow("308") << 308 << QByteArray("POST") << QByteArray("{\"q\":1}");
    }
    void redirectedPost() {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        m_plain->on(QStringLiteral("/start"),
                    TestReply::redirect(m_plain->url(QStringLiteral("/end")), status));
        m_plain->on(QStringLiteral("/end"), TestReply{200, {}, "end"});
        HttpClient client(loopback());
        HttpRequest request(HttpMethod::Post, m_plain->url(QStringLiteral("/start")), roomy());
        request.headers = {{"Content-Type", "application/json"}};
        request.body = "{\"q\":1}";
        const auto r = fetch(client, request);
        VERIFY_RESPONSE(r);
        QCOMPARE(m_plain->requests().size(), 2);
        // Entry 0 is the POST to /start and entry 1 is what reached /end. For 302 and 303 it has
        // to be a GET with an empty body, so neither the method nor the payload is repeated.
        QCOMPARE(m_plain->requests().at(1).method, method);
        QCOMPARE(m_plain->requests().at(1).body, body);
    }

    // Nothing is kept between requests: no cookies sent back, no cached reply served.
    void keepsNoCookiesAndNoCache() {
        // The reply invites storage in three ways: a cookie for the whole site, an hour of
        // freshness and an ETag. Both requests go through one client, since anything it kept would
        // show up just in its own later requests.
        m_plain->on(QStringLiteral("/a"), TestReply{200,
                                                    {{"Set-Cookie", "session=abc; Path=/"},
                                                     {"Cache-Control", "public, max-age=3600"},
                                                     {"ETag", "\"v1\""}},
                                                    "a"});
        HttpClient client(loopback());
        for (int i = 0; i < 2; ++i) {
            const auto r =
                fetch(client, HttpRequest(HttpMethod::Get, m_plain->url(QStringLiteral("/a")), roomy()));
            VERIFY_RESPONSE(r);
        }
        // A cached reply would still be fresh for the second request and leave the count at 1. The
        // two header checks below cover a returned cookie and a stored copy being revalidated by
        // its ETag.
        QCOMPARE(m_plain->requests().size(), 2);
        QVERIFY(m_plain->requests().at(1).header("Cookie").isNull());
        QVERIFY(m_plain->requests().at(1).header("If-None-Match").isNull());
    }

    void overlappingRequestsEachGetTheirOwnReply() {
        TestReply slow{200, {}, "slow"};
        slow.delayMs = 300;
        m_plain->on(QStringLiteral("/slow"), slow);
        m_plain->on(QStringLiteral("/fast"), TestReply{200, {}, "fast"});
        HttpClient client(loopback());
        // Declared after the client and so destroyed before it. If a check returns early, the
        // client's destructor cancels what is still running, and by then there is no context left
        // through which a callback could reach the results.
        QObject context;
        std::optional<HttpResult> slowResult, fastResult;
        client.send(HttpRequest(HttpMethod::Get, m_plain->url(QStringLiteral("/slow")), roomy()), &context,
                    [&](const HttpResult& r) { slowResult = r; });
        client.send(HttpRequest(HttpMethod::Get, m_plain->url(QStringLiteral("/fast")), roomy()), &context,
                    [&](const HttpResult& r) { fastResult = r; });
        // The slow request is sent first and held for 300 ms, so the fast one can overtake it.
        // Results matched by order of arrival would be swapped, which the body checks below would
        // catch.
        QTRY_VERIFY_WITH_TIMEOUT(slowResult && fastResult, 20000);
        VERIFY_RESPONSE(slowResult);
        VERIFY_RESPONSE(fastResult);
        QCOMPARE(slowResult->response().body, QByteArray("slow"));
        QCOMPARE(fastResult->response().body, QByteArray("fast"));
    }

    // A result never arrives inside the call that asked for it, not even an immediate refusal.
    void resultsArriveLater() {
        // An https-only client refuses this address without touching the network, which makes it
        // the case most likely to answer too early. await() depends on the result coming later.
        HttpClient client(HttpClientOptions::httpsOnly());
        QObject context;
        bool called = false;
        client.send(HttpRequest(HttpMethod::Get, QUrl(QStringLiteral("http://127.0.0.1/")), roomy()),
                    &context, [&](const HttpResult&) { called = true; });
        QVERIFY(!called);
        QTRY_VERIFY_WITH_TIMEOUT(called, 20000);
    }

    void goneContextGetsNoCallbackAndTheRequestEnds() {
        TestReply slow{200, {}, "late"};
        slow.delayMs = 200;
        m_plain->on(QStringLiteral("/slow"), slow);
        m_plain->on(QStringLiteral("/fast"), TestReply{200, {}, "fast"});
        HttpClient client(loopback());
        bool called = false;
        auto context = std::make_unique<QObject>();
        client.send(HttpRequest(HttpMethod::Get, m_plain->url(QStringLiteral("/slow")), roomy()),
                    context.get(), [&](const HttpResult&) { called = true; });
        // Waits until the server has the request, so that the context goes away in the middle of
        // an exchange and not before it has started.
        QTRY_COMPARE_WITH_TIMEOUT(m_plain->requests().size(), 1, 20000);
        context.reset();
        // The exchange is gone, so nothing can call back later; the manager is the only child left.
        QTRY_COMPARE_WITH_TIMEOUT(client.findChildren<QObject*>(Qt::FindDirectChildrenOnly).size(), 1, 20000);
        // The client goes on serving other requests.
        const auto r =
            fetch(client, HttpRequest(HttpMethod::Get, m_plain->url(QStringLiteral("/fast")), roomy()));
        VERIFY_RESPONSE(r);
        // Checked at the end because the fetch above ran an event loop, which gave a stray
        // callback the chance to arrive.
        QVERIFY(!called);
    }

    void destroyedClientCancels() {
        TestReply slow{200, {}, "late"};
        slow.delayMs = 5000;
        m_plain->on(QStringLiteral("/slow"), slow);
        QObject context;
        std::optional<HttpResult> result;
        {
            // The inner block ends the client's life while the context and the result live on.
            // That is the reverse of the test above: the context is still there, so the callback
            // is owed and has to report Cancelled.
            HttpClient client(loopback());
            client.send(HttpRequest(HttpMethod::Get, m_plain->url(QStringLiteral("/slow")), roomy()),
                        &context, [&](const HttpResult& r) { result = r; });
            QTRY_COMPARE_WITH_TIMEOUT(m_plain->requests().size(), 1, 20000);
        }
        // Polls because the cancellation may be delivered through the event loop after the client
        // is gone. The server holds its reply for 5000 ms, so a normal response is not expected to
        // get in first.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        VERIFY_ERROR(result, Kind::Cancelled);
    }

    // The blocking call runs on a thread that has no event loop of its own running.
    void blockingCallFromAWorkerThread() {
        m_tls->on(QStringLiteral("/version.json"), TestReply{200, {}, R"({"latest":"v2"})"});
        m_tls->on(QStringLiteral("/Tessal.zip"), TestReply{200, {}, QByteArray(50000, 'P')});
        const QString path = m_dir.filePath(QStringLiteral("worker.zip"));
        std::optional<HttpResult> manifest, archive;
        qint64 lastReceived = 0;
        Qt::HANDLE progressThread = nullptr;
        Qt::HANDLE workerThread = nullptr;
        // The thread runs this lambda and then ends, without calling exec(). The checks stay
        // outside, because a failing macro would return from the lambda alone and the test would
        // carry on.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            workerThread = QThread::currentThreadId();
            manifest = HttpClient::fetchNow(
                trusting(), HttpRequest(HttpMethod::Get, m_tls->url(QStringLiteral("/version.json")),
                                        HttpLimits(12s, 12s, 1 << 16)));
            archive = HttpClient::downloadNow(
                trusting(), HttpRequest(HttpMethod::Get, m_tls->url(QStringLiteral("/Tessal.zip")), roomy()),
                path, [&](qint64 received, qint64) {
                    lastReceived = received;
                    progressThread = QThread::currentThreadId();
                });
        }));
        worker->start();
        // Polling keeps the events of this thread running while the worker blocks. worker->wait()
        // would stop them, and the servers were created on this thread. The captured variables are
        // read after the worker has finished, so they need no lock.
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 60000);
        VERIFY_RESPONSE(manifest);
        QCOMPARE(manifest->response().body, QByteArray(R"({"latest":"v2"})"));
        VERIFY_RESPONSE(archive);
        QCOMPARE(QFileInfo(path).size(), 50000);
        QCOMPARE(lastReceived, 50000);
        // Progress is reported on the thread that made the blocking call, so a caller's callback
        // may use that thread's own data without locking.
        QCOMPARE(progressThread, workerThread);
    }

    void downloadWritesTheFile() {
        // Four bytes of prefix and 60000 of filler make 60004, which is what the last progress
        // report has to give both as received and as total.
        const QByteArray archive = "PK\x03\x04" + QByteArray(60000, 'x');
        m_tls->on(QStringLiteral("/tessal-vorn/Tessal-v1.zip"), TestReply{200, {}, archive});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Tessal-v1.zip"));
        HttpClient client(trusting());
        QList<std::pair<qint64, qint64>> progress;
        const auto r = await([&](QObject* context, HttpClient::Done done) {
            client.download(
                HttpRequest(HttpMethod::Get, m_tls->url(QStringLiteral("/tessal-vorn/Tessal-v1.zip")),
                            roomy()),
                path, context,
                [&](qint64 received, qint64 total) {
                    progress.append({received, total});
                },
                std::move(done));
        });
        VERIFY_RESPONSE(r);
        QCOMPARE(r->response().status, 200);
        // A successful download puts the bytes in the file and leaves the body empty. A 404 does
        // the opposite, as the next test shows: the page comes back in the body and no file is
        // written.
        QVERIFY(r->response().body.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), archive);
        // Lists the whole folder and not just the expected name, so a temporary file left beside
        // the archive would be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{QStringLiteral("Tessal-v1.zip")});
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), std::make_pair(qint64(archive.size()), qint64(archive.size())));
    }

    // Whatever goes wrong, nothing is left at the path: no partial file and no temporary one.
    void failedDownloadLeavesNothing_data() {
        QTest::addColumn<TestReply>("reply");
        QTest::addColumn<int>("status"); // of the response, or 0 for a transport error
        QTest::addColumn<Kind>("kind");
        QTest::newRow("announced past the cap")
            << TestReply{200, {}, QByteArray(3000, 'x')} << 0 << Kind::TooLarge;
        TestReply chunked{200, {}, QByteArray(3000, 'x')};
        chunked.framing = TestReply::Framing::Chunked;
        QTest::newRow("chunks past the cap") << chunked << 0 << Kind::TooLarge;
        TestReply half{200, {}, QByteArray(1800, 'x')};
        half.drop = TestReply::Drop::HalfBody;
        QTest::newRow("connection dropped") << half << 0 << Kind::ConnectionClosed;
        QTest::newRow("404 with a page") << TestReply{404, {}, "<html>missing</html>"} << 404 << Kind::Other;
    }
    void failedDownloadLeavesNothing() {
        QFETCH(TestReply, reply);
        QFETCH(int, status);
        QFETCH(Kind, kind);
        m_plain->on(QStringLiteral("/a.zip"), reply);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.zip"));
        HttpClient client(loopback());
        // The empty braces pass no progress callback, so this also covers a download that reports
        // to nobody.
        const auto r = await([&](QObject* context, HttpClient::Done done) {
            client.download(HttpRequest(HttpMethod::Get, m_plain->url(QStringLiteral("/a.zip")), roomy(2000)),
                            path, context, {}, std::move(done));
        });
        if (status) {
            VERIFY_RESPONSE(r);
            QCOMPARE(r->response().status, status);
            QCOMPARE(r->response().body, reply.body);
        } else {
            VERIFY_ERROR(r, kind);
        }
        // Hidden entries are listed as well, since a temporary file may have a name that starts
        // with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // The client does not create missing folders. The server has a good reply ready, yet its
    // request list must stay empty: the file is opened before the request is sent, so an
    // unwritable path costs no transfer.
    void downloadIntoAMissingFolderIsAFileError() {
        m_plain->on(QStringLiteral("/a.zip"), TestReply{200, {}, "PK"});
        HttpClient client(loopback());
        const QString path = m_dir.filePath(QStringLiteral("no/such/folder/a.zip"));
        const auto r = await([&](QObject* context, HttpClient::Done done) {
            client.download(HttpRequest(HttpMethod::Get, m_plain->url(QStringLiteral("/a.zip")), roomy()),
                            path, context, {}, std::move(done));
        });
        VERIFY_ERROR(r, Kind::File);
        QVERIFY2(r->error().text.startsWith(QStringLiteral("Could not write ") + path),
                 qPrintable(r->error().text));
        QVERIFY(m_plain->requests().isEmpty());
    }
};

// Makes a main() with a QCoreApplication, so the tests need no display. The moc file has to be
// included at the end because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
