/*
 * Lays out the chat section once and then keeps it in step with the chat model. User input goes to
 * the model through its setters and actions; the model's change signals lead back to refresh(),
 * which builds a fresh ChatSectionState and copies it into the widgets. The only state the section
 * owns is whether the key panel is open and the last snapshot, against which the next one is
 * compared to avoid rebuilding the bubbles. The list's height follows its content through an event
 * filter.
 */
#include "panel/VornChatSection.h"

#include "chat/VornChatModel.h"
#include "panel/PanelLabel.h"
#include "panel/PanelStyle.h"
#include "ui/Theme.h"
#include "ui/Tokens.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tessal {

using chat::VornChatMessage;
using chat::VornChatModel;
namespace providers = chat::providers;

namespace {

const QString kCaption = QStringLiteral("Keys stay on this computer. OpenRouter, Gemini, OpenAI, Anthropic.");
const QString kPlaceholder = QStringLiteral("Ask about battery drain, power tips, or anything else.");

PanelLabel* makeLabel(const QString& text, TextStyle style, TextRole role, QWidget* parent) {
    auto* l = new PanelLabel(parent);
    // PanelText takes the role before the style, the reverse of this function's parameters.
    l->applyText(PanelText{text, role, style});
    return l;
}

QPushButton* button(const QString& title, bool borderless, TextStyle style, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setFlat(borderless);
    b->setFont(PanelStyle::font(style));
    b->setCursor(Qt::PointingHandCursor);
    // Inside a dialog, an auto-default button could be pressed by Return in a text field, so this
    // is turned off.
    b->setAutoDefault(false);
    if (borderless) {
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, ui::SystemColor::accent());
        b->setPalette(p);
        ui::styleLinkButton(b);
    }
    return b;
}

QLineEdit* field(const QString& placeholder, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    f->setFont(PanelStyle::font(TextStyle::callout));
    f->setClearButtonEnabled(false);
    return f;
}

} // namespace

// Reads the model without changing it, so it can run on each signal. The result is a plain value
// that refresh() can compare with the previous one.
ChatSectionState ChatSectionState::build(const VornChatModel& chat, bool showKeys) {
    ChatSectionState s;
    s.keyPanelShown = showKeys;
    s.keysToggleTitle = showKeys ? QStringLiteral("Hide keys") : QStringLiteral("API keys");
    const QList<chat::VornAIProvider> all = providers::allCases();
    for (chat::VornAIProvider p : all)
        s.providerNames << providers::rawValue(p);
    // The position in allCases() doubles as the picker's row, because build() of the section fills
    // the picker from the same list. A provider not in the list gives -1, which leaves the picker
    // with no selection.
    s.providerIndex = int(all.indexOf(chat.provider()));
    s.keyPage = providers::keyUrl(chat.provider());
    const QList<VornChatMessage>& messages = chat.messages();
    s.placeholderShown = messages.isEmpty();
    // Skips all but the newest kVisibleLines messages: with 15 messages the loop starts at index 3
    // and shows 3 to 14; with 5 the difference is negative and it starts at 0.
    const qsizetype first = std::max<qsizetype>(0, messages.size() - kVisibleLines);
    for (qsizetype i = first; i < messages.size(); ++i) {
        const VornChatMessage& m = messages.at(i);
        ChatBubbleState b;
        b.id = m.id;
        b.isUser = m.isUser();
        b.isError = m.isError;
        b.text = m.text;
        // A reply that carries no provider of its own is labelled with the one chosen now, so its
        // label follows the picker.
        b.label =
            b.isUser ? QStringLiteral("You") : providers::rawValue(m.provider.value_or(chat.provider()));
        s.bubbles.append(b);
    }
    s.sendTitle = chat.busy() ? QStringLiteral("\u2026") : QStringLiteral("Send");
    // A draft of blanks alone counts as empty, and a running request disables the button whatever
    // the draft holds.
    s.sendEnabled = !chat.busy() && !chat.draft().trimmed().isEmpty();
    s.status = chat.status();
    return s;
}

