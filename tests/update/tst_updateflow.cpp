// A whole install attempt: a bundle made by the release script is installed in a temporary home,
// a newer signed release waits on the loopback server, the update is accepted, and the new bundle
// takes the old one's place and starts; with the swap broken half-way, or a release signed by
// another key, the installed bundle stays byte for byte as it was.

#include "TestWebServer.h"
#include "TreeDigest.h"

#include "net/HttpClient.h"
#include "update/BundleSignature.h"
#include "update/UpdateChecker.h"
#include "update/UpdateFiles.h"
#include "update/UpdateInstaller.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace tessal;
using namespace tessal::update;
using tessal::test::treeDigest;

namespace {

// Builds real signed bundles with the release script and minisign, serves them from a loopback
// server and runs the installer on a copy of an old bundle in a temporary home. initTestCase()
// makes the key pairs and the v0.1.0 bundle first, because the tests that run an installer read
// m_publicKey and most start from that bundle. release() then builds the newer version, attempt()
// wires up the installer and waits for its end, and the tests compare tree digests, alerts and
// state files. The prompter defined here records each alert and answers at once, so an attempt
// never waits for a person.
class ScriptedPrompter final : public UpdatePrompter {
public:
    QList<UpdateAlert> shown;
    void activate() override {}
    int ask(const UpdateAlert& alert) override {
        shown.append(alert);
        return 1; // OK for "Update Installed", Cancel for "Update Failed"
    }
};

bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(program, args);
    // A program that cannot start and one still running after 60 seconds both end here as false;
    // in the second case the QProcess destructor kills it.
    if (!p.waitForFinished(60000)) return false;
    // The output is handed over before the exit code is looked at, so a caller gets what was
    // printed even when run() returns false.
    if (out) *out = p.readAllStandardOutput();
    if (p.exitCode() != 0) qWarning().noquote() << program << args << p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestUpdateFlow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both secrets are paths of key files, passed on to the tools, not the keys themselves.
    QString m_secret;
    QString m_otherSecret;
    QByteArray m_publicKey;
    // Numbers the release trees. Several tests build v0.2.0, and the number keeps their
    // directories under m_dir apart.
    int m_releases = 0;

    // A signed release of `version` whose program prints the version; padded past the smallest
    // archive size with bytes that do not compress.
    QString release(const QString& version, const QString& secretKey) {
        // The first call, for v0.1.0, gives tree-1-v0.1.0 and later the output directory
        // tree-1-v0.1.0-out; the next call gets tree-2 whatever its version is.
        const QString tree = m_dir.filePath(QStringLiteral("tree-%1-").arg(++m_releases) + version);
        QDir().mkpath(tree + QStringLiteral("/bin"));
        QDir().mkpath(tree + QStringLiteral("/share"));
        QFile exe(tree + QStringLiteral("/bin/tessalvorn"));
        if (!exe.open(QIODevice::WriteOnly)) return {};
        exe.write("#!/bin/sh\necho " + version.toUtf8() + "\n");
        exe.close();
        // Mode 0755: the relaunch starts the installed program directly, so the script needs its
        // execute bits.
        exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QFile pad(tree + QStringLiteral("/share/padding.bin"));
        if (!pad.open(QIODevice::WriteOnly)) return {};
        QByteArray noise(64 * 1024, '\0');
        // The fixed seed gives each release the same padding. Two versions therefore differ in
        // what the program prints, not in this file.
        QRandomGenerator gen(42);
        for (char& c : noise)
            c = static_cast<char>(gen.bounded(256));
        pad.write(noise);
        pad.close();
        const QString out = tree + QStringLiteral("-out");
        // TESSAL_SOURCE_DIR is a string literal set at build time and joined to the path by the
        // compiler. A failing script gives an empty path, which the callers check before they go
        // on.
        if (!run(QStringLiteral(TESSAL_SOURCE_DIR "/scripts/make-release"),
                 {QStringLiteral("--version"), version, QStringLiteral("--secret-key"), secretKey,
                  QStringLiteral("--out"), out, QStringLiteral("--tree"), tree}))
            return {};
        return out;
    }

    // What one attempt leaves for the test to look at. The test owns it and must keep it alive
    // during attempt(), because the installer gets a pointer to the prompter and its callbacks
    // write into the other fields.
    struct Attempt {
        ScriptedPrompter prompter;
        QStringList relaunched;
        QByteArray relaunchOutput;
        // Empty until finished() arrives. A QVERIFY that fails inside attempt() returns from
        // attempt() only, so the calling test goes on; its comparison with true or false then
        // fails too, because an empty optional equals neither.
        std::optional<bool> installed;
    };

