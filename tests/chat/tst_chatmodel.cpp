#include "base/Settings.h"
#include "chat/VornAIClient.h"
#include "chat/VornAIKeyStore.h"
#include "chat/VornChatModel.h"
#include "platform/fake/FakeSecretStore.h"

#include "HeldChatClient.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tessal;
using namespace tessal::chat;

Q_DECLARE_METATYPE(tessal::chat::VornAIProvider)

namespace {

const QString kService = QStringLiteral("tessalvorn.ai.keys");

using test::HeldChatClient;

void settle() {
    test::settlePostedEvents();
}

struct Line {
    QString role;
    QString text;
    bool isError;
    std::optional<VornAIProvider> provider;
    bool operator==(const Line&) const = default;
};

QList<Line> lines(const VornChatModel& m) {
    QList<Line> out;
    for (const VornChatMessage& msg : m.messages())
        out.append(Line{msg.role, msg.text, msg.isError, msg.provider});
    return out;
}

} // namespace

namespace QTest {
template <> char* toString(const Line& l) {
    return qstrdup(QStringLiteral("%1|%2|%3|%4")
                       .arg(l.role, l.text, l.isError ? QStringLiteral("error") : QString(),
                            l.provider ? providers::rawValue(*l.provider) : QString())
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestChatModel : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<platform::FakeSecretStore> m_secrets;
    std::unique_ptr<VornAIKeyStore> m_keys;
    std::unique_ptr<HeldChatClient> m_client;
    std::unique_ptr<VornChatModel> m_model;

    void makeModel() { m_model = std::make_unique<VornChatModel>(*m_settings, *m_keys, *m_client); }
    void type(const QString& text) { m_model->setDraft(text); }

private Q_SLOTS:
    void init() {
        QFile::remove(m_dir.filePath(QStringLiteral("s.json")));
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("s.json")));
        m_secrets = std::make_unique<platform::FakeSecretStore>();
        m_keys = std::make_unique<VornAIKeyStore>(*m_secrets, *m_settings);
        m_client = std::make_unique<HeldChatClient>();
        makeModel();
    }

    void startsIdle() {
        QCOMPARE(m_model->provider(), VornAIProvider::openRouter);
        QVERIFY(m_model->messages().isEmpty());
        QCOMPARE(m_model->status(), QStringLiteral("Ready"));
        QCOMPARE(m_model->keyDraft(), QString());
        QVERIFY(!m_model->busy());
        QCOMPARE(m_secrets->reads, 0); // the key field is not loaded at start
    }

