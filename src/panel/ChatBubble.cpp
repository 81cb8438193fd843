/*
 * Builds one message widget from a state copied at construction: child widgets take the texts and
 * colours, while painting reads the kept copy for the background. Nothing here applies a later
 * change of state.
 */
#include "panel/ChatBubble.h"

#include "panel/PanelLabel.h"
#include "panel/PanelStyle.h"
#include "panel/SelectableText.h"
#include "ui/Tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tessal {

ChatBubble::ChatBubble(const ChatBubbleState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    m_label = new PanelLabel(this);
    m_label->applyText(PanelText{state.label, TextRole::secondary, TextStyle::caption2});
    m_text = new SelectableText(this);
    m_text->setFont(PanelStyle::font(TextStyle::callout));
    m_text->setTextColor(state.isError ? ui::SystemColor::red() : PanelStyle::color(TextRole::primary));
    m_text->setText(state.text);
    column->addWidget(m_label);
    column->addWidget(m_text);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(state.label);
    setAccessibleDescription(state.text);
}

void ChatBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = PanelStyle::color(TextRole::primary);
    // Scales the colour's own alpha instead of replacing it: a primary alpha of 0.5 gives 0.03 for
    // a user line and 0.05 for others. A failure line that is not the user's gets the stronger
    // fill too.
    fill.setAlphaF(fill.alphaF() * (m_state.isUser ? 0.06f : 0.1f));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(shape, fill);
}

} // namespace tessal
