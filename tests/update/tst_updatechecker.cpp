// The update checks against a loopback server (manifests signed with keys made here), the alerts
// they raise and the previous attempt's report.

#include "BundleTestTools.h"
#include "TestWebServer.h"

#include "net/HttpClient.h"
#include "update/UpdateChecker.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tessal;
using namespace tessal::update;

namespace {

// Runs UpdateChecker over loopback HTTP and judges it by what its injected parts recorded. A test
// puts a manifest and its ".minisig" on the server, scripts the button presses, builds a checker
// through checkerAt and starts a check. The checker asks ScriptedPrompter, and the button pressed
// leads to an entry in m_installs or m_opened. Replies arrive through the event loop, so tests
// wait for an alert with QTRY_COMPARE, or for a fixed time where none may appear. init clears the
// records between tests, while server, client and keys last for the whole class.
const QString kCurrent = QStringLiteral("v0.1.0-Vorn-Beta");
const QString kHost = QStringLiteral("updates.example.org");

// Answers each alert with the next scripted button; records what it was shown.
class ScriptedPrompter final : public UpdatePrompter {
public:
    QList<UpdateAlert> shown;
    // Each answer is an index into the alert's buttons, used up from the front.
    QList<int> answers;
    int activations = 0;
    void activate() override { ++activations; }
    int ask(const UpdateAlert& alert) override {
        shown.append(alert);
        // With no answer left, button 1 is pressed. That is "Later" in the offers, so an
        // unscripted offer installs nothing.
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
};

// A null beta leaves the key out altogether. manifest("v0.1.0", "v0.1.1-Vorn-Beta") gives
// {"latest":"v0.1.0","beta":"v0.1.1-Vorn-Beta"}; the values are inserted without escaping.
QByteArray manifest(const char* latest, const char* beta = nullptr) {
    QByteArray json = QByteArray("{\"latest\":\"") + latest + '"';
    if (beta) json += QByteArray(",\"beta\":\"") + beta + '"';
    return json + '}';
}

} // namespace

class TestUpdateChecker : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    bundletest::KeyPair m_key;
    bundletest::KeyPair m_foreignKey;
    // Numbers the signed files, so a failed minisign run cannot pick up the signature of an
    // earlier body.
    int m_signatures = 0;
    test::TestWebServer m_server;
    HttpClient m_client{HttpClientOptions::httpsOnly().withLoopbackHttp()};
    ScriptedPrompter m_prompter;
    // Versions passed to the install callback; nothing is really installed.
    QStringList m_installs;
    QList<QUrl> m_opened;
    // Declared last and so destroyed first, while the client and prompter it was given pointers to
    // still exist.
    std::unique_ptr<UpdateChecker> m_checker;

    // The default path serves tests that only read the previous result and fetch nothing.
    UpdateChecker& checker(const QString& path = QStringLiteral("/tessal-vorn/version.json")) {
        return checkerAt(m_server.url(path));
    }
    QString acceptedFile() const { return m_dir.filePath(QStringLiteral("manifest-version")); }

