// The keyring backend on a session bus without a Secret Service: reads and writes report failure
// (never "not found" or success), and nothing is written in the clear in its place.

#include "platform/linux/KeychainSecretStore.h"

#include "AwaitAnswer.h"
#include "PrivateDBus.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace tessal::platform;
using namespace std::chrono_literals;

class TestKeyringAbsent : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    std::unique_ptr<tessal::test::PrivateDBus> m_bus;
    KeychainSecretStore m_store;

private Q_SLOTS:
    void initTestCase() {
        if (!tessal::test::PrivateDBus::daemonInstalled()) QSKIP("dbus-daemon is not installed");
        QVERIFY(m_home.isValid());
        m_bus = std::make_unique<tessal::test::PrivateDBus>();
        if (!m_bus->isRunning()) QSKIP(qPrintable(QStringLiteral("no private bus: ") + m_bus->errorString()));
        // This process sees only the empty private bus, and a home of its own where a plaintext
        // fallback would leave its file.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    }

    void failuresAreReportedAndNothingIsKeptInTheClear() {
        const auto wrote = tessal::test::awaitAnswer<SecretWrite>([&](QObject* context, auto done) {
            m_store.write(QStringLiteral("tessalvorn.ai.keys.test"), QStringLiteral("OpenAI"),
                          QStringLiteral("sk-clear-check-0815"), context, done);
        });
        QVERIFY(wrote);
        QVERIFY(!wrote->ok);
        QVERIFY(!wrote->error.isEmpty());
        QVERIFY(!wrote->error.contains(QLatin1String("sk-clear-check-0815")));

        const auto read = tessal::test::awaitAnswer<SecretRead>([&](QObject* context, auto done) {
            m_store.read(QStringLiteral("tessalvorn.ai.keys.test"), QStringLiteral("OpenAI"), context, done);
        });
        QVERIFY(read);
        QCOMPARE(read->status, SecretRead::Status::failed);
        QVERIFY(read->secret.isEmpty());

        QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("sk-clear-check-0815"), qPrintable(f.fileName()));
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyringAbsent)
#include "tst_keyringabsent.moc"