// m_chat is read from m_options, not from the parameter, which has already been moved from. This
// relies on m_options being declared before m_chat in the class.
VornChatSection::VornChatSection(VornChatSectionOptions options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_chat(m_options.chat) {
    Q_ASSERT(m_chat);
    build();
    // The braced list needs one common element type, so a signal with other parameters cannot
    // simply be added here. Each of them triggers the same full refresh.
    for (auto signal :
         {&VornChatModel::providerChanged, &VornChatModel::messagesChanged, &VornChatModel::draftChanged,
          &VornChatModel::busyChanged, &VornChatModel::statusChanged, &VornChatModel::keyDraftChanged})
        connect(m_chat, signal, this, &VornChatSection::refresh);
    // Fills the widgets with what the model already holds, since no signal announces that. It must
    // come after build(), which creates the widgets refresh() writes to.
    refresh();
}

VornChatSection::~VornChatSection() = default;

void VornChatSection::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);

    // 1. Header.
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("AI Chat"), TextStyle::callout, TextRole::secondary, this));
    header->addStretch(1);
    m_keysToggle = button(QStringLiteral("API keys"), true, TextStyle::caption, this);
    connect(m_keysToggle, &QPushButton::clicked, this, &VornChatSection::toggleKeys);
    header->addWidget(m_keysToggle);
    column->addLayout(header);

    // 2. Key panel.
    m_keyPanel = new QWidget(this);
    auto* keys = new QVBoxLayout(m_keyPanel);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(kKeyPanelSpacing);
    m_picker = new QComboBox(m_keyPanel);
    m_picker->setAccessibleName(QStringLiteral("Provider"));
    m_picker->setFont(PanelStyle::font(TextStyle::callout));
    for (chat::VornAIProvider p : providers::allCases()) {
        m_picker->addItem(providers::rawValue(p));
        // Screen readers read each row of the list as a name and what it is.
        m_picker->setItemData(m_picker->count() - 1, QStringLiteral("AI provider"),
                              Qt::AccessibleDescriptionRole);
    }
    // Flat, in the panel's own look (the light rounded fill of its bordered buttons), not the
    // style's raised gradient; the label sits on the same line, centred with it.
    ui::styleFlatComboBox(m_picker);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(
        makeLabel(QStringLiteral("Provider"), TextStyle::callout, TextRole::primary, m_keyPanel), 0,
        Qt::AlignVCenter);
    pickerRow->addWidget(m_picker, 1, Qt::AlignVCenter);
    keys->addLayout(pickerRow);
    // activated comes only from a user's choice, not from the setCurrentIndex() in refresh(), so
    // updating the picker does not set the provider again.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QList<chat::VornAIProvider> all = providers::allCases();
        if (index < 0 || index >= all.size()) return;
        m_chat->setProvider(all.at(index));
        // Called after setProvider(), so the key field is loaded with the new choice already in
        // place.
        m_chat->loadKeyField();
    });
    m_keyField = field(QStringLiteral("API key"), m_keyPanel);
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setAccessibleName(QStringLiteral("API key"));
    // textEdited is not emitted for setText(), so refresh() can write to the field without feeding
    // the text back to the model.
    connect(m_keyField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_chat->setKeyDraft(text); });
    keys->addWidget(m_keyField);
    auto* keyButtons = new QHBoxLayout;
    m_saveKey = button(QStringLiteral("Save key"), false, TextStyle::callout, m_keyPanel);
    connect(m_saveKey, &QPushButton::clicked, this, [this] { m_chat->saveKeyField(); });
    keyButtons->addWidget(m_saveKey);
    // Without an openUrl callback m_getKey stays null, so users of getKeyButton() must allow for
    // that.
    if (m_options.openUrl) {
        m_getKey = button(QStringLiteral("Get key\u2026"), true, TextStyle::callout, m_keyPanel);
        connect(m_getKey, &QPushButton::clicked, this, [this] {
            // The address is looked up at the click, so it belongs to the provider chosen at that
            // moment.
            const QUrl page = providers::keyUrl(m_chat->provider());
            if (page.isValid()) m_options.openUrl(page);
        });
        keyButtons->addWidget(m_getKey);
    }
    keyButtons->addStretch(1);
    keys->addLayout(keyButtons);
    auto* caption = makeLabel(kCaption, TextStyle::caption2, TextRole::secondary, m_keyPanel);
    caption->setMaxLines(0);
    keys->addWidget(caption);
    column->addWidget(m_keyPanel);

    // 3. Message list.
    m_list = new QScrollArea(this);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui::styleSlimScrollBar(m_list->verticalScrollBar(), 6);
    m_list->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget(m_list);
    m_listContent->setAutoFillBackground(false);
    m_listColumn = new QVBoxLayout(m_listContent);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(kListSpacing);
    m_placeholder = makeLabel(kPlaceholder, TextStyle::caption, TextRole::secondary, m_listContent);
    m_placeholder->setMaxLines(0);
    m_listColumn->addWidget(m_placeholder);
    // The column's order is placeholder, bubbles, stretch. The stretch takes the spare height,
    // which keeps a short chat at the top, and applyBubbles() relies on the placeholder being at
    // index 0.
    m_listColumn->addStretch(1);
    m_list->setWidget(m_listContent);
    // Lets eventFilter() see when the content's layout or size changes, so the list's height can
    // follow.
    m_listContent->installEventFilter(this);
    column->addWidget(m_list);

    // 4. Composer.
    auto* composer = new QHBoxLayout;
    composer->setSpacing(kComposerSpacing);
    m_composer = field(QStringLiteral("Message\u2026"), this);
    m_composer->setAccessibleName(QStringLiteral("Message"));
    connect(m_composer, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_chat->setDraft(text); });
    connect(m_composer, &QLineEdit::returnPressed, this, [this] { m_chat->send(); });
    composer->addWidget(m_composer, 1);
    m_send = button(QStringLiteral("Send"), false, TextStyle::callout, this);
    // The prominent style: filled with the accent colour, dimmed while disabled.
    ui::styleProminentButton(m_send, ui::SystemColor::accent());
    connect(m_send, &QPushButton::clicked, this, [this] { m_chat->send(); });
    composer->addWidget(m_send);
    column->addLayout(composer);

    // 5. Footer.
    auto* footer = new QHBoxLayout;
    m_status = makeLabel(QString(), TextStyle::caption2, TextRole::secondary, this);
    footer->addWidget(m_status, 1);
    m_clear = button(QStringLiteral("Clear"), true, TextStyle::caption2, this);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_chat->clearChat(); });
    footer->addWidget(m_clear);
    column->addLayout(footer);
}

