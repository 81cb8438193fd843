#pragma once

#include "chat/ChatTypes.h"
#include "panel/ChatBubble.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tessal {

class PanelLabel;

namespace chat {
class VornChatModel;
}

// Everything the chat section shows, built from the model and the section's own state.
struct ChatSectionState {
    QString keysToggleTitle; // "Hide keys" while the key panel is open, else "API keys"
    bool keyPanelShown = false;
    QStringList providerNames; // the picker's rows, in the providers' order
    int providerIndex = 0;
    QUrl keyPage; // the "Get key…" page of the chosen provider
    bool placeholderShown = false;
    QList<ChatBubbleState> bubbles; // the last kVisibleLines lines, oldest first
    QString sendTitle;              // "…" while a request is in flight, else "Send"
    bool sendEnabled = false;
    QString status;

    static constexpr int kVisibleLines = 12;
    static ChatSectionState build(const chat::VornChatModel& chat, bool showKeys);
};

struct VornChatSectionOptions {
    chat::VornChatModel* chat = nullptr; // required; outlives the section
    // Opens a web page in the default browser ("Get key…"). None: the button stays out.
    std::function<void(const QUrl&)> openUrl;
};

// The chat in the menu panel: the header with the keys toggle, the key panel (provider picker,
// masked key field, "Save key", "Get key…", caption), the message list, the composer and the
// status footer. It only calls the model and shows what the model holds. Main thread only.
class VornChatSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    static constexpr int kKeyPanelSpacing = 6;
    static constexpr int kListSpacing = 6;
    static constexpr int kListMinHeight = 80;
    static constexpr int kListMaxHeight = 160;
    static constexpr int kComposerSpacing = 6;

    explicit VornChatSection(VornChatSectionOptions options, QWidget* parent = nullptr);
    ~VornChatSection() override;

    bool showKeys() const { return m_showKeys; }
    // The header button's action: opens or closes the key panel and reloads the key field.
    void toggleKeys();
    const ChatSectionState& state() const { return m_state; }

    // The parts, for tests and screenshots.
    QPushButton* keysToggle() const { return m_keysToggle; }
    QWidget* keyPanel() const { return m_keyPanel; }
    QComboBox* providerPicker() const { return m_picker; }
    QLineEdit* keyField() const { return m_keyField; }
    QPushButton* saveKeyButton() const { return m_saveKey; }
    QPushButton* getKeyButton() const { return m_getKey; }
    QScrollArea* messageList() const { return m_list; }
    PanelLabel* placeholder() const { return m_placeholder; }
    QList<ChatBubble*> bubbles() const { return m_bubbles; }
    QLineEdit* composer() const { return m_composer; }
    QPushButton* sendButton() const { return m_send; }
    PanelLabel* statusLabel() const { return m_status; }
    QPushButton* clearButton() const { return m_clear; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refresh();
    void applyBubbles(const QList<ChatBubbleState>& bubbles);
    void fitList();

    VornChatSectionOptions m_options;
    chat::VornChatModel* m_chat;
    bool m_showKeys = false;
    ChatSectionState m_state;

    QPushButton* m_keysToggle = nullptr;
    QWidget* m_keyPanel = nullptr;
    QComboBox* m_picker = nullptr;
    QLineEdit* m_keyField = nullptr;
    QPushButton* m_saveKey = nullptr;
    QPushButton* m_getKey = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_listContent = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    PanelLabel* m_placeholder = nullptr;
    QList<ChatBubble*> m_bubbles;
    QLineEdit* m_composer = nullptr;
    QPushButton* m_send = nullptr;
    PanelLabel* m_status = nullptr;
    QPushButton* m_clear = nullptr;
};

} // namespace tessal
