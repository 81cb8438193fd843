// The chat section: its view-state builder, what its controls do, and screenshots of its states
// (screens/panel-chat-*.png).

#include "base/Settings.h"
#include "chat/VornAIKeyStore.h"
#include "chat/VornChatModel.h"
#include "panel/PanelLabel.h"
#include "panel/PanelStyle.h"
#include "panel/SelectableText.h"
#include "panel/VornChatSection.h"
#include "platform/fake/FakeSecretStore.h"
#include "ui/FlatStyle.h"
#include "ui/Screenshot.h"
#include "ui/Theme.h"

#include "HeldChatClient.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace tessal;
using namespace tessal::chat;
using test::HeldChatClient;

namespace {

// The tests use this name to seed and read the fake keyring directly. It has to be the service
// name VornAIKeyStore looks under, or the keys seeded in keyPanel() would never reach the key
// field.
const QString kService = QStringLiteral("tessalvorn.ai.keys");

// Called between an action and the check of its effect, so that work queued on the event loop is
// done before the test looks.
void settle() {
    test::settlePostedEvents();
}

// The model over an in-memory keyring and a client answered by hand.
struct Chat {
    // Members are built in the order they are declared below, not in the order of this list:
    // secrets and client have no entry here but already exist when keys and model take them.
    Chat()
        : settings(dir.filePath(QStringLiteral("s.json"))), keys(secrets, settings),
          model(settings, keys, client) {}

    // Takes the same path as the composer, draft first and then send. The request then stays open
    // until the test calls client.reply() or client.fail() with its index, counted from 0 in
    // sending order.
    void say(const QString& text) {
        model.setDraft(text);
        model.send();
        settle();
    }

    // Has to stay the first member: the settings path is taken from it, and as members are
    // destroyed in reverse order, the directory is removed only after everything that uses it.
    QTemporaryDir dir;
    Settings settings;
    platform::FakeSecretStore secrets;
    VornAIKeyStore keys;
    HeldChatClient client;
    VornChatModel model;
};

// The section in a panel-wide dark frame, as the menu panel shows it.
struct Frame {
    // The section is given a plain pointer to the model, so the model must outlive the frame.
    // Tests get this by declaring Chat before Frame, since locals are destroyed in reverse order.
    explicit Frame(VornChatModel& model) {
        ui::applyDarkTheme(&window);
        QPalette p = window.palette();
        p.setColor(QPalette::Window, PanelStyle::background());
        window.setPalette(p);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 14, 16, 14);
        VornChatSectionOptions options;
        options.chat = &model;
        // Records the address instead of opening a browser. The lambda holds this, so a Frame has
        // to stay at the place where it was built.
        options.openUrl = [this](const QUrl& url) { opened << url; };
        section = new VornChatSection(std::move(options), &window);
        column->addWidget(section);
        window.resize(300, 400);
        // Shown for real, because isVisible() on a child is false while its window is hidden, and
        // the tests check the visibility of the key panel and the placeholder.
        window.show();
        fit();
    }
    // As tall as the section needs at the panel's width.
    void fit() {
        // Pending changes must reach the widgets before the height is measured, and the second
        // call lets the resize take effect. Of the 300 pixels, the margins take 16 on each side,
        // which leaves the section 268.
        QCoreApplication::processEvents();
        window.layout()->activate();
        window.resize(300, window.layout()->totalHeightForWidth(300));
        QCoreApplication::processEvents();
    }
    QWidget window;
    // Owned by window as its child, so it is never deleted here.
    VornChatSection* section = nullptr;
    QList<QUrl> opened;
};

} // namespace

// Qt Test runs the private slots as tests. save() stands outside that section because it is a
// helper with arguments, not a test.
class TestChatSection : public QObject {
    Q_OBJECT

    void save(Frame& frame, const QString& name) {
        // Fits again because the test may have changed the content, such as opening the key panel,
        // since the frame was built.
        frame.fit();
        const QString file = ui::saveScreenshot(&frame.window, QStringLiteral("panel-chat-") + name);
        // A failed check returns from save() only. The test is marked as failed, but its caller
        // carries on with the next line.
        QVERIFY2(!file.isEmpty() && QFileInfo(file).size() > 0, qPrintable(name));
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(*qApp); }

