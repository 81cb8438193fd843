#pragma once

#include "chat/ChatTypes.h"
#include "net/HttpRequest.h"
#include "net/HttpResult.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace tessal {
class HttpClient;
}

namespace tessal::chat {

// A failed request as the chat shows it: description is the red line's text.
struct ChatError {
    QString domain; // the provider's raw value for the client's own errors, "Network" for the transport's
    int code = 0;
    QString description;
    bool operator==(const ChatError& other) const = default;
};

// The reply's text, or why there is none.
struct ChatOutcome {
    std::optional<QString> text;
    ChatError error; // when there is no text
    bool ok() const { return text.has_value(); }
};

// Where each service is reached (scheme, host and port; the paths are fixed) and the product page
// sent to OpenRouter as the referring page.
struct ProviderEndpoints {
    QUrl openRouter;
    QUrl gemini;
    QUrl openai;
    QUrl anthropic;
    QUrl productPage;

    // The build's hosts, over https.
    static ProviderEndpoints build();
    QUrl origin(VornAIProvider provider) const;
};

// What the chat model sends through: one request per conversation turn.
class ChatClient {
public:
    virtual ~ChatClient() = default;
    // done runs once, later, on context's thread; never when context is destroyed first.
    virtual void request(VornAIProvider provider, const QString& apiKey,
                         const QList<VornChatMessage>& messages, QObject* context,
                         std::function<void(const ChatOutcome&)> done) = 0;
};

// Sends the conversation to a provider as one POST in the provider's form (chat completions for
// OpenRouter and OpenAI, generate-content for Gemini, messages for Anthropic) and reads the
// reply's text. No streaming, no system prompt, no retry. The request and the reply are pure
// steps, so they are tested without a server.
class VornAIClient final : public ChatClient {
public:
    static constexpr std::chrono::seconds kTimeout{90}; // both the idle timeout and the deadline
    static constexpr qint64 kMaxReplyBytes = qint64(8) * 1024 * 1024;
    static constexpr int kErrorBodyCharacters = 180; // user-perceived characters
    static constexpr int kAnthropicMaxTokens = 1024;

    // timeout: for tests, which cannot wait kTimeout.
    VornAIClient(HttpClient& http, ProviderEndpoints endpoints, std::chrono::milliseconds timeout = kTimeout);

    // An empty key (after trimming) fails at once with the 401 error and sends nothing.
    void request(VornAIProvider provider, const QString& apiKey, const QList<VornChatMessage>& messages,
                 QObject* context, std::function<void(const ChatOutcome&)> done) override;

    // The text without leading and trailing white space and line breaks.
    static QString sanitize(const QString& text);
    // The lines that are sent: all but the failure lines, in order.
    static QList<VornChatMessage> sentMessages(const QList<VornChatMessage>& messages);
    // The request for a trimmed, non-empty key and the lines to send. Redirects to another origin
    // are refused, so the key goes to the provider's server only.
    static HttpRequest buildRequest(const ProviderEndpoints& endpoints, VornAIProvider provider,
                                    const QString& key, const QList<VornChatMessage>& sent);
    static ChatOutcome readReply(VornAIProvider provider, const HttpResult& result);
    static ChatError missingKey(VornAIProvider provider);
    // A trimmed key that cannot go into a header (a line break or control character inside it).
    static std::optional<ChatError> unsendableKey(VornAIProvider provider, const QString& key);
    // The first n user-perceived characters (grapheme clusters) of text.
    static QString firstCharacters(const QString& text, int n);

private:
    HttpClient& m_http;
    ProviderEndpoints m_endpoints;
    std::chrono::milliseconds m_timeout;
};

} // namespace tessal::chat
