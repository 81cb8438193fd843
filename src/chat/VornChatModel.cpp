/*
 * Runs each chat turn as a chain of callbacks: the trimmed draft becomes a user line, the key
 * store delivers the provider's key, the client gets that key with a copy of the conversation, and
 * the outcome comes back as an assistant line. The busy flag spans the whole chain and keeps a
 * second turn from starting. The key field loads and saves through the same key store. Setters
 * assign before they emit, so a slot that reads the property gets the new value.
 */
#include "chat/VornChatModel.h"

#include "base/Settings.h"
#include "chat/VornAIClient.h"
#include "chat/VornAIKeyStore.h"

namespace tessal::chat {

// A stored value that fromRawValue does not recognise falls back to openRouter, and the fallback
// is not written to the settings here.
VornChatModel::VornChatModel(Settings& settings, VornAIKeyStore& keys, ChatClient& client, QObject* parent)
    : QObject(parent), m_settings(settings), m_keys(keys), m_client(client),
      m_provider(
          providers::fromRawValue(settings.stringValue(kProviderKey)).value_or(VornAIProvider::openRouter)) {}

VornChatModel::~VornChatModel() = default;

void VornChatModel::setProvider(VornAIProvider provider) {
    m_provider = provider;
    m_settings.setString(kProviderKey, providers::rawValue(provider));
    Q_EMIT providerChanged();
}

void VornChatModel::setDraft(const QString& text) {
    m_draft = text;
    Q_EMIT draftChanged();
}

void VornChatModel::setKeyDraft(const QString& text) {
    m_keyDraft = text;
    Q_EMIT keyDraftChanged();
}

void VornChatModel::setBusy(bool busy) {
    m_busy = busy;
    Q_EMIT busyChanged();
}

void VornChatModel::setStatus(const QString& status) {
    m_status = status;
    Q_EMIT statusChanged();
}

void VornChatModel::append(VornChatMessage message) {
    m_messages.append(std::move(message));
    Q_EMIT messagesChanged();
}

void VornChatModel::send() {
    const QString text = m_draft.trimmed();
    if (text.isEmpty() || m_busy) return;
    setDraft(QString());
    append(VornChatMessage::make(kRoleUser, text));
    setBusy(true);
    setStatus(statusThinking());
    // The request's snapshot: the provider and the conversation as they are now, and that
    // provider's key once the keyring has given it. Later changes do not touch the request.
    const VornAIProvider provider = m_provider;
    // Copied after the append, so the request ends with the new user line.
    const QList<VornChatMessage> conversation = m_messages;
    // Each way a request can end passes through here, so busy is cleared for failures too; an
    // error becomes an assistant line with its flag set to true.
    const auto finish = [this, provider](const ChatOutcome& outcome) {
        if (outcome.ok())
            append(VornChatMessage::make(kRoleAssistant, *outcome.text, false, provider));
        else
            append(VornChatMessage::make(kRoleAssistant, outcome.error.description, true, provider));
        setBusy(false);
        setStatus(outcome.ok() ? statusReady() : statusError());
    };
    m_keys.get(provider, this, [this, provider, conversation, finish](const VornAIKeyStore::KeyRead& read) {
        // A keyring that cannot be read is not a missing key: say so rather than ask for one.
        if (read.key.trimmed().isEmpty() && !read.readError.isEmpty()) {
            const QString d = providers::rawValue(provider);
            return finish(
                ChatOutcome{std::nullopt, ChatError{d, 0,
                                                    QStringLiteral("Could not read your ") + d +
                                                        QStringLiteral(" API key from the keyring: ") +
                                                        read.readError + QStringLiteral(".")}});
        }
        // A blank key without a read error also gets here, so the client decides what a missing
        // key means.
        m_client.request(provider, read.key, conversation, this, finish);
    });
}

void VornChatModel::loadKeyField() {
    const quint64 load = ++m_keyLoads;
    const VornAIProvider provider = m_provider;
    m_keys.get(provider, this, [this, load, provider](const VornAIKeyStore::KeyRead& read) {
        // If loads 1 and 2 are both waiting, m_keyLoads is 2 and answer 1 is dropped. The provider
        // is compared as well because setProvider does not advance the counter.
        if (load != m_keyLoads || provider != m_provider) return;
        setKeyDraft(read.key);
        if (!read.readError.isEmpty()) setStatus(QStringLiteral("Key not read: ") + read.readError);
    });
}

void VornChatModel::saveKeyField() {
    // Noted now, because the field may be edited before the keyring answers.
    const bool empty = m_keyDraft.trimmed().isEmpty();
    m_keys.set(m_provider, m_keyDraft, this, [this, empty](const VornAIKeyStore::SaveOutcome& outcome) {
        if (!outcome.ok)
            setStatus(QStringLiteral("Key not saved: ") + outcome.error);
        else
            setStatus(empty ? statusNoKey() : statusKeySaved());
    });
}

void VornChatModel::clearChat() {
    m_messages.clear();
    Q_EMIT messagesChanged();
    setStatus(statusCleared());
}

} // namespace tessal::chat
