#include "base/Settings.h"
#include "chat/ChatTypes.h"
#include "chat/VornAIKeyStore.h"
#include "platform/fake/FakeSecretStore.h"

#include "HeldChatClient.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using namespace tessal;
using namespace tessal::chat;
using platform::FakeSecretStore;

Q_DECLARE_METATYPE(tessal::chat::VornAIProvider)

namespace {

const QString kService = QStringLiteral("tessalvorn.ai.keys");

void settle() {
    test::settlePostedEvents();
}

QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_log << text;
}

} // namespace

class TestKeyStore : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<FakeSecretStore> m_secrets;
    std::unique_ptr<VornAIKeyStore> m_store;
    QString m_lastReadError;

    std::optional<QString> get(VornAIProvider p) {
        std::optional<QString> out;
        m_store->get(p, this, [&out, this](const VornAIKeyStore::KeyRead& read) {
            out = read.key;
            m_lastReadError = read.readError;
        });
        if (out) return QStringLiteral("<answered inside the call>");
        settle();
        return out;
    }
    std::optional<VornAIKeyStore::SaveOutcome> set(VornAIProvider p, const QString& key) {
        std::optional<VornAIKeyStore::SaveOutcome> out;
        m_store->set(p, key, this, [&out](const VornAIKeyStore::SaveOutcome& o) { out = o; });
        settle();
        return out;
    }
    QString legacyKey(VornAIProvider p) const { return providers::storageKey(p); }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        QFile::remove(m_dir.filePath(QStringLiteral("settings.json")));
        m_settings = std::make_unique<Settings>(m_dir.filePath(QStringLiteral("settings.json")));
        m_secrets = std::make_unique<FakeSecretStore>();
        m_store = std::make_unique<VornAIKeyStore>(*m_secrets, *m_settings);
    }

    void providerFacts_data() {
        QTest::addColumn<VornAIProvider>("provider");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("keyPath");
        QTest::newRow("openRouter") << VornAIProvider::openRouter << "OpenRouter"
                                    << "openrouter/auto"
                                    << "/keys";
        QTest::newRow("gemini") << VornAIProvider::gemini << "Gemini"
                                << "gemini-2.0-flash"
                                << "/apikey";
        QTest::newRow("openai") << VornAIProvider::openai << "OpenAI"
                                << "gpt-4o-mini"
                                << "/api-keys";
        QTest::newRow("anthropic") << VornAIProvider::anthropic << "Anthropic"
                                   << "claude-3-5-haiku-20241022"
                                   << "/settings/keys";
    }
    void providerFacts() {
        QFETCH(VornAIProvider, provider);
        QFETCH(QString, raw);
        QFETCH(QString, model);
        QFETCH(QString, keyPath);
        QCOMPARE(providers::rawValue(provider), raw);
        QCOMPARE(providers::fromRawValue(raw), provider);
        QCOMPARE(providers::model(provider), model);
        const QUrl page = providers::keyUrl(provider);
        QVERIFY(page.isValid());
        QCOMPARE(page.scheme(), QStringLiteral("https"));
        QVERIFY(!page.host().isEmpty());
        QCOMPARE(page.path(), keyPath);
        QCOMPARE(providers::storageKey(provider), QStringLiteral("tessalvorn.ai.key.") + raw);
    }

    void providersInPickerOrder() {
        QCOMPARE(providers::allCases(),
                 (QList<VornAIProvider>{VornAIProvider::openRouter, VornAIProvider::gemini,
                                        VornAIProvider::openai, VornAIProvider::anthropic}));
    }

    void rawValueParsing_data() {
        QTest::addColumn<QString>("raw");
        QTest::newRow("lower case") << "gemini";
        QTest::newRow("leading space") << " Gemini";
        QTest::newRow("trailing space") << "OpenAI ";
        QTest::newRow("empty") << "";
        QTest::newRow("case name, not raw value") << "openRouter";
    }
    void rawValueParsing() {
        QFETCH(QString, raw);
        QCOMPARE(providers::fromRawValue(raw), std::nullopt);
    }

    void nothingStoredReadsEmpty() { QCOMPARE(get(VornAIProvider::anthropic), QString()); }

    // The stored key loses its outer white space only; the same value reads back.
    void storesTrimmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("spaces") << "  sk-or-1  "
                                << "sk-or-1";
        QTest::newRow("tabs and line breaks") << "\t\nsk-or-1\r\n"
                                              << "sk-or-1";
        QTest::newRow("inner space kept") << " sk or 1 "
                                          << "sk or 1";
        QTest::newRow("no-break space") << QStringLiteral("\u00a0sk-or-1\u2028") << "sk-or-1";
        QTest::newRow("only white space") << " \t\n "
                                          << "";
    }
    void storesTrimmed() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const auto outcome = set(VornAIProvider::openRouter, typed);
        QVERIFY(outcome && outcome->ok);
        QCOMPARE(m_secrets->item(kService, QStringLiteral("OpenRouter")), stored);
        QCOMPARE(get(VornAIProvider::openRouter), stored);
    }

    void providersAreIndependent() {
        for (VornAIProvider p : providers::allCases())
            QVERIFY(set(p, QStringLiteral("key-") + providers::rawValue(p)));
        QVERIFY(set(VornAIProvider::openai, QStringLiteral("new")));
        QCOMPARE(get(VornAIProvider::openRouter), QStringLiteral("key-OpenRouter"));
        QCOMPARE(get(VornAIProvider::gemini), QStringLiteral("key-Gemini"));
        QCOMPARE(get(VornAIProvider::openai), QStringLiteral("new"));
        QCOMPARE(get(VornAIProvider::anthropic), QStringLiteral("key-Anthropic"));
    }

    // An old value moves into the keyring once; later reads come from the keyring.
    void migratesTheOldValue() {
        m_settings->setString(legacyKey(VornAIProvider::gemini), QStringLiteral("AIza-old"));
        QCOMPARE(get(VornAIProvider::gemini), QStringLiteral("AIza-old"));
        QCOMPARE(m_secrets->item(kService, QStringLiteral("Gemini")), QStringLiteral("AIza-old"));
        QVERIFY(!m_settings->contains(legacyKey(VornAIProvider::gemini)));
        QCOMPARE(get(VornAIProvider::gemini), QStringLiteral("AIza-old"));
        QCOMPARE(m_secrets->writes, 1);
        QVERIFY(!m_settings->contains(legacyKey(VornAIProvider::openai)));
    }

    // A keyring that refuses the move loses nothing: the old value stays, is returned, and the
    // move is tried again on the next read. The key never reaches the log.
    void failedMigrationKeepsTheOldValue() {
        m_settings->setString(legacyKey(VornAIProvider::openai), QStringLiteral("sk-secret-77"));
        m_secrets->failWrites = true;
        g_log.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureLog);
        const auto first = get(VornAIProvider::openai);
        qInstallMessageHandler(previous);
        QCOMPARE(first, QStringLiteral("sk-secret-77"));
        QCOMPARE(m_settings->stringValue(legacyKey(VornAIProvider::openai)), QStringLiteral("sk-secret-77"));
        QCOMPARE(m_secrets->item(kService, QStringLiteral("OpenAI")), std::nullopt);
        QVERIFY(!g_log.isEmpty());
        for (const QString& line : std::as_const(g_log))
            QVERIFY2(!line.contains(QLatin1String("sk-secret-77")), qPrintable(line));

        m_secrets->failWrites = false;
        QCOMPARE(get(VornAIProvider::openai), QStringLiteral("sk-secret-77"));
        QCOMPARE(m_secrets->writes, 2);
        QVERIFY(!m_settings->contains(legacyKey(VornAIProvider::openai)));
    }

    // A keyring that cannot be read counts as holding nothing: the old value still serves, and
    // without one the reader learns why there is no key.
    void failedReadFallsBackToTheOldValue() {
        m_secrets->failReads = true;
        QCOMPARE(get(VornAIProvider::anthropic), QString());
        QCOMPARE(m_lastReadError, QStringLiteral("the keyring is locked"));
        m_settings->setString(legacyKey(VornAIProvider::anthropic), QStringLiteral("sk-ant-old"));
        QCOMPARE(get(VornAIProvider::anthropic), QStringLiteral("sk-ant-old"));
        QCOMPARE(m_lastReadError, QString());
        m_secrets->failReads = false;
        QCOMPARE(get(VornAIProvider::openai), QString());
        QCOMPARE(m_lastReadError, QString()); // nothing stored is no failure
    }

    // Only a stored text counts as an old key.
    void oldValueOfAnotherTypeIsIgnored() {
        m_settings->setInt(legacyKey(VornAIProvider::gemini), 42);
        QCOMPARE(get(VornAIProvider::gemini), QString());
        QCOMPARE(m_secrets->writes, 0);
    }

    void savingRemovesTheOldValue() {
        m_secrets->setItem(kService, QStringLiteral("OpenAI"), QStringLiteral("in-keyring"));
        m_settings->setString(legacyKey(VornAIProvider::openai), QStringLiteral("in-clear"));
        QVERIFY(set(VornAIProvider::openai, QStringLiteral("typed"))->ok);
        QVERIFY(!m_settings->contains(legacyKey(VornAIProvider::openai)));
        QCOMPARE(get(VornAIProvider::openai), QStringLiteral("typed"));
    }

    // A refused save says why and changes nothing, the old value included.
    void refusedSaveChangesNothing() {
        m_secrets->setItem(kService, QStringLiteral("Anthropic"), QStringLiteral("before"));
        m_settings->setString(legacyKey(VornAIProvider::anthropic), QStringLiteral("old"));
        m_secrets->failWrites = true;
        const auto outcome = set(VornAIProvider::anthropic, QStringLiteral("sk-new-secret"));
        QVERIFY(outcome && !outcome->ok);
        QVERIFY(!outcome->error.isEmpty());
        QVERIFY(!outcome->error.contains(QLatin1String("sk-new-secret")));
        QCOMPARE(m_secrets->item(kService, QStringLiteral("Anthropic")), QStringLiteral("before"));
        QCOMPARE(m_settings->stringValue(legacyKey(VornAIProvider::anthropic)), QStringLiteral("old"));
    }

    // A read that migrates and a save asked for right after it run in order: the saved key wins.
    void saveAfterMigratingReadWins() {
        m_settings->setString(legacyKey(VornAIProvider::openRouter), QStringLiteral("old"));
        std::optional<QString> read;
        m_store->get(VornAIProvider::openRouter, this,
                     [&read](const VornAIKeyStore::KeyRead& k) { read = k.key; });
        bool saved = false;
        m_store->set(VornAIProvider::openRouter, QStringLiteral("new"), this,
                     [&saved](const VornAIKeyStore::SaveOutcome& o) { saved = o.ok; });
        settle();
        QCOMPARE(read, QStringLiteral("old"));
        QVERIFY(saved);
        QCOMPARE(m_secrets->item(kService, QStringLiteral("OpenRouter")), QStringLiteral("new"));
        QVERIFY(!m_settings->contains(legacyKey(VornAIProvider::openRouter)));
    }

    // A caller that went away gets no answer, and the operations after it still run.
    void goneCallerDoesNotStallTheQueue() {
        auto context = std::make_unique<QObject>();
        bool called = false;
        m_store->get(VornAIProvider::gemini, context.get(),
                     [&called](const VornAIKeyStore::KeyRead&) { called = true; });
        context.reset();
        QVERIFY(set(VornAIProvider::gemini, QStringLiteral("later")));
        QVERIFY(!called);
        QCOMPARE(get(VornAIProvider::gemini), QStringLiteral("later"));
    }
};

QTEST_GUILESS_MAIN(TestKeyStore)
#include "tst_keystore.moc"