    // minisign's signature of body by the key whose secret is at secretKey.
    QByteArray signature(const QByteArray& body, const QString& secretKey) {
        const QString path = m_dir.filePath(QStringLiteral("signed-%1").arg(++m_signatures));
        const QString sig = path + QStringLiteral(".minisig");
        if (!bundletest::writeFile(path, body)) return {};
        bundletest::runTool(bundletest::minisignProgram(),
                            {QStringLiteral("-S"), QStringLiteral("-s"), secretKey, QStringLiteral("-m"),
                             path, QStringLiteral("-x"), sig, QStringLiteral("-t"),
                             QStringLiteral("test manifest")});
        QFile file(sig);
        // The exit code of minisign is not looked at: a failed run leaves no file to open, and the
        // empty result is what serveSigned checks for.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The reply at path, and its signature beside it.
    void serveSigned(const QString& path, const test::TestReply& reply) {
        m_server.on(path, reply);
        test::TestReply sig;
        // Only the body is signed. Status and timing lie outside the signature, so a reply with
        // status 404 can still carry a valid manifest.
        sig.body = signature(reply.body, m_key.secretKeyPath);
        // QVERIFY returns from this helper only; the calling test is marked as failed but runs on.
        QVERIFY(!sig.body.isEmpty());
        m_server.on(path + QStringLiteral(".minisig"), sig);
    }
    void serveSigned(const QString& path, const QByteArray& body) {
        test::TestReply reply;
        reply.body = body;
        serveSigned(path, reply);
    }

    // Replaces m_checker, which destroys the previous checker, so a reference returned by an
    // earlier call must not be used afterwards. Without limits, the defaults in Deps stay in
    // force.
    UpdateChecker& checkerAt(const QUrl& url, std::optional<HttpLimits> limits = {}) {
        UpdateChecker::Deps deps;
        deps.client = &m_client;
        deps.prompter = &m_prompter;
        deps.checkUrl = url;
        if (limits) deps.limits = *limits;
        deps.publicKey = m_key.publicKey;
        deps.acceptedManifestFile = acceptedFile();
        deps.pageUrl = QUrl(QStringLiteral("https://updates.example.org/tessal-vorn/"));
        deps.hostName = kHost;
        deps.currentVersion = kCurrent;
        deps.resultFile = m_dir.filePath(QStringLiteral("update-result.txt"));
        // Lies under the home directory so that previousResult can expect the shortened form,
        // "~/.local/state/tessalvorn/update.log".
        deps.logFile = QDir::homePath() + QStringLiteral("/.local/state/tessalvorn/update.log");
        // Records the version and reports nothing back, so the checker stays busy until a test
        // calls installFinished.
        deps.install = [this](const QString& v) { m_installs << v; };
        deps.openUrl = [this](const QUrl& u) { m_opened << u; };
        // The tests that expect no report wait only 50 ms; a longer delay here would let them pass
        // before an alert could appear.
        deps.reportDelayMs = 0;
        m_checker = std::make_unique<UpdateChecker>(deps);
        return *m_checker;
    }

    void writeResult(const QByteArray& bytes) {
        QFile f(m_dir.filePath(QStringLiteral("update-result.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private Q_SLOTS:
    void initTestCase() {
        if (bundletest::minisignProgram().isEmpty())
            QSKIP(
                "minisign is not installed (scripts/setup-debian installs it); manifests are signed with it");
        m_key = bundletest::makeKeyPair(m_dir.path(), QStringLiteral("release"));
        // A second valid pair, for a signature that is well formed but made with the wrong key.
        m_foreignKey = bundletest::makeKeyPair(m_dir.path(), QStringLiteral("foreign"));
        QVERIFY(!m_key.publicKey.isEmpty() && !m_foreignKey.publicKey.isEmpty());
        QVERIFY(m_server.listen());
    }
    // Runs before each data row as well as each test. The accepted version has to go: after the
    // row "newer" accepts v0.2.0, the next row's v0.1.0-Vorn-Beta would be refused as older
    // instead of reported as up to date.
    void init() {
        // Assigns to the same object, so the pointer held by an existing checker stays valid.
        m_prompter = {};
        m_installs.clear();
        m_opened.clear();
        QFile::remove(acceptedFile());
    }

    void addresses() {
        QCOMPARE(UpdateHost::forHost(kHost, QStringLiteral("/tessal-vorn/version.json")).toString(),
                 QStringLiteral("https://updates.example.org/tessal-vorn/version.json"));
        // For the built-in addresses only scheme and path are compared, which leaves the host free
        // to differ.
        QCOMPARE(UpdateHost::checkUrl().scheme(), QStringLiteral("https"));
        QCOMPARE(UpdateHost::checkUrl().path(), QStringLiteral("/tessal-vorn/version.json"));
        QCOMPARE(UpdateHost::pageUrl().path(), QStringLiteral("/tessal-vorn/"));
    }

    // What the manual check says for each kind of reply.
    void manualCheck_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("offered");
        QTest::newRow("newer") << 200 << manifest("v0.2.0") << QStringLiteral("Tessal Update Available")
                               << QStringLiteral("v0.2.0");
        QTest::newRow("the same build")
            << 200 << manifest("v0.1.0-Vorn-Beta") << QStringLiteral("You're Up to Date") << QString();
        // Here v0.9.0 is newer than the running build, yet the beta entry alone decides, and it
        // equals that build.
        QTest::newRow("a present beta wins over a newer latest")
            << 200 << manifest("v0.9.0", "v0.1.0-Vorn-Beta") << QStringLiteral("You're Up to Date")
            << QString();
        QTest::newRow("a newer beta")
            << 200 << manifest("v0.1.0", "v0.1.1-Vorn-Beta") << QStringLiteral("Tessal Update Available")
            << QStringLiteral("v0.1.1-Vorn-Beta");
        // The status does not decide: a signed body that parses as a manifest is used even with a
        // 404.
        QTest::newRow("404 that carries a manifest")
            << 404 << manifest("v0.2.0") << QStringLiteral("Tessal Update Available")
            << QStringLiteral("v0.2.0");
        // This page and the next are served with valid signatures, so the failure comes from the
        // content and not from a missing signature.
        QTest::newRow("an HTML page") << 200 << QByteArray("<html><body>Maintenance</body></html>")
                                      << QStringLiteral("Could Not Check for Updates") << QString();
        QTest::newRow("500 HTML") << 500 << QByteArray("<html>oops</html>")
                                  << QStringLiteral("Could Not Check for Updates") << QString();
    }
    void manualCheck() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, title);
        QFETCH(QString, offered);
        // Gives each row its own address, for example /m/a_newer_beta, so no row gets a reply
        // registered by another.
        const QString path =
            QStringLiteral("/m/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        test::TestReply reply;
        reply.status = status;
        reply.body = body;
        serveSigned(path, reply);
        m_prompter.answers = {0}; // Install Update, when offered
        checker(path).checkManually();
        QTRY_COMPARE(m_prompter.shown.size(), 1);
        QCOMPARE(m_prompter.shown.first().title, title);
        // Read without waiting: shown grows inside ask, so the install has to follow in the same
        // pass of the event loop.
        QCOMPARE(m_installs, offered.isEmpty() ? QStringList() : QStringList{offered});
        // activate is expected once for an offer and not at all for the other answers to a manual
        // check.
        QCOMPARE(m_prompter.activations, offered.isEmpty() ? 0 : 1);
    }

    // A manifest counts only with its own signature by the release key, and never when it offers an
    // older version than the newest manifest accepted before; else the check could not be made.
    void signedManifest_data() {
        QTest::addColumn<QString>("signature");
        // Empty means that no accepted version is stored before the check.
        QTest::addColumn<QString>("acceptedBefore");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("acceptedAfter");
        QTest::newRow("good") << "good" << QString() << true << "v0.3.0";
        QTest::newRow("missing") << "missing" << QString() << false << QString();
        QTest::newRow("foreign key") << "foreign" << QString() << false << QString();
        QTest::newRow("tampered manifest") << "tampered" << QString() << false << QString();
        // The manifest offers v0.3.0 with a good signature, but v0.4.0 was accepted before. A
        // replayed old manifest is refused this way, and the stored version stays at v0.4.0.
        QTest::newRow("older than accepted") << "good"
                                             << "v0.4.0" << false << "v0.4.0";
        // Equal versions pass, so someone who chose "Later" can be offered the same update again.
        QTest::newRow("the one accepted") << "good"
                                          << "v0.3.0" << true << "v0.3.0";
        // Accepting v0.3.0 moves the stored version up from v0.2.5, which raises the bar for later
        // manifests.
        QTest::newRow("newer than accepted") << "good"
                                             << "v0.2.5" << true << "v0.3.0";
    }
    void signedManifest() {
        QFETCH(QString, signature);
        QFETCH(QString, acceptedBefore);
        QFETCH(bool, offered);
        QFETCH(QString, acceptedAfter);
        const QString path =
            QStringLiteral("/s/%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        const QByteArray body = manifest("v0.3.0");
        test::TestReply reply;
        reply.body = body;
        // Registered directly and not through serveSigned, because the signature beside it may
        // have to be wrong or absent.
        m_server.on(path, reply);
        test::TestReply sig;
        // The fetched column has the same name as the method and hides it, hence this->.
        if (signature == QLatin1String("good")) sig.body = this->signature(body, m_key.secretKeyPath);
        if (signature == QLatin1String("foreign"))
            sig.body = this->signature(body, m_foreignKey.secretKeyPath);
        // A genuine signature by the release key, but of the v0.2.0 manifest, while the body
        // served says v0.3.0. The right key alone is not enough; the signature must match these
        // bytes.
        if (signature == QLatin1String("tampered"))
            sig.body = this->signature(manifest("v0.2.0"), m_key.secretKeyPath);
        if (signature != QLatin1String("missing")) m_server.on(path + QStringLiteral(".minisig"), sig);
        if (!acceptedBefore.isEmpty())
            QVERIFY(bundletest::writeFile(acceptedFile(), acceptedBefore.toUtf8() + '\n'));

        m_prompter.answers = {0};
        checker(path).checkManually();
        QTRY_COMPARE(m_prompter.shown.size(), 1);
        QCOMPARE(m_prompter.shown.first().title, offered ? QStringLiteral("Tessal Update Available")
                                                         : QStringLiteral("Could Not Check for Updates"));
        QCOMPARE(m_installs, offered ? QStringList{QStringLiteral("v0.3.0")} : QStringList());
        QFile accepted(acceptedFile());
        // A file that cannot be opened reads as empty, so the refused rows with nothing stored
        // before also show that no version was recorded.
        QCOMPARE(accepted.open(QIODevice::ReadOnly) ? QString::fromUtf8(accepted.readAll()).trimmed()
                                                    : QString(),
                 acceptedAfter);
    }

    void alertTexts() {
        // For display, the dash before "Beta" becomes a space and the other dash stays:
        // v0.1.0-Vorn-Beta is shown as v0.1.0-Vorn Beta.
        QCOMPARE(UpdateChecker::offerAlert(kCurrent, QStringLiteral("v0.2.0-Vorn-Beta")).text,
                 QStringLiteral("You're running v0.1.0-Vorn Beta.\n\nv0.2.0-Vorn Beta is available.\n\n"
                                "Download and install now? Tessal will restart when done."));
        // The order matters, since answers are indexes: 0 installs and 1 puts it off. The version
        // "x" shows that the buttons do not depend on a well-formed version.
        QCOMPARE(UpdateChecker::offerAlert(kCurrent, QStringLiteral("x")).buttons,
                 (QStringList{QStringLiteral("Install Update"), QStringLiteral("Later")}));
        QCOMPARE(UpdateChecker::upToDateAlert(kCurrent).text,
                 QStringLiteral("Tessal v0.1.0-Vorn Beta is the newest build available."));
        const UpdateAlert failed = UpdateChecker::couldNotCheckAlert(kHost);
        QCOMPARE(failed.text,
                 QStringLiteral("Could not reach updates.example.org. Check your internet connection and "
                                "try again."));
        QCOMPARE(failed.style, UpdateAlert::Style::warning);
    }

    void unreachable_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("trickleMs");
        QTest::newRow("refused") << QUrl(QStringLiteral("http://127.0.0.1:1/tessal-vorn/version.json")) << 0;
        // The empty address is filled in by the test, which sets up the slow route when trickleMs
        // is not zero.
        QTest::newRow("trickling past the deadline") << QUrl() << 100;
    }
    void unreachable() {
        QFETCH(QUrl, url);
        QFETCH(int, trickleMs);
        if (trickleMs) {
            test::TestReply slow;
            // The manifest has 19 bytes and the padding 64, so 83 bytes at 4 every 100 ms take
            // about two seconds, far beyond the 300 ms allowed. Pieces keep coming every 100 ms,
            // so a limit on silence alone would not end the transfer. Trailing spaces are valid in
            // JSON.
            slow.body = manifest("v9.0.0") + QByteArray(64, ' ');
            slow.trickleBytes = 4;
            slow.trickleEveryMs = trickleMs;
            m_server.on(QStringLiteral("/slow"), slow);
            url = m_server.url(QStringLiteral("/slow"));
        }
        using namespace std::chrono_literals;
        // Short limits let the check give up well within the five seconds QTRY_COMPARE waits by
        // default.
        checkerAt(url, HttpLimits(300ms, 300ms, kManifestMaxBytes)).checkManually();
        QTRY_COMPARE(m_prompter.shown.size(), 1);
        QCOMPARE(m_prompter.shown.first().title, QStringLiteral("Could Not Check for Updates"));
    }

    void launchCheckIsSilentUnlessNewer() {
        serveSigned(QStringLiteral("/same"), manifest("v0.1.0-Vorn-Beta"));
        checker(QStringLiteral("/same")).checkOnLaunch();
        // There is no event to wait for when silence is the right result, so the reply gets a
        // fixed time to arrive.
        QTest::qWait(300);
        QVERIFY(m_prompter.shown.isEmpty());

        // A launch check keeps a failure to itself, where checkManually would show "Could Not
        // Check for Updates".
        checker(QStringLiteral("/nothing-here")).checkOnLaunch(); // 404 without a manifest
        QTest::qWait(300);
        QVERIFY(m_prompter.shown.isEmpty());

        serveSigned(QStringLiteral("/newer"), manifest("v0.3.0"));
        m_prompter.answers = {1}; // Later
        checker(QStringLiteral("/newer")).checkOnLaunch();
        QTRY_COMPARE(m_prompter.shown.size(), 1);
        QCOMPARE(m_prompter.shown.first().title, QStringLiteral("Tessal Update Available"));
        QVERIFY(m_installs.isEmpty());
        // Putting the offer off ends the check, so the checker is free for the next one.
        QVERIFY(!m_checker->isBusy());
    }

    // A copy that does not replace itself is told how to update instead; nothing installs.
    void manualInstallIsOfferedTheWebsite() {
        serveSigned(QStringLiteral("/manual"), manifest("v0.3.0"));
        // Filled in by hand because checkerAt does not set manualUpdate. The result and log files
        // stay unset, as this test never asks for the previous result.
        UpdateChecker::Deps deps;
        deps.client = &m_client;
        deps.prompter = &m_prompter;
        deps.checkUrl = m_server.url(QStringLiteral("/manual"));
        deps.publicKey = m_key.publicKey;
        deps.acceptedManifestFile = acceptedFile();
        deps.pageUrl = QUrl(QStringLiteral("https://updates.example.org/tessal-vorn/"));
        deps.hostName = kHost;
        deps.currentVersion = kCurrent;
        deps.install = [this](const QString& v) { m_installs << v; };
        deps.openUrl = [this](const QUrl& u) { m_opened << u; };
        deps.manualUpdate = QStringLiteral("Update it with your package manager.");
        UpdateChecker c(deps);
        m_prompter.answers = {0};
        c.checkManually();
        QTRY_COMPARE(m_prompter.shown.size(), 1);
        // Button 0 now opens the page instead of installing, so the answer 0 above must leave
        // m_installs empty and add one entry to m_opened.
        QCOMPARE(m_prompter.shown.first().buttons,
                 (QStringList{QStringLiteral("Open Website"), QStringLiteral("Later")}));
        QVERIFY(m_prompter.shown.first().text.endsWith(
            QStringLiteral("is available.\n\nUpdate it with your package manager.")));
        QVERIFY(m_installs.isEmpty());
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(!c.isBusy());
    }

    // While an accepted update installs, no second offer is made.
    void oneUpdateAtATime() {
        serveSigned(QStringLiteral("/again"), manifest("v0.3.0"));
        UpdateChecker& c = checker(QStringLiteral("/again"));
        // The second answer is meant for the offer after installFinished.
        m_prompter.answers = {0, 0};
        c.checkManually();
        QTRY_COMPARE(m_installs.size(), 1);
        QVERIFY(c.isBusy());
        // Both kinds of check are tried while busy. If either made an offer, shown would grow past
        // one and the second answer would be used up.
        c.checkManually();
        c.checkOnLaunch();
        QTest::qWait(300);
        QCOMPARE(m_prompter.shown.size(), 1);
        // Ends the busy state that accepting the offer began. The next check offers v0.3.0 again,
        // which is allowed because it equals the accepted version.
        c.installFinished();
        c.checkManually();
        QTRY_COMPARE(m_installs.size(), 2);
    }

    void previousResult_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message"); // null: no alert
        // The text before the first bar is the status and the rest is the message; white space
        // around the status is ignored.
        QTest::newRow("ok with a line break") << QByteArray("ok|\n") << QString();
        QTest::newRow("ok with spaces") << QByteArray("  ok  ") << QString();
        QTest::newRow("empty") << QByteArray(" \n") << QString();
        // An empty string that is not null, so an alert is still expected, just with no message of
        // its own.
        QTest::newRow("fail with no message") << QByteArray("fail|") << QStringLiteral("");
        // The status is compared with case, so "OK" counts as a failure and its message "done" is
        // shown.
        QTest::newRow("OK is not ok") << QByteArray("OK|done") << QStringLiteral("done");
        QTest::newRow("later bars stay") << QByteArray("fail|a|b") << QStringLiteral("a|b");
        // Without a bar there is no message to show, so a fixed sentence takes its place. A bare
        // "ok" has no bar either but still counts as success.
        QTest::newRow("no bar") << QByteArray("crashed")
                                << QStringLiteral("The update helper did not finish successfully.");
        // A status still at "pending" means no final result was written, so it is reported like a
        // failure.
        QTest::newRow("pending") << QByteArray("pending|Update in progress\u2026")
                                 << QStringLiteral("Update in progress…");
    }
    void previousResult() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        writeResult(file);
        m_prompter.answers = {0}; // Open Website
        checker().checkPendingUpdateResult();
        // Checked before any waiting: the file must be gone when the call returns, so one result
        // is not reported again at the next start.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("update-result.txt"))));
        // Tests for null and not for empty, since the row "fail with no message" expects an alert
        // with an empty message.
        if (message.isNull()) {
            QTest::qWait(50);
            QVERIFY(m_prompter.shown.isEmpty());
            return;
        }
        QTRY_COMPARE(m_prompter.shown.size(), 1);
        const UpdateAlert& a = m_prompter.shown.first();
        QCOMPARE(a.title, QStringLiteral("Previous Update Did Not Complete"));
        QCOMPARE(a.text,
                 message + QStringLiteral("\n\nCheck ~/.local/state/tessalvorn/update.log or reinstall from "
                                          "updates.example.org/tessal."));
        // Button 0 of this alert opens the download page, and only once.
        QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://updates.example.org/tessal-vorn/"))});
    }

    void resultNotUtf8IsLeftAlone() {
        // The bytes 0xff and 0xfe never occur in UTF-8, so the file cannot be decoded. It is then
        // neither reported nor deleted, even though it starts with "fail|".
        writeResult("fail|\xff\xfe");
        checker().checkPendingUpdateResult();
        QTest::qWait(50);
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("update-result.txt"))));
        QVERIFY(m_prompter.shown.isEmpty());
    }

    void statePaths() {
        // An absolute directory is used as given, with "tessalvorn" added below it; a relative or
        // empty one falls back to ~/.local/state.
        QCOMPARE(updateResultPath(updateStateDir(QStringLiteral("/tmp/state-here"))),
                 QStringLiteral("/tmp/state-here/tessalvorn/update-result.txt"));
        QCOMPARE(updateLogPath(updateStateDir(QStringLiteral("relative/ignored"))),
                 QDir::homePath() + QStringLiteral("/.local/state/tessalvorn/update.log"));
        QCOMPARE(acceptedManifestPath(updateStateDir(QString())),
                 QDir::homePath() + QStringLiteral("/.local/state/tessalvorn/manifest-version"));
        // Only a path below the home directory is shortened to "~"; other paths come back
        // unchanged.
        QCOMPARE(homeRelative(QDir::homePath() + QStringLiteral("/x")), QStringLiteral("~/x"));
        QCOMPARE(homeRelative(QStringLiteral("/elsewhere")), QStringLiteral("/elsewhere"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
