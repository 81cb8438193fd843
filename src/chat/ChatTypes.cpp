/*
 * Maps each provider to its fixed strings and addresses through switches, and builds chat lines.
 * The raw value is the hub: fromRawValue searches for it and storageKey appends it, so changing
 * one spelling affects both the reading of stored choices and the lookup of old keys.
 */
#include "chat/ChatTypes.h"

namespace tessal::chat {

namespace providers {

QList<VornAIProvider> allCases() {
    // fromRawValue tries only the providers in this list, so one left out here could not be read
    // back from its name.
    return {VornAIProvider::openRouter, VornAIProvider::gemini, VornAIProvider::openai,
            VornAIProvider::anthropic};
}

QString rawValue(VornAIProvider provider) {
    switch (provider) {
    case VornAIProvider::openRouter:
        return QStringLiteral("OpenRouter");
    case VornAIProvider::gemini:
        return QStringLiteral("Gemini");
    case VornAIProvider::openai:
        return QStringLiteral("OpenAI");
    case VornAIProvider::anthropic:
        return QStringLiteral("Anthropic");
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case;
    // reaching this point with a value outside the enum is undefined behaviour.
    Q_UNREACHABLE();
}

std::optional<VornAIProvider> fromRawValue(const QString& raw) {
    for (VornAIProvider p : allCases())
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

QString model(VornAIProvider provider) {
    switch (provider) {
    case VornAIProvider::openRouter:
        return QStringLiteral(TESSAL_AI_MODEL_OPENROUTER);
    case VornAIProvider::gemini:
        return QStringLiteral(TESSAL_AI_MODEL_GEMINI);
    case VornAIProvider::openai:
        return QStringLiteral(TESSAL_AI_MODEL_OPENAI);
    case VornAIProvider::anthropic:
        return QStringLiteral(TESSAL_AI_MODEL_ANTHROPIC);
    }
    Q_UNREACHABLE();
}

QUrl keyUrl(VornAIProvider provider) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    switch (provider) {
    case VornAIProvider::openRouter:
        url.setHost(QStringLiteral(TESSAL_AI_KEYPAGE_HOST_OPENROUTER));
        url.setPath(QStringLiteral("/keys"));
        break;
    case VornAIProvider::gemini:
        url.setHost(QStringLiteral(TESSAL_AI_KEYPAGE_HOST_GEMINI));
        url.setPath(QStringLiteral("/apikey"));
        break;
    case VornAIProvider::openai:
        url.setHost(QStringLiteral(TESSAL_AI_KEYPAGE_HOST_OPENAI));
        url.setPath(QStringLiteral("/api-keys"));
        break;
    case VornAIProvider::anthropic:
        url.setHost(QStringLiteral(TESSAL_AI_KEYPAGE_HOST_ANTHROPIC));
        url.setPath(QStringLiteral("/settings/keys"));
        break;
    }
    return url;
}

QString storageKey(VornAIProvider provider) {
    // For gemini this gives "tessalvorn.ai.key.Gemini"; the text must match the entry already in
    // the settings or the old key is not found.
    return QStringLiteral("tessalvorn.ai.key.") + rawValue(provider);
}

} // namespace providers

VornChatMessage VornChatMessage::make(const QString& role, const QString& text, bool isError,
                                      std::optional<VornAIProvider> provider) {
    return VornChatMessage{QUuid::createUuid(), role, text, isError, provider};
}

} // namespace tessal::chat