    void emptyConversation() {
        Chat chat;
        // The state is built from the model alone, without a widget. The second argument says
        // whether the key panel is open, which also picks the toggle's title.
        const ChatSectionState s = ChatSectionState::build(chat.model, false);
        QCOMPARE(s.keysToggleTitle, QStringLiteral("API keys"));
        QVERIFY(!s.keyPanelShown);
        QVERIFY(s.placeholderShown);
        QVERIFY(s.bubbles.isEmpty());
        QCOMPARE(s.sendTitle, QStringLiteral("Send"));
        QVERIFY(!s.sendEnabled);
        QCOMPARE(s.status, QStringLiteral("Ready"));
        // The order matters: the picker's indexes refer to it, so 2 is OpenAI in keyPanel() and 3
        // is Anthropic in the next test.
        QCOMPARE(s.providerNames, (QStringList{"OpenRouter", "Gemini", "OpenAI", "Anthropic"}));
        QCOMPARE(s.keyPage.path(), QStringLiteral("/keys"));
    }

    // Thirteen lines show lines 2 to 13; answers keep the name of the provider that gave them.
    void lastTwelveLinesWithTheirProviders() {
        Chat chat;
        // Six rounds give 12 lines, and the open question q7 makes 13. The window of 12 therefore
        // drops q1 and starts at a1.
        for (int i = 1; i <= 6; ++i) {
            chat.say(QStringLiteral("q%1").arg(i));
            chat.client.reply(i - 1, QStringLiteral("a%1").arg(i));
        }
        // Switched after the six answers, so the label check on a1 would fail if labels came from
        // the current provider.
        chat.model.setProvider(VornAIProvider::anthropic);
        chat.say(QStringLiteral("q7"));
        QCOMPARE(chat.model.messages().size(), 13);
        const ChatSectionState s = ChatSectionState::build(chat.model, true);
        QCOMPARE(s.bubbles.size(), 12);
        QCOMPARE(s.bubbles.first().text, QStringLiteral("a1"));
        QCOMPARE(s.bubbles.first().label, QStringLiteral("OpenRouter"));
        QCOMPARE(s.bubbles.last().text, QStringLiteral("q7"));
        QCOMPARE(s.bubbles.last().label, QStringLiteral("You"));
        // q7 has no answer yet, so the button shows the waiting title.
        QCOMPARE(s.sendTitle, QStringLiteral("\u2026"));
        QVERIFY(!s.sendEnabled);
        QCOMPARE(s.keysToggleTitle, QStringLiteral("Hide keys"));
        QCOMPARE(s.providerIndex, 3);
    }

