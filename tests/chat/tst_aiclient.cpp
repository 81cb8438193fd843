/*
 * Checks the chat client for four AI providers at three levels: the request it builds, the way it
 * reads a given reply, and whole exchanges with a web server on this machine. The first two call
 * static functions and need no network. For the exchanges, every provider's address is pointed at
 * the local server and ask runs an event loop until the outcome arrives. An outcome is either a
 * text or an error with domain, code and description, and body turns it into one string for
 * comparison. Several tests also check that the API key reaches neither another server nor an
 * error text.
 */
#include "chat/VornAIClient.h"
#include "net/HttpClient.h"

#include "TestWebServer.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace tessal;
using namespace tessal::chat;
using namespace tessal::test;
using namespace std::chrono_literals;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Needed so that a provider can be stored in a test data column and fetched again.
Q_DECLARE_METATYPE(tessal::chat::VornAIProvider)

namespace {

VornChatMessage line(const QString& role, const QString& text, bool isError = false) {
    return VornChatMessage::make(role, text, isError);
}

// Two turns with a failure line between them: the failure line is never sent, so two user lines
// follow each other.
QList<VornChatMessage> conversation() {
    return {line(kRoleUser, QStringLiteral("Hi")), line(kRoleAssistant, QStringLiteral("Hello!")),
            line(kRoleUser, QStringLiteral("Why is my battery low?")),
            line(kRoleAssistant, QStringLiteral("OpenAI HTTP 500: oops"), true),
            line(kRoleUser, QStringLiteral("Try again"))};
}

// All four providers share one origin, so the server tells them apart by path alone. The product
// page keeps its public address because it is only sent as a header value and not contacted.
ProviderEndpoints endpointsAt(const QUrl& origin) {
    ProviderEndpoints e;
    e.openRouter = e.gemini = e.openai = e.anthropic = origin;
    e.productPage = QUrl(QStringLiteral("https://tessalvorn.io/tessal-vorn/"));
    return e;
}

// Text that isn't a JSON object gives an empty object instead of an error.
QJsonObject json(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

// Puts success and failure into one string, so a data row needs a single expected column, for
// example "error OpenAI/201: ...". The description is filled in last, so a "%1" inside a server's
// text isn't taken for a place marker.
QString body(const ChatOutcome& o) {
    return o.ok() ? QStringLiteral("text: ") + *o.text
                  : QStringLiteral("error %1/%2: %3")
                        .arg(o.error.domain)
                        .arg(o.error.code)
                        .arg(o.error.description);
}

} // namespace

class TestAIClient : public QObject {
    Q_OBJECT
private:
    // init replaces both before each test and data row, so no route or recorded request is left
    // over from an earlier one.
    std::unique_ptr<TestWebServer> m_server;
    std::unique_ptr<HttpClient> m_http;

    // Sends one request and waits for its outcome; no value means that none came within 30
    // seconds. The default messages contain a failure line, so tests that don't pass their own
    // also exercise the filter. out is declared before loop and so outlives it, which matters
    // because the callback refers to both.
    std::optional<ChatOutcome> ask(VornAIClient& client, VornAIProvider provider, const QString& key,
                                   const QList<VornChatMessage>& messages = conversation()) {
        std::optional<ChatOutcome> out;
        QEventLoop loop;
        client.request(provider, key, messages, &loop, [&](const ChatOutcome& o) {
            out = o;
            loop.quit();
        });
        if (out) return out; // answered inside the call: the caller below fails on it
        // The loop is the receiver of this timer, so the timer does nothing once the loop has gone
        // out of scope after a quick answer.
        QTimer::singleShot(30s, &loop, &QEventLoop::quit); // only keeps a stuck request from hanging
        loop.exec();
        return out;
    }

private Q_SLOTS:
    void init() {
        m_server = std::make_unique<TestWebServer>();
        QVERIFY(m_server->listen());
        m_http = std::make_unique<HttpClient>(HttpClientOptions::httpsOnly().withLoopbackHttp());
    }