void VornChatSection::toggleKeys() {
    m_showKeys = !m_showKeys;
    // Flipping m_showKeys emits no model signal, so the panel is updated by a direct call.
    refresh();
    // Opening and closing both reload the field, so a key typed and not saved is dropped.
    m_chat->loadKeyField();
}

void VornChatSection::refresh() {
    const ChatSectionState next = ChatSectionState::build(*m_chat, m_showKeys);
    m_keysToggle->setText(next.keysToggleTitle);
    m_keyPanel->setVisible(next.keyPanelShown);
    if (m_picker->currentIndex() != next.providerIndex) m_picker->setCurrentIndex(next.providerIndex);
    // Writes only on a difference: setText() moves the cursor to the end, which would disturb
    // someone typing in the middle. After a keystroke the model normally holds the same text
    // already, so nothing is written. The composer below works the same way.
    if (m_keyField->text() != m_chat->keyDraft()) m_keyField->setText(m_chat->keyDraft());
    if (m_composer->text() != m_chat->draft()) m_composer->setText(m_chat->draft());
    m_placeholder->setVisible(next.placeholderShown);
    // m_state still holds the previous snapshot here, so it must not be replaced before this
    // comparison. Changes to the draft or the status alone leave the existing bubbles in place.
    if (next.bubbles != m_state.bubbles || m_bubbles.size() != next.bubbles.size())
        applyBubbles(next.bubbles);
    m_send->setText(next.sendTitle);
    m_send->setEnabled(next.sendEnabled);
    m_status->setText(next.status);
    m_state = next;
    fitList();
}

// The list is as tall as its lines, between kListMinHeight and kListMaxHeight; beyond that it
// scrolls.
void VornChatSection::fitList() {
    // Before the first layout the viewport may have no useful width yet, so the list's own width
    // stands in.
    const int width = m_list->viewport()->width() > 1 ? m_list->viewport()->width() : m_list->width();
    // Wrapped text grows taller as the width shrinks, so the height is asked for at the actual
    // width where the layout supports it.
    const int content = m_listColumn->hasHeightForWidth() ? m_listColumn->totalHeightForWidth(width)
                                                          : m_listColumn->sizeHint().height();
    // A content height of 40 gives 80, 120 stays 120, and 300 gives 160 with scrolling. Setting
    // the same height again changes nothing, so the resize events this causes die out.
    m_list->setFixedHeight(std::clamp(content, kListMinHeight, kListMaxHeight));
}

bool VornChatSection::eventFilter(QObject* watched, QEvent* event) {
    // A LayoutRequest arrives when a child's size needs change, a Resize when a new width may wrap
    // the lines differently. The event itself is passed on, not consumed.
    if (watched == m_listContent &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        fitList();
    return QWidget::eventFilter(watched, event);
}

// The list keeps its scroll position: nothing here scrolls it.
void VornChatSection::applyBubbles(const QList<ChatBubbleState>& bubbles) {
    // Deleting a widget also takes it out of its layout, so the column is back to the placeholder
    // and the stretch before the new bubbles go in.
    for (ChatBubble* b : std::as_const(m_bubbles))
        delete b;
    m_bubbles.clear();
    int at = 1; // after the placeholder
    for (const ChatBubbleState& state : bubbles) {
        auto* bubble = new ChatBubble(state, m_listContent);
        // Inserting rather than appending keeps the stretch last: three bubbles take indexes 1, 2
        // and 3 and push it to 4.
        m_listColumn->insertWidget(at++, bubble);
        m_bubbles.append(bubble);
    }
}

} // namespace tessal
