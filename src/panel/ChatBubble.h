#pragma once

#include <QString>
#include <QUuid>
#include <QWidget>

namespace tessal {

class PanelLabel;
class SelectableText;

// One line of the message list as shown.
struct ChatBubbleState {
    QUuid id;
    QString label; // "You", or the name of the provider that answered
    QString text;
    bool isUser = false;
    bool isError = false;
    bool operator==(const ChatBubbleState& other) const = default;
};

// One message: its label above its text, on a rounded background (lighter for assistant lines),
// the text in red for a failure line.
class ChatBubble final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 8;
    static constexpr int kSpacing = 2;
    static constexpr qreal kCornerRadius = 8;

    explicit ChatBubble(const ChatBubbleState& state, QWidget* parent = nullptr);
    const ChatBubbleState& state() const { return m_state; }
    PanelLabel* label() const { return m_label; }
    SelectableText* textView() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatBubbleState m_state;
    PanelLabel* m_label;
    SelectableText* m_text;
};

} // namespace tessal