    // Each form: the exact address, our header fields in order, the body and the role mapping.
    void buildsTheRequest_data() {
        QTest::addColumn<VornAIProvider>("provider");
        QTest::addColumn<QString>("url");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QByteArray>("body");
        // Three of the four forms share this list. It holds four of the five lines of
        // conversation(): the failure line is gone, and the two user lines around it stay separate
        // messages instead of being merged.
        const QByteArray chat =
            "[{\"role\":\"user\",\"content\":\"Hi\"},{\"role\":\"assistant\",\"content\":\"Hello!\"},"
            "{\"role\":\"user\",\"content\":\"Why is my battery low?\"},"
            "{\"role\":\"user\",\"content\":\"Try again\"}]";
        QTest::newRow("OpenRouter") << VornAIProvider::openRouter
                                    << "https://openrouter.ai/api/v1/chat/completions"
                                    << Headers{{"Content-Type", "application/json"},
                                               {"Authorization", "Bearer sk-or-1"},
                                               {"HTTP-Referer", "https://tessalvorn.io/tessal-vorn/"},
                                               {"X-Title", "Tessal Vorn"}}
                                    << "{\"model\":\"openrouter/auto\",\"messages\":" + chat + "}";
        QTest::newRow("OpenAI") << VornAIProvider::openai << "https://api.openai.com/v1/chat/completions"
                                << Headers{{"Content-Type", "application/json"},
                                           {"Authorization", "Bearer sk-or-1"}}
                                << "{\"model\":\"gpt-4o-mini\",\"messages\":" + chat + "}";
        // This form differs most: the model is named in the address and not in the body, the
        // assistant's role is called "model", and each text sits in a list of parts. The key
        // travels in a header, so it doesn't appear in the address.
        QTest::newRow("Gemini")
            << VornAIProvider::gemini
            << "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.0-flash:generateContent"
            << Headers{{"x-goog-api-key", "sk-or-1"}, {"Content-Type", "application/json"}}
            << QByteArray("{\"contents\":[{\"role\":\"user\",\"parts\":[{\"text\":\"Hi\"}]},"
                          "{\"role\":\"model\",\"parts\":[{\"text\":\"Hello!\"}]},"
                          "{\"role\":\"user\",\"parts\":[{\"text\":\"Why is my battery low?\"}]},"
                          "{\"role\":\"user\",\"parts\":[{\"text\":\"Try again\"}]}]}");
        // max_tokens is a required field of this API, and the version header selects the format of
        // request and reply.
        QTest::newRow("Anthropic")
            << VornAIProvider::anthropic << "https://api.anthropic.com/v1/messages"
            << Headers{{"Content-Type", "application/json"},
                       {"x-api-key", "sk-or-1"},
                       {"anthropic-version", "2023-06-01"}}
            << "{\"model\":\"claude-3-5-haiku-20241022\",\"max_tokens\":1024,\"messages\":" + chat + "}";
    }
    // Uses the real provider addresses from ProviderEndpoints::build(), but only builds the
    // request and never sends it.
    void buildsTheRequest() {
        QFETCH(VornAIProvider, provider);
        QFETCH(QString, url);
        QFETCH(Headers, headers);
        QFETCH(QByteArray, body);
        const HttpRequest r =
            VornAIClient::buildRequest(ProviderEndpoints::build(), provider, QStringLiteral("sk-or-1"),
                                       VornAIClient::sentMessages(conversation()));
        QCOMPARE(r.method, HttpMethod::Post);
        QCOMPARE(r.url.toString(), url);
        // A list comparison, so the order of the fields counts as well as their content.
        QCOMPARE(r.headers, headers);
        // Parsed objects are compared here, so the order of the members in the expected text
        // doesn't matter. The next check then fixes the exact bytes: they must equal Qt's own
        // compact form of the same object.
        QCOMPARE(json(r.body), json(body));
        QCOMPARE(r.body, QJsonDocument(json(r.body)).toJson(QJsonDocument::Compact)); // compact
        QVERIFY(r.sameOriginRedirectsOnly);
        // The idle limit equals the overall one, so a provider that stays silent until its answer
        // is complete still gets the full 90 seconds.
        QCOMPARE(r.limits.idleTimeout, std::chrono::milliseconds(90s));
        QCOMPARE(r.limits.deadline, std::chrono::milliseconds(90s));
        QCOMPARE(r.limits.maxBodyBytes, VornAIClient::kMaxReplyBytes);
    }