    // Installs v0.1.0 into a fresh home and offers `releaseDir`'s update from the server; runs the attempt.
    // `accepted` is the version the user said yes to; the archive is served under its name.
    void attempt(const QString& releaseDir, const QString& version, Attempt& a, const QString& home,
                 SwapOptions swap = {}, QString accepted = {}) {
        // The two names differ in one row only: version v0.3.0 with accepted v0.2.0 reads
        // Tessal-v0.3.0.zip from the disk and serves it as Tessal-v0.2.0.zip.
        if (accepted.isEmpty()) accepted = version;
        const QString installed = home + QStringLiteral("/.local/opt/Tessal.app");
        QDir().mkpath(home + QStringLiteral("/.local/opt"));
        // A copy, so that m_dir's old/Tessal.app stays untouched as the reference for later
        // digests; -a keeps modes and links. The target must not exist yet, or cp would put the
        // bundle inside it.
        QVERIFY(run(QStringLiteral("cp"),
                    {QStringLiteral("-a"), m_dir.filePath(QStringLiteral("old/Tessal.app")), installed}));

        test::TestWebServer server;
        QVERIFY(server.listen());
        // Manifest and signature are served exactly as the script wrote them, since the signature
        // covers the manifest's bytes and any reformatting would break it.
        QFile manifest(releaseDir + QStringLiteral("/version.json"));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        test::TestReply m;
        m.body = manifest.readAll();
        server.on(QStringLiteral("/tessal-vorn/version.json"), m);
        QFile manifestSignature(releaseDir + QStringLiteral("/version.json.minisig"));
        QVERIFY(manifestSignature.open(QIODevice::ReadOnly));
        test::TestReply ms;
        ms.body = manifestSignature.readAll();
        server.on(QStringLiteral("/tessal-vorn/version.json.minisig"), ms);
        const QString zipName = QStringLiteral("Tessal-") + version + QStringLiteral(".zip");
        QFile zip(releaseDir + QLatin1Char('/') + zipName);
        QVERIFY(zip.open(QIODevice::ReadOnly));
        test::TestReply z;
        z.body = zip.readAll();
        server.on(QStringLiteral("/tessal-vorn/Tessal-") + accepted + QStringLiteral(".zip"), z);

        // The loopback server speaks plain HTTP here, which the https-only options refuse without
        // this exception. The client is declared before the installer that points to it, so it is
        // destroyed after it.
        HttpClient client(HttpClientOptions::httpsOnly().withLoopbackHttp());
        UpdateInstaller::Deps deps;
        deps.client = &client;
        deps.prompter = &a.prompter;
        deps.checkUrl = server.url(QStringLiteral("/tessal-vorn/version.json"));
        deps.acceptedManifestFile = home + QStringLiteral("/state/manifest-version");
        deps.downloadBase = server.url(QStringLiteral("/tessal-vorn/"));
        deps.hostName = QStringLiteral("updates.example.org");
        deps.runningVersion = QStringLiteral("v0.1.0");
        deps.place = InstallPlace::of(installed + QStringLiteral("/bin/tessalvorn"),
                                      QString::fromLatin1(kBundleMarker));
        // Checked before the attempt starts: the copied bundle must be recognised as one that can
        // replace itself, or the results below would say nothing about the swap.
        QVERIFY(deps.place.selfUpdating);
        deps.publicKey = m_publicKey;
        deps.logFile = home + QStringLiteral("/state/update.log");
        deps.resultFile = home + QStringLiteral("/state/update-result.txt");
        // 64 << 20 is 67108864 bytes, far above the 64 KiB of padding in a release.
        deps.maxArchiveBytes = 64 << 20;
        deps.swap = swap;
        // Instead of leaving a new instance running, this waits for the program and keeps what it
        // prints, which tells the test which version now sits at that path.
        deps.relaunch = [&a](const QString& exe) {
            a.relaunched << exe;
            run(exe, {}, &a.relaunchOutput);
        };
        UpdateInstaller installer(deps);
        connect(&installer, &UpdateInstaller::finished, this, [&a](bool ok) { a.installed = ok; });
        installer.install(accepted);
        // Runs the event loop until finished() has fired. Server, client and installer are locals
        // of this function, so the attempt has to end before it returns.
        QTRY_VERIFY_WITH_TIMEOUT(a.installed.has_value(), 30000);
    }

