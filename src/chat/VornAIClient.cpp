/*
 * Turns a conversation into one HTTP request and its result into either text or an error.
 * request() trims and checks the key, drops failure lines, lets buildRequest() shape the JSON and
 * headers for the provider, and hands the sending to the HTTP client; readReply() later judges the
 * result. The steps between are static and hold no state, so calls share only the members set in
 * the constructor. Errors found before sending reach the caller asynchronously, as a reply does.
 */
#include "chat/VornAIClient.h"

#include "net/HttpClient.h"
#include "net/Utf8.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tessal::chat {

namespace {

QUrl httpsOrigin(const char* host) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromUtf8(host));
    return url;
}

QUrl withPath(QUrl origin, const QString& path) {
    origin.setPath(path);
    return origin;
}

// The user's line "Hi" becomes {"role":"user","content":"Hi"}, or
// {"role":"user","parts":[{"text":"Hi"}]} for Gemini. otherRole is the name the service gives its
// own side: "model" for Gemini, "assistant" for the rest.
QJsonArray chatMessages(const QList<VornChatMessage>& sent, const QString& otherRole, bool gemini) {
    QJsonArray out;
    for (const VornChatMessage& m : sent) {
        QJsonObject line;
        line.insert(QStringLiteral("role"), m.isUser() ? QStringLiteral("user") : otherRole);
        if (gemini)
            line.insert(QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), m.text}}});
        else
            line.insert(QStringLiteral("content"), m.text);
        out.append(line);
    }
    return out;
}

ChatOutcome failure(QString domain, int code, QString description) {
    return ChatOutcome{std::nullopt, ChatError{std::move(domain), code, std::move(description)}};
}

// Walks from the top-level object along the form's path; each step names a member, and an array
// member gives its first element. Nothing when a step is missing, of another type or empty.
std::optional<QString> textAt(const QJsonDocument& doc, VornAIProvider provider) {
    if (!doc.isObject()) return std::nullopt;
    QJsonValue at = doc.object();
    // Once a step fails, at is Undefined and stays so through the remaining steps, which is why
    // none of them is checked until the end.
    const auto member = [&at](const char* name) {
        at = at.isObject() ? at.toObject().value(QLatin1String(name)) : QJsonValue(QJsonValue::Undefined);
    };
    const auto first = [&at] {
        at = at.isArray() && !at.toArray().isEmpty() ? at.toArray().first()
                                                     : QJsonValue(QJsonValue::Undefined);
    };
    // A Gemini reply is read at candidates[0].content.parts[0].text and an Anthropic one at
    // content[0].text; later array elements are ignored.
    switch (provider) {
    case VornAIProvider::openRouter:
    case VornAIProvider::openai:
        member("choices");
        first();
        member("message");
        member("content");
        break;
    case VornAIProvider::gemini:
        member("candidates");
        first();
        member("content");
        member("parts");
        first();
        member("text");
        break;
    case VornAIProvider::anthropic:
        member("content");
        first();
        member("text");
        break;
    }
    if (!at.isString()) return std::nullopt;
    return at.toString();
}

} // namespace

ProviderEndpoints ProviderEndpoints::build() {
    ProviderEndpoints e;
    e.openRouter = httpsOrigin(TESSAL_AI_HOST_OPENROUTER);
    e.gemini = httpsOrigin(TESSAL_AI_HOST_GEMINI);
    e.openai = httpsOrigin(TESSAL_AI_HOST_OPENAI);
    e.anthropic = httpsOrigin(TESSAL_AI_HOST_ANTHROPIC);
    e.productPage = QUrl(QStringLiteral(TESSAL_PRODUCT_PAGE_URL));
    return e;
}

QUrl ProviderEndpoints::origin(VornAIProvider provider) const {
    switch (provider) {
    case VornAIProvider::openRouter:
        return openRouter;
    case VornAIProvider::gemini:
        return gemini;
    case VornAIProvider::openai:
        return openai;
    case VornAIProvider::anthropic:
        return anthropic;
    }
    Q_UNREACHABLE();
}

// The HTTP client is held by reference and must outlive its use here.
VornAIClient::VornAIClient(HttpClient& http, ProviderEndpoints endpoints, std::chrono::milliseconds timeout)
    : m_http(http), m_endpoints(std::move(endpoints)), m_timeout(timeout) {}

QString VornAIClient::sanitize(const QString& text) {
    return text.trimmed();
}

QList<VornChatMessage> VornAIClient::sentMessages(const QList<VornChatMessage>& messages) {
    QList<VornChatMessage> sent;
    for (const VornChatMessage& m : messages)
        if (!m.isError) sent.append(m);
    return sent;
}

ChatError VornAIClient::missingKey(VornAIProvider provider) {
    const QString d = providers::rawValue(provider);
    // Uses the HTTP status for failed authentication, although nothing was sent.
    return ChatError{d, 401, QStringLiteral("Add your ") + d + QStringLiteral(" API key in Chat settings.")};
}