    void readsTheReply_data() {
        QTest::addColumn<VornAIProvider>("provider");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected"); // as body() prints it

        const auto d = [](const char* s) { return QString::fromUtf8(s); };
        // Only the first choice is used; the second has to be left out, not appended.
        QTest::newRow("chat completions")
            << VornAIProvider::openai << 200
            << QByteArray("{\"choices\":[{\"message\":{\"content\":\"Dim the screen.\"}},"
                          "{\"message\":{\"content\":\"ignored\"}}]}")
            << d("text: Dim the screen.");
        // Likewise only the first part of the first candidate is read, so the "x" doesn't show up.
        QTest::newRow("generate content") << VornAIProvider::gemini << 200
                                          << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[{\"text\":"
                                                        "\"Close tabs.\"},{\"text\":\"x\"}]}}]}")
                                          << d("text: Close tabs.");
        QTest::newRow("messages") << VornAIProvider::anthropic << 200
                                  << QByteArray(
                                         "{\"content\":[{\"type\":\"text\",\"text\":\"Unplug less.\"}]}")
                                  << d("text: Unplug less.");
        QTest::newRow("trimmed") << VornAIProvider::openRouter << 200
                                 << QByteArray("{\"choices\":[{\"message\":{\"content\":\"\\nword \"}}]}")
                                 << d("text: word");
        // Content that is present but blank is a success with an empty text, unlike missing or
        // null content, which gives the "Empty response" error below.
        QTest::newRow("only white space is an empty text")
            << VornAIProvider::openRouter << 200
            << QByteArray("{\"choices\":[{\"message\":{\"content\":\" \\n\\t\"}}]}") << d("text: ");
        // Only status 200 is read as an answer; another 2xx is reported as a failure with the HTTP
        // status as its code.
        QTest::newRow("201 is a failure") << VornAIProvider::openai << 201 << QByteArray("{\"id\":\"x\"}")
                                          << d("error OpenAI/201: OpenAI HTTP 201: {\"id\":\"x\"}");
        // One invalid sequence drops the whole body from the description, including the readable
        // words around it.
        QTest::newRow("invalid UTF-8 body leaves nothing")
            << VornAIProvider::gemini << 500 << QByteArray("bad \xff\xfe body")
            << d("error Gemini/500: Gemini HTTP 500: ");
        QTest::newRow("markup stays text")
            << VornAIProvider::anthropic << 401 << QByteArray("<a href=\"http://x\">login</a>")
            << d("error Anthropic/401: Anthropic HTTP 401: <a href=\"http://x\">login</a>");
        // Code 0 stands for a reply that arrived with status 200 but holds no usable text.
        QTest::newRow("empty choices") << VornAIProvider::openRouter << 200 << QByteArray("{\"choices\":[]}")
                                       << d("error OpenRouter/0: Empty response from OpenRouter");
        QTest::newRow("null content")
            << VornAIProvider::openai << 200 << QByteArray("{\"choices\":[{\"message\":{\"content\":null}}]}")
            << d("error OpenAI/0: Empty response from OpenAI");
        // Here content is an object where a list is expected. The text inside it must not be
        // picked up.
        QTest::newRow("content of another type")
            << VornAIProvider::anthropic << 200 << QByteArray("{\"content\":{\"text\":\"not an array\"}}")
            << d("error Anthropic/0: Empty response from Anthropic");
        QTest::newRow("no parts") << VornAIProvider::gemini << 200
                                  << QByteArray("{\"candidates\":[{\"content\":{\"parts\":[]}}]}")
                                  << d("error Gemini/0: Empty response from Gemini");
        // The reply is valid JSON with the wrong root, so the error is the one for an empty
        // response and not the one for invalid JSON.
        QTest::newRow("top-level array") << VornAIProvider::openai << 200
                                         << QByteArray("[{\"choices\":[{\"message\":{\"content\":\"x\"}}]}]")
                                         << d("error OpenAI/0: Empty response from OpenAI");
        QTest::newRow("cut off part-way")
            << VornAIProvider::openai << 200 << QByteArray("{\"choices\":[{\"message\":{\"content\":\"Dim th")
            << d("error OpenAI/0: The reply from OpenAI is not valid JSON");
        QTest::newRow("not JSON") << VornAIProvider::anthropic << 200 << QByteArray("<html>gateway</html>")
                                  << d("error Anthropic/0: The reply from Anthropic is not valid JSON");
    }
    void readsTheReply() {
        QFETCH(VornAIProvider, provider);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        const QString got = body(VornAIClient::readReply(provider, HttpResponse{status, {}, reply}));
        // For invalid JSON only the start is compared, since further detail may follow the fixed
        // sentence. All other rows have to match in full.
        if (expected.contains(QLatin1String("not valid JSON")))
            QVERIFY2(got.startsWith(expected), qPrintable(got));
        else
            QCOMPARE(got, expected);
    }

    // A long error body is cut after 180 user-perceived characters: an emoji with a skin-tone
    // modifier, a family joined by zero-width joiners and a flag each count as one. (Qt 6.4 splits
    // a flag that directly follows a joined family, so the flags come first here.)
    void cutsLongErrorBodies() {
        const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        const QString flag = QStringLiteral("\U0001F1EB\U0001F1EE");
        const QString e = QStringLiteral("e\u0301"); // e and a combining acute accent
        // The characters before the x's number 50 + 40 + 50 + 30 = 170, so ten x's fill the limit
        // of 180. In UTF-16 units the kept text is 200 + 160 + 400 + 60 + 10 = 830 long, so
        // counting units instead would already cut among the thumbs.
        QString text = thumbs.repeated(50) + flag.repeated(40) + family.repeated(50) + e.repeated(30) +
                       QStringLiteral("x").repeated(830);
        const ChatOutcome o =
            VornAIClient::readReply(VornAIProvider::openai, HttpResponse{500, {}, text.toUtf8()});
        QCOMPARE(o.error.code, 500);
        const QString kept = thumbs.repeated(50) + flag.repeated(40) + family.repeated(50) + e.repeated(30) +
                             QStringLiteral("x").repeated(10);
        QCOMPARE(o.error.description, QStringLiteral("OpenAI HTTP 500: ") + kept);
        // A text shorter than the limit comes back unchanged.
        QCOMPARE(VornAIClient::firstCharacters(QStringLiteral("short"), 180), QStringLiteral("short"));
    }

    // One exchange per form against the local server: what went out and what came back.
    void exchange_data() {
        QTest::addColumn<VornAIProvider>("provider");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("keyHeader");
        QTest::addColumn<QByteArray>("keyValue");
        QTest::addColumn<QByteArray>("reply");
        // The spaces around "Fine." are deliberate: all four rows expect the same trimmed text.
        QTest::newRow("OpenRouter") << VornAIProvider::openRouter << "/api/v1/chat/completions"
                                    << QByteArray("Authorization") << QByteArray("Bearer k-1")
                                    << QByteArray("{\"choices\":[{\"message\":{\"content\":\" Fine. \"}}]}");
        QTest::newRow("OpenAI") << VornAIProvider::openai << "/v1/chat/completions"
                                << QByteArray("Authorization") << QByteArray("Bearer k-1")
                                << QByteArray("{\"choices\":[{\"message\":{\"content\":\"Fine.\"}}]}");
        QTest::newRow("Gemini") << VornAIProvider::gemini << "/v1beta/models/gemini-2.0-flash:generateContent"
                                << QByteArray("x-goog-api-key") << QByteArray("k-1")
                                << QByteArray(
                                       "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Fine.\"}]}}]}");
        QTest::newRow("Anthropic") << VornAIProvider::anthropic << "/v1/messages" << QByteArray("x-api-key")
                                   << QByteArray("k-1") << QByteArray("{\"content\":[{\"text\":\"Fine.\"}]}");
    }
    void exchange() {
        QFETCH(VornAIProvider, provider);
        QFETCH(QString, path);
        QFETCH(QByteArray, keyHeader);
        QFETCH(QByteArray, keyValue);
        QFETCH(QByteArray, reply);
        m_server->on(path, TestReply{200, {{"Content-Type", "application/json"}}, reply});
        VornAIClient client(*m_http, endpointsAt(m_server->url({})));
        // The key is passed with spaces and a line break around it, while the header must carry
        // just "k-1", so it has to be trimmed before use.
        const auto o = ask(client, provider, QStringLiteral("  k-1\n"));
        QVERIFY(o);
        QCOMPARE(body(*o), QStringLiteral("text: Fine."));
        // Exactly one request: the client must not probe the server first or repeat the call.
        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest& seen = m_server->requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, path);
        QCOMPARE(seen.header(keyHeader), keyValue);
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!seen.body.contains("OpenAI HTTP 500")); // the failure line stays home
        // A header that wasn't sent reads as null. The referer belongs to the OpenRouter form
        // only, so it must be missing for the other three.
        QCOMPARE(seen.header("HTTP-Referer").isNull(), provider != VornAIProvider::openRouter);
    }

