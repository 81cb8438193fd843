#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace tessal::chat {

// The AI services the chat can talk to, in the order of the provider picker.
enum class VornAIProvider { openRouter, gemini, openai, anthropic };

// The providers' fixed facts. The raw value is at once the display name, the error domain of the
// client's own errors, the stored choice and the keyring account of the provider's key.
namespace providers {

QList<VornAIProvider> allCases();
QString rawValue(VornAIProvider provider);
// Exactly one of the four raw values, case-sensitive; anything else gives none.
std::optional<VornAIProvider> fromRawValue(const QString& raw);
// The model id sent (or, for Gemini, put in the endpoint path): a build setting.
QString model(VornAIProvider provider);
// The page on the provider's site where a user makes an API key (https; the host is a build setting).
QUrl keyUrl(VornAIProvider provider);
// The old per-user settings key under which an earlier build kept the provider's key in the clear.
QString storageKey(VornAIProvider provider);

} // namespace providers

// One line of the conversation, kept in memory only.
struct VornChatMessage {
    QUuid id;
    QString role; // "user" for the user's lines, "assistant" for replies and failure lines
    QString text;
    bool isError = false; // a line that reports a failed request; never sent again
    // The provider that answered (or failed) for an assistant line; none for the user's lines.
    std::optional<VornAIProvider> provider;

    // A line with a fresh random id.
    static VornChatMessage make(const QString& role, const QString& text, bool isError = false,
                                std::optional<VornAIProvider> provider = std::nullopt);
    // Any role other than "user" is the assistant's.
    bool isUser() const { return role == QLatin1String("user"); }
    bool operator==(const VornChatMessage& other) const = default;
};

inline constexpr QLatin1String kRoleUser{"user"};
inline constexpr QLatin1String kRoleAssistant{"assistant"};

} // namespace tessal::chat