    // An attempt of v0.1.0 against the server's /tessal-vorn/, its files under home.
    UpdateInstaller::Deps smallAttempt(HttpClient& client, ScriptedPrompter& prompter,
                                       const test::TestWebServer& server, const QString& home) const {
        // Swap options, relaunch and place keep their defaults; a test that needs an installed
        // bundle sets the place itself. Only pointers to the client and the prompter are stored,
        // so both must outlive the installer.
        UpdateInstaller::Deps deps;
        deps.client = &client;
        deps.prompter = &prompter;
        deps.checkUrl = server.url(QStringLiteral("/tessal-vorn/version.json"));
        deps.acceptedManifestFile = home + QStringLiteral("/state/manifest-version");
        deps.downloadBase = server.url(QStringLiteral("/tessal-vorn/"));
        deps.runningVersion = QStringLiteral("v0.1.0");
        deps.publicKey = m_publicKey;
        deps.logFile = home + QStringLiteral("/state/update.log");
        deps.resultFile = home + QStringLiteral("/state/update-result.txt");
        // 1 << 20 is 1048576 bytes, so the 200000-byte body of the cancel test stays under the
        // limit and is not refused for its size.
        deps.maxArchiveBytes = 1 << 20;
        return deps;
    }

private Q_SLOTS:
    void initTestCase() {
        // QtTest runs initTestCase() before the tests, and a skip here skips them all.
        if (QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty())
            QSKIP("minisign is not installed (scripts/setup-debian installs it)");
        // The installer is given the public key of "release"; "other" signs the bundle that this
        // key must reject. -W makes keys without a password, so minisign does not stop to ask for
        // one.
        for (const char* name : {"release", "other"}) {
            const QString base = m_dir.filePath(QString::fromLatin1(name));
            QVERIFY(run(QStringLiteral("minisign"), {QStringLiteral("-G"), QStringLiteral("-W"),
                                                     QStringLiteral("-p"), base + QStringLiteral(".pub"),
                                                     QStringLiteral("-s"), base + QStringLiteral(".key")}));
        }
        m_secret = m_dir.filePath(QStringLiteral("release.key"));
        m_otherSecret = m_dir.filePath(QStringLiteral("other.key"));
        QFile pub(m_dir.filePath(QStringLiteral("release.pub")));
        QVERIFY(pub.open(QIODevice::ReadOnly));
        // The first line of a minisign public key file is a comment and the second is the key.
        // value(1) gives an empty array instead of failing when there is no second line.
        m_publicKey = pub.readAll().split('\n').value(1).trimmed();
        const QString old = release(QStringLiteral("v0.1.0"), m_secret);
        QVERIFY(!old.isEmpty());
        // A fixed name in place of the numbered one, so the tests can find the v0.1.0 bundle
        // without keeping its path.
        QVERIFY(QFile::rename(old, m_dir.filePath(QStringLiteral("old"))));
    }