    void emptyKeySendsNothing_data() {
        QTest::addColumn<VornAIProvider>("provider");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << VornAIProvider::gemini << "";
        // White space counts as no key at all, because trimming leaves nothing.
        QTest::newRow("spaces and line breaks") << VornAIProvider::anthropic << " \n\t\r\n ";
    }
    void emptyKeySendsNothing() {
        QFETCH(VornAIProvider, provider);
        QFETCH(QString, key);
        VornAIClient client(*m_http, endpointsAt(m_server->url({})));
        const auto o = ask(client, provider, key);
        // The client makes up this 401 itself, in the same shape as an error from the provider.
        // That no request was recorded shows that the code didn't come from the server.
        QVERIFY(o && !o->ok());
        const QString d = providers::rawValue(provider);
        QCOMPARE(o->error,
                 (ChatError{d, 401,
                            QStringLiteral("Add your ") + d + QStringLiteral(" API key in Chat settings.")}));
        QVERIFY(m_server->requests().isEmpty());
    }

    // A line break inside a key would end its header early: it is refused before anything is sent.
    void keyWithALineBreakSendsNothing() {
        VornAIClient client(*m_http, endpointsAt(m_server->url({})));
        // The break sits in the middle of the key, where trimming doesn't reach it.
        const auto o = ask(client, VornAIProvider::openai, QStringLiteral("sk-1\r\nX-Injected: yes"));
        QVERIFY(o && !o->ok());
        // The error text may be shown to the user, so it must not repeat any part of the key.
        QVERIFY(!o->error.description.contains(QLatin1String("sk-1")));
        QVERIFY(m_server->requests().isEmpty());
    }

