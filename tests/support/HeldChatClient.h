#pragma once

#include "chat/VornAIClient.h"

#include <QCoreApplication>
#include <QList>

namespace tessal::test {

// A chat client that keeps every request until the test answers it by hand.
class HeldChatClient final : public chat::ChatClient {
public:
    struct Call {
        chat::VornAIProvider provider;
        QString key;
        QList<chat::VornChatMessage> messages;
        std::function<void(const chat::ChatOutcome&)> done;
    };
    void request(chat::VornAIProvider provider, const QString& apiKey,
                 const QList<chat::VornChatMessage>& messages, QObject*,
                 std::function<void(const chat::ChatOutcome&)> done) override {
        calls.append(Call{provider, apiKey, messages, std::move(done)});
    }
    void reply(int i, const QString& text) { calls[i].done(chat::ChatOutcome{text, {}}); }
    void fail(int i, const chat::ChatError& error) { calls[i].done(chat::ChatOutcome{std::nullopt, error}); }

    QList<Call> calls;
};

// Runs queued answers (an in-memory keyring's, and what they start) to the end.
inline void settlePostedEvents() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::sendPostedEvents();
}

} // namespace tessal::test