    void sendEnabled_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("text") << "hello" << true;
        QTest::newRow("only spaces") << "   " << false;
        QTest::newRow("line break") << "\n" << false;
    }
    void sendEnabled() {
        QFETCH(QString, draft);
        QFETCH(bool, enabled);
        Chat chat;
        Frame frame(chat.model);
        frame.section->composer()->setText(draft);
        // setText() does not emit textEdited, which Qt keeps for edits by the user, so the signal
        // is sent by hand.
        Q_EMIT frame.section->composer()->textEdited(draft);
        QCOMPARE(frame.section->sendButton()->isEnabled(), enabled);
        // Return is pressed in the disabled cases too: the keyboard must not get round the rule
        // that the button shows.
        QTest::keyClick(frame.section->composer(), Qt::Key_Return);
        settle();
        QCOMPARE(chat.model.messages().size(), enabled ? 1 : 0);
        // A sent draft empties the field; a refused one stays as typed.
        QCOMPARE(frame.section->composer()->text(), enabled ? QString() : draft);
    }

    // Opening and closing the key panel reloads the stored key: a typed key that was not saved
    // is dropped. Another provider shows its own key.
    void keyPanel() {
        Chat chat;
        chat.secrets.setItem(kService, QStringLiteral("OpenRouter"), QStringLiteral("sk-or-1"));
        chat.secrets.setItem(kService, QStringLiteral("OpenAI"), QStringLiteral("sk-oa-1"));
        Frame frame(chat.model);
        VornChatSection& s = *frame.section;
        QVERIFY(!s.keyPanel()->isVisible());
        s.keysToggle()->click();
        settle();
        QVERIFY(s.keyPanel()->isVisible());
        QCOMPARE(s.keysToggle()->text(), QStringLiteral("Hide keys"));
        QCOMPARE(s.keyField()->echoMode(), QLineEdit::Password);
        QCOMPARE(s.keyField()->text(), QStringLiteral("sk-or-1"));

        // Real key events, so textEdited fires by itself here. The cursor is at the end after the
        // stored key was set, so the text is appended.
        QTest::keyClicks(s.keyField(), QStringLiteral("-typed"));
        QCOMPARE(chat.model.keyDraft(), QStringLiteral("sk-or-1-typed"));
        s.keysToggle()->click();
        settle();
        QVERIFY(!s.keyPanel()->isVisible());
        QCOMPARE(chat.model.keyDraft(), QStringLiteral("sk-or-1"));

        s.keysToggle()->click();
        s.providerPicker()->setCurrentIndex(2);
        // setCurrentIndex() does not emit activated, which stands for a choice by the user, so it
        // is sent by hand.
        Q_EMIT s.providerPicker()->activated(2);
        settle();
        QCOMPARE(chat.model.provider(), VornAIProvider::openai);
        QCOMPARE(s.keyField()->text(), QStringLiteral("sk-oa-1"));

        s.getKeyButton()->click();
        QCOMPARE(frame.opened.size(), 1);
        // The page follows the chosen provider: this is OpenAI's, while the default provider in
        // emptyConversation() has /keys.
        QCOMPARE(frame.opened.first().path(), QStringLiteral("/api-keys"));

        s.keyField()->setText(QStringLiteral("sk-oa-2"));
        Q_EMIT s.keyField()->textEdited(QStringLiteral("sk-oa-2"));
        s.saveKeyButton()->click();
        settle();
        QCOMPARE(s.statusLabel()->text(), QStringLiteral("Key saved on this computer"));
        // Read from the keyring itself, so the check covers what was stored and under which
        // provider, not just the status text.
        QCOMPARE(chat.secrets.item(kService, QStringLiteral("OpenAI")), QStringLiteral("sk-oa-2"));
    }

    // Replies are the service's text: shown as written, never as markup or links, and selectable.
    void repliesArePlainText() {
        Chat chat;
        chat.say(QStringLiteral("hi"));
        const QString markup = QStringLiteral("<b>bold</b> <a href=\"https://evil.example\">click</a> &amp;");
        chat.client.reply(0, markup);
        // Built after the reply, so the bubbles must come from the messages already in the model,
        // not from a later change signal.
        Frame frame(chat.model);
        QCOMPARE(frame.section->bubbles().size(), 2);
        SelectableText* text = frame.section->bubbles().last()->textView();
        // Had the text been read as markup, the tags would be gone and &amp; would have become a
        // single &.
        QCOMPARE(text->text(), markup);
        QVERIFY(text->isReadOnly());
        QVERIFY(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QVERIFY(!text->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse));
        // toHtml() escapes literal characters, so an escaped tag proves that the document holds
        // "<b>" as text.
        QVERIFY(text->document()->toHtml().contains(QLatin1String("&lt;b&gt;")));
    }

    void clearShowsThePlaceholderAgain() {
        Chat chat;
        chat.say(QStringLiteral("hi"));
        Frame frame(chat.model);
        QVERIFY(!frame.section->placeholder()->isVisible());
        frame.section->clearButton()->click();
        // Checked without settle(), so the click itself has to bring the view up to date.
        QVERIFY(frame.section->placeholder()->isVisible());
        QVERIFY(frame.section->bubbles().isEmpty());
        QCOMPARE(frame.section->statusLabel()->text(), QStringLiteral("Cleared"));
        QCOMPARE(frame.section->sendButton()->text(), QStringLiteral("\u2026")); // the request still runs
    }

    // Sending without a key gives an error line; a key saved afterwards leaves the line as history,
    // and the status line says the key is in place.
    void keySavedAfterTheMissingKeyError() {
        Chat chat;
        Frame frame(chat.model);
        chat.say(QStringLiteral("Hello"));
        chat.client.fail(0, ChatError{QStringLiteral("OpenRouter"), 401,
                                      QStringLiteral("Add your OpenRouter API key in Chat settings.")});
        settle();
        QCOMPARE(chat.model.status(), VornChatModel::statusError());
        frame.section->toggleKeys();
        chat.model.setKeyDraft(QStringLiteral("sk-or-v1-0123456789"));
        chat.model.saveKeyField();
        settle();
        QCOMPARE(frame.section->statusLabel()->text(), VornChatModel::statusKeySaved());
        // The question and the error line: saving the key neither removes the error nor adds a
        // line of its own.
        QCOMPARE(frame.section->bubbles().size(), 2);
    }

    // The provider picker sits on its label's line, in the panel's flat look.
    void providerPickerOnItsLabelsLine() {
        Chat chat;
        Frame frame(chat.model);
        frame.section->toggleKeys();
        settle();
        // Positions mean something only after the opened key panel has been laid out.
        frame.fit();
        QComboBox* picker = frame.section->providerPicker();
        PanelLabel* panelLabel = nullptr;
        for (PanelLabel* l : frame.section->findChildren<PanelLabel*>())
            if (l->text() == QLatin1String("Provider")) panelLabel = l;
        QVERIFY(panelLabel);
        // Both centres are mapped to the window, because positions inside two different widgets
        // cannot be compared directly.
        const int labelMid = panelLabel->mapTo(&frame.window, panelLabel->rect().center()).y();
        const int pickerMid = picker->mapTo(&frame.window, picker->rect().center()).y();
        // One pixel is allowed because centres are whole numbers: widgets of odd and even height
        // cannot always line up exactly.
        QVERIFY2(std::abs(labelMid - pickerMid) <= 1,
                 qPrintable(QStringLiteral("label at %1, picker at %2").arg(labelMid).arg(pickerMid)));
        QCOMPARE(ui::FlatStyle::lookOf(picker), ui::FlatStyle::Look::flatComboBox);
    }

    // Each block has its own Chat and Frame, so no keys, messages or scroll position carry over
    // from one picture to the next.
    void screenshots() {
        {
            Chat chat;
            Frame frame(chat.model);
            QCOMPARE(frame.section->messageList()->height(), VornChatSection::kListMinHeight);
            save(frame, QStringLiteral("empty"));
        }
        {
            Chat chat;
            chat.secrets.setItem(kService, QStringLiteral("OpenRouter"),
                                 QStringLiteral("sk-or-v1-0123456789"));
            Frame frame(chat.model);
            frame.section->toggleKeys();
            settle();
            save(frame, QStringLiteral("keys-open"));
        }
        {
            Chat chat;
            chat.say(QStringLiteral("Why did my battery drop 20% in the last hour?"));
            chat.client.reply(
                0, QStringLiteral("Firefox used most of the CPU time. Closing busy tabs and lowering "
                                  "the screen brightness will help."));
            chat.model.setProvider(VornAIProvider::anthropic);
            chat.say(QStringLiteral("And what about the GPU?"));
            // Index 1 is the second request; the first was answered above.
            chat.client.fail(
                1, ChatError{QStringLiteral("Anthropic"), 401,
                             QStringLiteral("Anthropic HTTP 401: {\"type\":\"error\",\"error\":{\"type\":"
                                            "\"authentication_error\",\"message\":\"invalid x-api-key\"}}")});
            chat.model.setDraft(QStringLiteral("Thanks"));
            Frame frame(chat.model);
            // These four lines need more room than the list may take, so it stops at its greatest
            // height and scrolls.
            QCOMPARE(frame.section->messageList()->height(), VornChatSection::kListMaxHeight);
            QScrollBar* bar = frame.section->messageList()->verticalScrollBar();
            bar->setValue(bar->maximum()); // the list does not follow new lines by itself
            save(frame, QStringLiteral("conversation-error"));
        }
        {
            // A question and its answer: the reply is in view.
            Chat chat;
            chat.secrets.setItem(kService, QStringLiteral("OpenRouter"),
                                 QStringLiteral("sk-or-v1-0123456789"));
            chat.say(QStringLiteral("Is 7 W a lot for this laptop?"));
            chat.client.reply(
                0, QStringLiteral("No: 7 W while browsing is typical. Video calls take 10 to 15 W."));
            settle();
            Frame frame(chat.model);
            QScrollBar* bar = frame.section->messageList()->verticalScrollBar();
            // If both bubbles fit, the bar has no range and both values are 0.
            QCOMPARE(bar->value(), bar->maximum()); // nothing hidden below
            QCOMPARE(frame.section->bubbles().size(), 2);
            save(frame, QStringLiteral("reply"));
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestChatSection)
#include "tst_chatsection.moc"