    void installsAndRestarts() {
        const QString rel = release(QStringLiteral("v0.2.0"), m_secret);
        QVERIFY(!rel.isEmpty());
        QTemporaryDir home;
        Attempt a;
        attempt(rel, QStringLiteral("v0.2.0"), a, home.path());
        QCOMPARE(a.installed, std::optional<bool>(true));
        const QString installed = home.filePath(QStringLiteral(".local/opt/Tessal.app"));
        QCOMPARE(treeDigest(installed), treeDigest(rel + QStringLiteral("/Tessal.app")));
        QCOMPARE(a.prompter.shown.size(), 1);
        QCOMPARE(a.prompter.shown.first().title, QStringLiteral("Update Installed"));
        QCOMPARE(a.prompter.shown.first().text,
                 QStringLiteral("Tessal will restart now to finish applying v0.2.0."));
        QCOMPARE(a.relaunched, QStringList{installed + QStringLiteral("/bin/tessalvorn")});
        // The old program would have printed v0.1.0, so this shows that the new one runs from the
        // old one's path.
        QCOMPARE(a.relaunchOutput, QByteArray("v0.2.0\n"));
        QFile result(home.filePath(QStringLiteral("state/update-result.txt")));
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), QByteArray("ok|\n"));
        // The old copy waits beside it; the new instance removes it at start.
        const InstallPlace place = InstallPlace::of(installed + QStringLiteral("/bin/tessalvorn"),
                                                    QString::fromLatin1(kBundleMarker));
        QCOMPARE(treeDigest(place.previousPath),
                 treeDigest(m_dir.filePath(QStringLiteral("old/Tessal.app"))));
        // Called by hand because the relaunched program is a shell script that only prints its
        // version and removes nothing.
        UpdateInstaller::cleanUpAfterUpdate(place);
        QVERIFY(!QFileInfo::exists(place.previousPath));
        // Hidden entries are listed as well, so a leftover under a dot name would make the
        // comparison fail.
        QCOMPARE(QDir(home.filePath(QStringLiteral(".local/opt")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Tessal.app")});
    }

    void failuresLeaveTheInstalledBundle_data() {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("breakSwap");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("accepted");
        // An empty last column means that the accepted version is the one in the release.
        QTest::newRow("the swap fails half-way")
            << QStringLiteral("release") << QStringLiteral("v0.2.0") << true
            << QStringLiteral("Could not put the new Tessal in place") << QString();
        QTest::newRow("signed by another key") << QStringLiteral("other") << QStringLiteral("v0.2.0") << false
                                               << QStringLiteral("signature") << QString();
        // Signed with the right key, so it is not the signature that stops it: v0.0.9 is older
        // than the running v0.1.0.
        QTest::newRow("an older build") << QStringLiteral("release") << QStringLiteral("v0.0.9") << false
                                        << QStringLiteral("nothing was installed") << QString();
        QTest::newRow("not the version accepted")
            << QStringLiteral("release") << QStringLiteral("v0.3.0") << false
            << QStringLiteral("nothing was installed") << QStringLiteral("v0.2.0");
    }
    void failuresLeaveTheInstalledBundle() {
        QFETCH(QString, signer);
        QFETCH(QString, version);
        QFETCH(bool, breakSwap);
        QFETCH(QString, message);
        QFETCH(QString, accepted);
        const QString rel = release(version, signer == QLatin1String("other") ? m_otherSecret : m_secret);
        QVERIFY(!rel.isEmpty());
        QTemporaryDir home;
        SwapOptions swap;
        if (breakSwap) {
            // With the exchange ruled out the swap goes step by step, and the hook lets each step
            // pass except moveIn. The installer then has to bring the old bundle back, which the
            // digest below checks.
            swap.allowExchange = false;
            swap.beforeStep = [](SwapStep step) { return step != SwapStep::moveIn; };
        }
        Attempt a;
        attempt(rel, version, a, home.path(), swap, accepted);
        QCOMPARE(a.installed, std::optional<bool>(false));
        QCOMPARE(treeDigest(home.filePath(QStringLiteral(".local/opt/Tessal.app"))),
                 treeDigest(m_dir.filePath(QStringLiteral("old/Tessal.app"))));
        QCOMPARE(a.prompter.shown.size(), 1);
        QCOMPARE(a.prompter.shown.first().title, QStringLiteral("Update Failed"));
        // Only a part of the text is compared, because the rows name the phrase that tells the
        // failures apart.
        QVERIFY2(a.prompter.shown.first().text.contains(message), qPrintable(a.prompter.shown.first().text));
        QVERIFY(a.relaunched.isEmpty());
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("state/update-result.txt"))));
        // Nothing but the bundle (and the aside copy of a broken swap, put back) beside it.
        QCOMPARE(QDir(home.filePath(QStringLiteral(".local/opt")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Tessal.app")});
    }

    // Cancel while the archive trickles in: the attempt ends quietly and nothing changes.
    void cancelWhileDownloading() {
        test::TestWebServer server;
        QVERIFY(server.listen());
        test::TestReply slow;
        // 200000 bytes at 100 every 50 ms take about 100 seconds, so the cancel below is sure to
        // fall within the download.
        slow.body = QByteArray(200000, 'x');
        slow.trickleBytes = 100;
        slow.trickleEveryMs = 50;
        server.on(QStringLiteral("/tessal-vorn/Tessal-v0.2.0.zip"), slow);
        QTemporaryDir home;
        const QString installed = home.filePath(QStringLiteral(".local/opt/Tessal.app"));
        QDir().mkpath(home.filePath(QStringLiteral(".local/opt")));
        QVERIFY(run(QStringLiteral("cp"),
                    {QStringLiteral("-a"), m_dir.filePath(QStringLiteral("old/Tessal.app")), installed}));
        HttpClient client(HttpClientOptions::httpsOnly().withLoopbackHttp());
        ScriptedPrompter prompter;
        UpdateInstaller::Deps deps =
            smallAttempt(client, prompter, server, home.path()); // 404: the default name
        deps.place = InstallPlace::of(installed + QStringLiteral("/bin/tessalvorn"),
                                      QString::fromLatin1(kBundleMarker));
        UpdateInstaller installer(deps);
        std::optional<bool> ended;
        connect(&installer, &UpdateInstaller::finished, this, [&](bool ok) { ended = ok; });
        installer.install(QStringLiteral("v0.2.0"));
        QTRY_VERIFY(server.requests().size() >= 2); // the manifest, then the archive
        // Time for a few pieces, about 400 bytes, so that the cancel meets a body that has begun
        // to arrive.
        QTest::qWait(200);
        installer.cancel();
        // No event loop runs between cancel() and this line, so finished(false) has to be emitted
        // inside cancel() itself.
        QCOMPARE(ended, std::optional<bool>(false));
        QVERIFY(!installer.isRunning());
        QVERIFY(prompter.shown.isEmpty());
        QCOMPARE(treeDigest(installed), treeDigest(m_dir.filePath(QStringLiteral("old/Tessal.app"))));
    }

    // The installer reads the archive's name from the manifest only when its signature holds; else
    // it asks for the default name.
    void archiveNameNeedsASignedManifest_data() {
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<QString>("asked");
        QTest::newRow("signed") << true << "/tessal-vorn/named.zip";
        QTest::newRow("unsigned") << false << "/tessal-vorn/Tessal-v0.2.0.zip";
    }
    void archiveNameNeedsASignedManifest() {
        QFETCH(bool, isSigned);
        QFETCH(QString, asked);
        QTemporaryDir home;
        const QString body = home.filePath(QStringLiteral("version.json"));
        QFile manifest(body);
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        // "named.zip" differs from the default Tessal-v0.2.0.zip, so the requested path shows
        // whether the manifest was believed.
        manifest.write(R"({"latest":"v0.2.0","releases":{"stable":{"zip":"named.zip"}}})");
        manifest.close();
        test::TestWebServer server;
        QVERIFY(server.listen());
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        test::TestReply m;
        m.body = manifest.readAll();
        server.on(QStringLiteral("/tessal-vorn/version.json"), m);
        // minisign writes the signature beside the file as version.json.minisig. The unsigned row
        // registers no such path, though the manifest itself is served in both rows.
        if (isSigned) {
            QVERIFY(run(QStringLiteral("minisign"),
                        {QStringLiteral("-S"), QStringLiteral("-s"), m_secret, QStringLiteral("-m"), body}));
            QFile signature(body + QStringLiteral(".minisig"));
            QVERIFY(signature.open(QIODevice::ReadOnly));
            test::TestReply sig;
            sig.body = signature.readAll();
            server.on(QStringLiteral("/tessal-vorn/version.json.minisig"), sig);
        }
        HttpClient client(HttpClientOptions::httpsOnly().withLoopbackHttp());
        ScriptedPrompter prompter;
        UpdateInstaller installer(smallAttempt(client, prompter, server, home.path()));
        std::optional<bool> ended;
        connect(&installer, &UpdateInstaller::finished, this, [&](bool ok) { ended = ok; });
        installer.install(QStringLiteral("v0.2.0"));
        QTRY_VERIFY(ended.has_value()); // the archive is not there: "Update Failed"
        // The archive is the last thing asked for, so the last recorded path is the name the
        // installer chose.
        QCOMPARE(server.requests().last().path, asked);
    }

    void progressDetails() {
        // A total of 0 means the size is unknown: 1572864 bytes are 1.5 times 1048576, and the
        // version takes the place of the percentage.
        QCOMPARE(progressDetail(1572864, 0, QStringLiteral("v0.2")),
                 QStringLiteral("1.5 MB downloaded \u00B7 v0.2"));
        QCOMPARE(progressDetail(512, 2048, QStringLiteral("v0.2")),
                 QStringLiteral("25% \u00B7 512 B of 2 KB"));
        // More bytes than announced would be 200%; the percentage stops at 100 while the sizes are
        // shown as they are.
        QCOMPARE(progressDetail(4096, 2048, QStringLiteral("v0.2")),
                 QStringLiteral("100% \u00B7 4 KB of 2 KB"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateFlow)
#include "tst_updateflow.moc"
