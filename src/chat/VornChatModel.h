#pragma once

#include "chat/ChatTypes.h"

#include <QList>
#include <QObject>
#include <QString>

namespace tessal {
class Settings;
}

namespace tessal::chat {

class ChatClient;
class VornAIKeyStore;

// The chat's state and its send flow: the chosen provider (remembered under
// "tessalvorn.ai.provider"), the conversation (in memory only), the composer text, the key field,
// a busy flag and a one-line status. At most one request is in flight: send() sets busy before it
// asks the key store for the key, and only the request's answer clears it. Each assistant line
// records the provider that answered. Every assignment notifies, also when the value is the same.
// Main thread only.
class VornChatModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString keyDraft READ keyDraft WRITE setKeyDraft NOTIFY keyDraftChanged)
public:
    static constexpr QLatin1String kProviderKey{"tessalvorn.ai.provider"};

    VornChatModel(Settings& settings, VornAIKeyStore& keys, ChatClient& client, QObject* parent = nullptr);
    ~VornChatModel() override;

    VornAIProvider provider() const { return m_provider; }
    // Stores the choice's raw value; nothing else reacts.
    void setProvider(VornAIProvider provider);
    const QList<VornChatMessage>& messages() const { return m_messages; }
    QString draft() const { return m_draft; }
    void setDraft(const QString& text);
    bool busy() const { return m_busy; }
    QString status() const { return m_status; }
    QString keyDraft() const { return m_keyDraft; }
    void setKeyDraft(const QString& text);

    // Sends the composer's text: nothing happens when it is blank or a request is in flight.
    void send();
    // The key field shows the current provider's stored key (once the keyring has answered; a load
    // overtaken by a newer one, or by a provider change, is dropped).
    void loadKeyField();
    // Stores the key field for the current provider; the status says what the keyring did.
    void saveKeyField();
    // Empties the conversation; a request in flight still delivers its answer.
    void clearChat();

    static QString statusReady() { return QStringLiteral("Ready"); }
    static QString statusThinking() { return QStringLiteral("Thinking\u2026"); }
    static QString statusError() { return QStringLiteral("Error"); }
    static QString statusCleared() { return QStringLiteral("Cleared"); }
    static QString statusNoKey() { return QStringLiteral("No key saved"); }
    static QString statusKeySaved() { return QStringLiteral("Key saved on this computer"); }

Q_SIGNALS:
    void providerChanged();
    void messagesChanged();
    void draftChanged();
    void busyChanged();
    void statusChanged();
    void keyDraftChanged();

private:
    void append(VornChatMessage message);
    void setBusy(bool busy);
    void setStatus(const QString& status);

    Settings& m_settings;
    VornAIKeyStore& m_keys;
    ChatClient& m_client;
    VornAIProvider m_provider;
    QList<VornChatMessage> m_messages;
    QString m_draft;
    bool m_busy = false;
    QString m_status = statusReady();
    QString m_keyDraft;
    quint64 m_keyLoads = 0; // the number of the latest key-field load
};

} // namespace tessal::chat