std::optional<ChatError> VornAIClient::unsendableKey(VornAIProvider provider, const QString& key) {
    // A line break or other control character inside a header value would end the header early.
    const bool control = std::any_of(key.cbegin(), key.cend(),
                                     [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    if (!control) return std::nullopt;
    const QString d = providers::rawValue(provider);
    // Code 0 is used because no HTTP status stands behind this error.
    return ChatError{
        d, 0,
        QStringLiteral("The saved ") + d +
            QStringLiteral(
                " API key contains a line break or control character; save it again in Chat settings.")};
}

HttpRequest VornAIClient::buildRequest(const ProviderEndpoints& endpoints, VornAIProvider provider,
                                       const QString& key, const QList<VornChatMessage>& sent) {
    const QUrl origin = endpoints.origin(provider);
    const QByteArray keyBytes = key.toUtf8();
    const QString model = providers::model(provider);
    QString path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QJsonObject body;
    switch (provider) {
    case VornAIProvider::openRouter:
    case VornAIProvider::openai:
        path = provider == VornAIProvider::openRouter ? QStringLiteral("/api/v1/chat/completions")
                                                      : QStringLiteral("/v1/chat/completions");
        headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + keyBytes}};
        if (provider == VornAIProvider::openRouter)
            headers += {{"HTTP-Referer", endpoints.productPage.toEncoded()}, {"X-Title", "Tessal Vorn"}};
        body.insert(QStringLiteral("model"), model);
        body.insert(QStringLiteral("messages"), chatMessages(sent, QStringLiteral("assistant"), false));
        break;
    case VornAIProvider::gemini:
        // Gemini takes the model from the path, so its body has no model member.
        path = QStringLiteral("/v1beta/models/") + model + QStringLiteral(":generateContent");
        headers = {{"x-goog-api-key", keyBytes}, {"Content-Type", "application/json"}};
        body.insert(QStringLiteral("contents"), chatMessages(sent, QStringLiteral("model"), true));
        break;
    case VornAIProvider::anthropic:
        path = QStringLiteral("/v1/messages");
        headers = {{"Content-Type", "application/json"},
                   {"x-api-key", keyBytes},
                   {"anthropic-version", "2023-06-01"}};
        body.insert(QStringLiteral("model"), model);
        // The Messages API requires this member; a longer reply is cut at that many tokens.
        body.insert(QStringLiteral("max_tokens"), kAnthropicMaxTokens);
        body.insert(QStringLiteral("messages"), chatMessages(sent, QStringLiteral("assistant"), false));
        break;
    }
    // These limits use the default time; request() replaces them with the client's own timeout
    // before sending.
    HttpRequest request(HttpMethod::Post, withPath(origin, path),
                        HttpLimits(kTimeout, kTimeout, kMaxReplyBytes));
    request.headers = std::move(headers);
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.sameOriginRedirectsOnly = true;
    return request;
}

// Steps over n grapheme boundaries and cuts at the last one, so a letter with a combining accent
// is not split. With n = 3 and the text "ab", the third step returns -1 and the whole text comes
// back.
QString VornAIClient::firstCharacters(const QString& text, int n) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
    }
    return text.left(end);
}

// Checks run from the outside in: transport, HTTP status, JSON syntax, then the place of the text.
// A failure carries the provider's raw value as its domain, except a transport error, which uses
// "Network" and has the error kind as its code.
ChatOutcome VornAIClient::readReply(VornAIProvider provider, const HttpResult& result) {
    const QString d = providers::rawValue(provider);
    if (!result.isResponse())
        return failure(QStringLiteral("Network"), int(result.error().kind), result.error().text);
    const HttpResponse& response = result.response();
    if (response.status != 200) {
        // A body the strict decoder rejects is left out, so the message then ends after the status
        // and colon.
        const QString body = decodeUtf8Strict(response.body).value_or(QString());
        return failure(d, response.status,
                       d + QStringLiteral(" HTTP ") + QString::number(response.status) +
                           QStringLiteral(": ") + firstCharacters(body, kErrorBodyCharacters));
    }
    // A reply cut off part-way can arrive as a complete one: only a document that parses is whole.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failure(d, 0,
                       QStringLiteral("The reply from %1 is not valid JSON (%2 at byte %3).")
                           .arg(d, parseError.errorString())
                           .arg(parseError.offset));
    const std::optional<QString> text = textAt(doc, provider);
    // Valid JSON of an unexpected shape ends here too, not only a reply without text.
    if (!text) return failure(d, 0, QStringLiteral("Empty response from ") + d);
    return ChatOutcome{sanitize(*text), {}};
}

void VornAIClient::request(VornAIProvider provider, const QString& apiKey,
                           const QList<VornChatMessage>& messages, QObject* context,
                           std::function<void(const ChatOutcome&)> done) {
    Q_ASSERT(context && done);
    // Trimming comes first, so a key pasted with a trailing line break passes, while one with a
    // break in the middle is refused below.
    const QString key = sanitize(apiKey);
    if (key.isEmpty()) {
        // Queued even on the caller's own thread, so done runs after request() has returned, and
        // Qt drops the call if context is destroyed first.
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done), error = missingKey(provider)] {
                done(ChatOutcome{std::nullopt, error});
            },
            Qt::QueuedConnection);
        return;
    }
    if (const std::optional<ChatError> bad = unsendableKey(provider, key)) {
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done), error = *bad] {
                done(ChatOutcome{std::nullopt, error});
            },
            Qt::QueuedConnection);
        return;
    }
    // Failure lines are filtered out here because buildRequest() sends every line it is given.
    HttpRequest request = buildRequest(m_endpoints, provider, key, sentMessages(messages));
    request.limits = HttpLimits(m_timeout, m_timeout, kMaxReplyBytes);
    // The callback captures the provider and done but not this client, which it does not need
    // since readReply() is static.
    m_http.send(std::move(request), context, [provider, done = std::move(done)](const HttpResult& result) {
        done(readReply(provider, result));
    });
}

} // namespace tessal::chat