    void refusedConnectionIsATransportError() {
        QTcpServer closed;
        // Listening lets the system pick a free port. Closing the server again leaves a port
        // number on which nothing answers, so the connection is refused at once.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        QUrl origin(QStringLiteral("http://127.0.0.1"));
        origin.setPort(closed.serverPort());
        closed.close();
        VornAIClient client(*m_http, endpointsAt(origin));
        const auto o = ask(client, VornAIProvider::openai, QStringLiteral("k"));
        QVERIFY(o && !o->ok());
        // Failures below HTTP use the domain "Network" instead of the provider's name, and their
        // code is a TransportErrorKind, not a status.
        QCOMPARE(o->error.domain, QStringLiteral("Network"));
        QCOMPARE(o->error.code, int(TransportErrorKind::ConnectionRefused));
        QVERIFY2(o->error.description.contains(QLatin1String("refused")), qPrintable(o->error.description));
    }

    void silentServerTimesOut() {
        m_server->on(
            QStringLiteral("/v1/messages"),
            TestReply{200, {}, "{}", TestReply::Framing::ContentLength, TestReply::Drop::Never, 20000});
        // The third argument replaces the usual 90 seconds. 300 ms is far below the 30 seconds
        // that ask waits, so the error has to come from the client's own limit.
        VornAIClient client(*m_http, endpointsAt(m_server->url({})), 300ms);
        const auto o = ask(client, VornAIProvider::anthropic, QStringLiteral("k"));
        QVERIFY(o && !o->ok());
        QCOMPARE(o->error.code, int(TransportErrorKind::TimedOut));
        QVERIFY2(o->error.description.startsWith(QLatin1String("Timed out")),
                 qPrintable(o->error.description));
    }

