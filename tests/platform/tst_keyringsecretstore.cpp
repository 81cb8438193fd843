// The keyring backend against a real gnome-keyring-daemon on a private session bus, with its
// keyrings in a temporary home, so the machine's own keyring is never touched. Skipped where the
// daemon or dbus-daemon is missing or the keyring does not come up.

#include "platform/linux/KeychainSecretStore.h"

#include "AwaitAnswer.h"
#include "PrivateDBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace tessal::platform;
using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("tessalvorn.ai.keys.test");

} // namespace

class TestKeyringSecretStore : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_home;
    std::unique_ptr<tessal::test::PrivateDBus> m_bus;
    QProcess m_keyring;
    KeychainSecretStore m_store;

    std::optional<SecretRead> read(const QString& account) {
        return tessal::test::awaitAnswer<SecretRead>(
            [&](QObject* context, auto done) { m_store.read(kService, account, context, done); });
    }
    std::optional<SecretWrite> write(const QString& account, const QString& secret) {
        return tessal::test::awaitAnswer<SecretWrite>(
            [&](QObject* context, auto done) { m_store.write(kService, account, secret, context, done); });
    }

private Q_SLOTS:
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty()) QSKIP("gnome-keyring-daemon is not installed (package gnome-keyring)");
        if (!tessal::test::PrivateDBus::daemonInstalled()) QSKIP("dbus-daemon is not installed");
        QVERIFY(m_home.isValid());
        m_bus = std::make_unique<tessal::test::PrivateDBus>();
        if (!m_bus->isRunning()) QSKIP(qPrintable(QStringLiteral("no private bus: ") + m_bus->errorString()));

        const QString runtime = m_home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This process talks to the private bus only; the keyring library reads these on first use.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_keyring.setProcessEnvironment(env);
        m_keyring.setProgram(daemon);
        m_keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                                QStringLiteral("--unlock")});
        m_keyring.setStandardOutputFile(QProcess::nullDevice());
        m_keyring.setStandardErrorFile(m_home.filePath(QStringLiteral("keyring.log")));
        m_keyring.start();
        if (!m_keyring.waitForStarted(10000))
            QSKIP(
                qPrintable(QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString()));
        m_keyring.write("test-password");
        m_keyring.waitForBytesWritten(5000);
        m_keyring.closeWriteChannel(); // the unlock password ends with standard input

        // Ready once it owns the Secret Service name on the bus.
        QDBusConnection bus = m_bus->newConnection(QStringLiteral("keyring-probe"));
        bool up = false;
        for (int i = 0; i < 100 && !up && m_keyring.state() == QProcess::Running; ++i) {
            up = bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
            if (!up) QThread::msleep(50);
        }
        if (!up) {
            QFile log(m_home.filePath(QStringLiteral("keyring.log")));
            log.open(QIODevice::ReadOnly);
            QSKIP(qPrintable(QStringLiteral("the keyring did not come up: ") +
                             QString::fromUtf8(log.readAll())));
        }
    }

    void cleanupTestCase() {
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.terminate();
            if (!m_keyring.waitForFinished(5000)) m_keyring.kill();
        }
    }

    void absentItemIsNotFound() {
        const auto r = read(QStringLiteral("Nobody"));
        QVERIFY(r);
        QCOMPARE(r->status, SecretRead::Status::notFound);
    }

    void writesReadsAndReplaces() {
        const auto first = write(QStringLiteral("OpenAI"), QStringLiteral("sk-one"));
        QVERIFY2(first && first->ok, first ? qPrintable(first->error) : "no answer");
        auto r = read(QStringLiteral("OpenAI"));
        QVERIFY(r);
        QCOMPARE(r->status, SecretRead::Status::found);
        QCOMPARE(r->secret, QStringLiteral("sk-one"));

        QVERIFY(write(QStringLiteral("OpenAI"), QStringLiteral("sk-two \u00e9\U0001F511"))->ok);
        QCOMPARE(read(QStringLiteral("OpenAI"))->secret, QStringLiteral("sk-two \u00e9\U0001F511"));
        // An empty text is stored as such and reads back empty.
        QVERIFY(write(QStringLiteral("OpenAI"), QString())->ok);
        r = read(QStringLiteral("OpenAI"));
        QVERIFY(r && r->secret.isEmpty());
    }

    void accountsAreIndependent() {
        QVERIFY(write(QStringLiteral("Gemini"), QStringLiteral("AIza-g"))->ok);
        QVERIFY(write(QStringLiteral("Anthropic"), QStringLiteral("sk-ant-a"))->ok);
        QCOMPARE(read(QStringLiteral("Gemini"))->secret, QStringLiteral("AIza-g"));
        QCOMPARE(read(QStringLiteral("Anthropic"))->secret, QStringLiteral("sk-ant-a"));
    }

    // The key lives in the keyring only: no file of the home holds it in the clear (qtkeychain's
    // plaintext fallback would write one).
    void nothingInTheClear() {
        const QByteArray secret = "sk-plain-check-4711";
        QVERIFY(write(QStringLiteral("OpenRouter"), QString::fromLatin1(secret))->ok);
        QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) continue;
            ++files;
            QVERIFY2(!f.readAll().contains(secret), qPrintable(f.fileName()));
        }
        QVERIFY(files > 0); // the keyring's own (encrypted) file is there
    }
};

QTEST_GUILESS_MAIN(TestKeyringSecretStore)
#include "tst_keyringsecretstore.moc"