    // The stored choice, read exactly; anything else starts with OpenRouter and stays stored as it
    // was until the user picks a provider.
    void storedProvider_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<VornAIProvider>("provider");
        QTest::newRow("Gemini") << "Gemini" << VornAIProvider::gemini;
        QTest::newRow("Anthropic") << "Anthropic" << VornAIProvider::anthropic;
        QTest::newRow("wrong case") << "openai" << VornAIProvider::openRouter;
        QTest::newRow("unknown") << "Mistral" << VornAIProvider::openRouter;
    }
    void storedProvider() {
        QFETCH(QString, stored);
        QFETCH(VornAIProvider, provider);
        m_settings->setString(VornChatModel::kProviderKey, stored);
        makeModel();
        QCOMPARE(m_model->provider(), provider);
        QCOMPARE(m_settings->stringValue(VornChatModel::kProviderKey), stored);
        m_model->setProvider(VornAIProvider::openai);
        QCOMPARE(m_settings->stringValue(VornChatModel::kProviderKey), QStringLiteral("OpenAI"));
    }

    void aReplyArrives() {
        m_secrets->setItem(kService, QStringLiteral("Gemini"), QStringLiteral(" AIza-1 "));
        m_model->setProvider(VornAIProvider::gemini);
        QSignalSpy busy(m_model.get(), &VornChatModel::busyChanged);
        type(QStringLiteral("  Why is my battery low?\n"));
        m_model->send();
        QCOMPARE(m_model->draft(), QString());
        QCOMPARE(lines(*m_model), (QList<Line>{{"user", "Why is my battery low?", false, std::nullopt}}));
        QVERIFY(m_model->busy());
        QCOMPARE(m_model->status(), QStringLiteral("Thinking\u2026"));
        QVERIFY(m_client->calls.isEmpty()); // the key is read first, later
        settle();
        QCOMPARE(m_client->calls.size(), 1);
        QCOMPARE(m_client->calls[0].provider, VornAIProvider::gemini);
        QCOMPARE(m_client->calls[0].key, QStringLiteral(" AIza-1 ")); // as stored: the client trims
        QCOMPARE(m_client->calls[0].messages, m_model->messages());

        m_client->reply(0, QStringLiteral("Close the browser."));
        QCOMPARE(lines(*m_model),
                 (QList<Line>{{"user", "Why is my battery low?", false, std::nullopt},
                              {"assistant", "Close the browser.", false, VornAIProvider::gemini}}));
        QVERIFY(!m_model->busy());
        QCOMPARE(m_model->status(), QStringLiteral("Ready"));
        QCOMPARE(busy.size(), 2);
    }

    // Blank text, or a request in flight, changes nothing: no line, no status, the text stays.
    void sendIgnored_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inFlight");
        QTest::newRow("spaces and line breaks") << " \n\t " << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("while waiting") << "second question" << true;
    }
    void sendIgnored() {
        QFETCH(QString, text);
        QFETCH(bool, inFlight);
        if (inFlight) {
            type(QStringLiteral("first"));
            m_model->send();
            settle();
        }
        const QList<Line> before = lines(*m_model);
        const QString status = m_model->status();
        type(text);
        m_model->send();
        settle();
        QCOMPARE(lines(*m_model), before);
        QCOMPARE(m_model->status(), status);
        QCOMPARE(m_model->draft(), text);
        QCOMPARE(m_client->calls.size(), inFlight ? 1 : 0);
    }

    void aFailureBecomesARedLine() {
        type(QStringLiteral("hello"));
        m_model->send();
        settle();
        m_client->fail(0, ChatError{QStringLiteral("OpenRouter"), 401,
                                    QStringLiteral("Add your OpenRouter API key in Chat settings.")});
        QCOMPARE(lines(*m_model).last(), (Line{"assistant", "Add your OpenRouter API key in Chat settings.",
                                               true, VornAIProvider::openRouter}));
        QCOMPARE(m_model->status(), QStringLiteral("Error"));
        QVERIFY(!m_model->busy());
    }

    // A keyring that cannot be read is reported as such, not as a missing key; nothing is sent.
    void unreadableKeyring() {
        m_secrets->failReads = true;
        type(QStringLiteral("hello"));
        m_model->send();
        settle();
        QVERIFY(m_client->calls.isEmpty());
        QCOMPARE(lines(*m_model).last(),
                 (Line{"assistant",
                       "Could not read your OpenRouter API key from the keyring: the keyring is locked.",
                       true, VornAIProvider::openRouter}));
        QCOMPARE(m_model->status(), QStringLiteral("Error"));
        QVERIFY(!m_model->busy());
        m_model->loadKeyField();
        settle();
        QCOMPARE(m_model->status(), QStringLiteral("Key not read: the keyring is locked"));
    }

    // The request keeps what it was sent with: switching providers while it runs changes neither
    // who answers nor the label of the answer.
    void providerChangeWhileWaiting() {
        m_secrets->setItem(kService, QStringLiteral("OpenAI"), QStringLiteral("sk-openai"));
        m_model->setProvider(VornAIProvider::openai);
        type(QStringLiteral("hi"));
        m_model->send();
        m_model->setProvider(VornAIProvider::anthropic);
        settle();
        QCOMPARE(m_client->calls[0].provider, VornAIProvider::openai);
        QCOMPARE(m_client->calls[0].key, QStringLiteral("sk-openai"));
        m_client->reply(0, QStringLiteral("hello"));
        QCOMPARE(m_model->messages().last().provider, VornAIProvider::openai);
    }

    // Clearing while a reply is pending empties the list at once; the reply then stands alone.
    void clearWhileWaiting() {
        type(QStringLiteral("hi"));
        m_model->send();
        settle();
        m_model->clearChat();
        QVERIFY(m_model->messages().isEmpty());
        QCOMPARE(m_model->status(), QStringLiteral("Cleared"));
        QVERIFY(m_model->busy());
        m_client->reply(0, QStringLiteral("hello"));
        QCOMPARE(lines(*m_model), (QList<Line>{{"assistant", "hello", false, VornAIProvider::openRouter}}));
        QCOMPARE(m_model->status(), QStringLiteral("Ready"));
    }

    // A later request carries the whole conversation, failure lines included (the client drops them).
    void laterRequestsCarryTheConversation() {
        type(QStringLiteral("one"));
        m_model->send();
        settle();
        m_client->fail(0, ChatError{QStringLiteral("Network"), 5, QStringLiteral("Timed out.")});
        type(QStringLiteral("two"));
        m_model->send();
        settle();
        QCOMPARE(m_client->calls.size(), 2);
        QCOMPARE(m_client->calls[1].messages.size(), 3);
        QCOMPARE(m_client->calls[1].messages[1].isError, true);
        QCOMPARE(m_client->calls[1].messages[2].text, QStringLiteral("two"));
    }

    // The status follows what the keyring did; the field stays as typed.
    void saveKeyField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("keyringRefuses");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("stored");
        QTest::newRow("key with spaces") << "  sk-ant-1 " << false << "Key saved on this computer"
                                         << "sk-ant-1";
        QTest::newRow("only white space") << " \n " << false << "No key saved"
                                          << "";
        QTest::newRow("keyring refuses") << "sk-ant-1" << true << "Key not saved: the keyring is locked"
                                         << "before";
    }
    void saveKeyField() {
        QFETCH(QString, typed);
        QFETCH(bool, keyringRefuses);
        QFETCH(QString, status);
        QFETCH(QString, stored);
        m_model->setProvider(VornAIProvider::anthropic);
        m_secrets->setItem(kService, QStringLiteral("Anthropic"), QStringLiteral("before"));
        m_secrets->failWrites = keyringRefuses;
        m_model->setKeyDraft(typed);
        m_model->saveKeyField();
        settle();
        QCOMPARE(m_model->status(), status);
        QCOMPARE(m_model->keyDraft(), typed);
        QCOMPARE(m_secrets->item(kService, QStringLiteral("Anthropic")), stored);
    }

    // A load that the user overtook by picking another provider does not fill the field with the
    // wrong provider's key.
    void keyFieldFollowsTheProvider() {
        m_secrets->setItem(kService, QStringLiteral("OpenRouter"), QStringLiteral("sk-or"));
        m_secrets->setItem(kService, QStringLiteral("Gemini"), QStringLiteral("AIza"));
        m_model->loadKeyField();
        m_model->setProvider(VornAIProvider::gemini);
        m_model->loadKeyField();
        settle();
        QCOMPARE(m_model->keyDraft(), QStringLiteral("AIza"));
        m_model->setProvider(VornAIProvider::openai);
        m_model->loadKeyField();
        settle();
        QCOMPARE(m_model->keyDraft(), QString());
    }

    // Every assignment notifies, also when the value does not change.
    void everyAssignmentNotifies() {
        QSignalSpy status(m_model.get(), &VornChatModel::statusChanged);
        QSignalSpy provider(m_model.get(), &VornChatModel::providerChanged);
        m_model->clearChat();
        m_model->clearChat();
        m_model->setProvider(VornAIProvider::openRouter);
        QCOMPARE(status.size(), 2);
        QCOMPARE(provider.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestChatModel)
#include "tst_chatmodel.moc"