    // The key goes to the provider's own server only: a redirect elsewhere is not followed, one
    // on the same server is.
    void redirectsStayOnTheServer() {
        // A second server on the same host has another port and therefore another origin, which is
        // enough for the redirect to count as leaving the server.
        TestWebServer other;
        QVERIFY(other.listen());
        other.on(QStringLiteral("/steal"),
                 TestReply{200, {}, "{\"choices\":[{\"message\":{\"content\":\"got it\"}}]}"});
        // A 307 keeps the method and the body, so following it would repeat the whole POST at the
        // new address.
        m_server->on(QStringLiteral("/v1/chat/completions"),
                     TestReply::redirect(other.url(QStringLiteral("/steal")), 307));
        VornAIClient client(*m_http, endpointsAt(m_server->url({})));
        const auto away = ask(client, VornAIProvider::openai, QStringLiteral("sk-secret"));
        QVERIFY(away && !away->ok());
        QCOMPARE(away->error.code, int(TransportErrorKind::RedirectRefused));
        // Checked at the receiving end: the error alone wouldn't prove that nothing had been sent
        // there first.
        QVERIFY(other.requests().isEmpty());
        QVERIFY(!away->error.description.contains(QLatin1String("sk-secret")));

        // The second half uses another provider, and so another path, which leaves the redirect
        // registered above out of play.
        m_server->on(QStringLiteral("/v1/messages"),
                     TestReply::redirect(m_server->url(QStringLiteral("/v2")), 307));
        m_server->on(QStringLiteral("/v2"), TestReply{200, {}, "{\"content\":[{\"text\":\"moved\"}]}"});
        const auto home = ask(client, VornAIProvider::anthropic, QStringLiteral("sk-secret"));
        QVERIFY(home);
        QCOMPARE(body(*home), QStringLiteral("text: moved"));
        // The last recorded request is the one to "/v2". It must still carry the key, or the
        // provider would reject the redirected call.
        QCOMPARE(m_server->requests().last().header("x-api-key"), QByteArray("sk-secret"));
    }

    void oversizedReplyIsRefused() {
        // The content alone has kMaxReplyBytes bytes, so the JSON around it takes the reply over
        // the limit.
        const QByteArray big = "{\"choices\":[{\"message\":{\"content\":\"" +
                               QByteArray(VornAIClient::kMaxReplyBytes, 'a') + "\"}}]}";
        m_server->on(QStringLiteral("/v1/chat/completions"), TestReply{200, {}, big});
        VornAIClient client(*m_http, endpointsAt(m_server->url({})));
        const auto o = ask(client, VornAIProvider::openai, QStringLiteral("k"));
        QVERIFY(o && !o->ok());
        // The reply is refused as a whole with its own error kind; a shortened body would show up
        // as invalid JSON instead.
        QCOMPARE(o->error.code, int(TransportErrorKind::TooLarge));
    }
};

QTEST_GUILESS_MAIN(TestAIClient)
#include "tst_aiclient.moc"
