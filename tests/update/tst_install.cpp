// The pieces of an install attempt: the archive's name, the download checks, the update files,
// where the running copy lives, and the bundle swap.

#include "TestWebServer.h"
#include "TreeDigest.h"

#include "net/HttpClient.h"
#include "update/BundleSwap.h"
#include "update/DownloadCheck.h"
#include "update/InstallPlace.h"
#include "update/UpdateFiles.h"
#include "update/UpdateInstaller.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessal;
using namespace tessal::update;
using tessal::test::treeDigest;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The expected text of the 404 row in downloads_data spells this host out, so the two change
// together.
const QString kHost = QStringLiteral("updates.example.org");

// Creates the folders on the way and replaces an existing file's content. A failed QVERIFY here
// returns from this helper alone: the test is marked as failed but its caller runs on. An empty
// mode leaves the file's permissions as they are.
void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions mode = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    if (mode) QFile::setPermissions(path, mode);
}

// A small bundle: bin/tessalvorn, VERSION and the marker.
void makeBundle(const QString& path, const QByteArray& version) {
    writeFile(path + QStringLiteral("/bin/tessalvorn"), "#!/bin/sh\necho " + version + "\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                  QFile::ReadOther | QFile::ExeOther);
    writeFile(path + QStringLiteral("/VERSION"), version);
    writeFile(path + QStringLiteral("/.tessal-bundle"), "");
}

} // namespace

// The tests follow an attempt from the archive's name to the swap and the recovery after a broken
// one. They share no members: those that touch the disk work in temporary folders of their own.
// The swap tests compare whole trees by digest, so they need no list of the files to check.
class TestInstall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void archiveNames_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<std::optional<QString>>("name");
        const auto row = [](const char* tag, const char* json, const char* remote,
                            std::optional<QString> name) {
            QTest::newRow(tag) << QByteArray(json) << QString::fromUtf8(remote) << name;
        };
        // An empty manifest stands for none at all, and the name is then built from the version.
        row("no manifest", "", "v0.1.0-Vorn-Beta", QStringLiteral("Tessal-v0.1.0-Vorn-Beta.zip"));
        row("no releases", R"({"latest":"v0.2"})", "v0.2", QStringLiteral("Tessal-v0.2.zip"));
        // When the version is the manifest's latest, the beta archive is taken first and the
        // stable one next.
        row("latest: beta's archive wins over stable's",
            R"({"latest":"v0.2","releases":{"stable":{"zip":"s.zip"},"beta":{"zip":"b.zip"}}})", "v0.2",
            QStringLiteral("b.zip"));
        row("latest with a stable archive only", R"({"latest":"v0.2","releases":{"stable":{"zip":"s.zip"}}})",
            "v0.2", QStringLiteral("s.zip"));
        row("experimental",
            R"({"latest":"1","experimental":"v9-x","releases":{"experimental":{"zip":"x.zip"}}})", "v9-x",
            QStringLiteral("x.zip"));
        // The experimental archive belongs to the experimental version alone: v3 does not match,
        // so the name is built from the version.
        row("only an experimental archive, another version",
            R"({"latest":"1","releases":{"experimental":{"zip":"x.zip"}}})", "v3",
            QStringLiteral("Tessal-v3.zip"));
        row("beta archive as the last resort", R"({"latest":"1","releases":{"beta":{"zip":"b.zip"}}})", "v3",
            QStringLiteral("b.zip"));
        // From here on a bad name gives no name at all. There is no falling back to Tessal-1.zip,
        // which the version would allow.
        row("zip slip in the manifest", R"({"latest":"1","releases":{"beta":{"zip":"../x.zip"}}})", "1",
            std::nullopt);
        row("a folder in the manifest", R"({"latest":"1","releases":{"beta":{"zip":"a/b.zip"}}})", "1",
            std::nullopt);
        row("only the extension", R"({"latest":"1","releases":{"beta":{"zip":".zip"}}})", "1", std::nullopt);
        row("hidden name", R"({"latest":"1","releases":{"beta":{"zip":".x.zip"}}})", "1", std::nullopt);
        row("not a zip", R"({"latest":"1","releases":{"beta":{"zip":"x.sh"}}})", "1", std::nullopt);
        // The raw string keeps both backslashes and JSON decodes them to one, so the name holds a
        // single backslash.
        row("backslash", R"({"latest":"1","releases":{"beta":{"zip":"a\\b.zip"}}})", "1", std::nullopt);
        row("a version with a slash", "", "v1/../../x", std::nullopt);
        row("a version with a line break", "", "v1\nx", std::nullopt);
    }
    void archiveNames() {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, remote);
        const auto decoded = manifest.isEmpty() ? std::nullopt : decodeVersionManifest(manifest);
        // A manifest that fails to decode would look like a missing one and let a row pass for the
        // wrong reason.
        QVERIFY(manifest.isEmpty() || decoded);
        QTEST(archiveName(decoded, remote), "name");
    }

    void bytes_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1 KB");
        // 2560 / 1024 is 2.5, halfway between 2 and 3; ties to even gives 2 where rounding half up
        // would give 3. Megabytes keep a decimal: 1572864 / 1048576 is 1.5.
        QTest::newRow("2560: ties to even") << qint64(2560) << QStringLiteral("2 KB");
        QTest::newRow("1572864") << qint64(1572864) << QStringLiteral("1.5 MB");
    }
    void bytes() {
        QFETCH(qint64, count);
        QTEST(formatBytes(count), "text");
    }

    // Real downloads from the loopback server, then the checks.
    void downloads_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A TestReply::Framing as a number, cast back in downloads(); 2 is used for the reply
        // without a length.
        QTest::addColumn<int>("framing");
        QTest::addColumn<bool>("dropHalf");
        QTest::addColumn<QString>("message"); // empty: passes
        const QByteArray pk = "PK\x03\x04";
        const auto framed = [](int f) { return f; };
        // The status is judged before the body: this is HTML too, yet the message names the 404.
        QTest::newRow("404 HTML") << 404 << QByteArray("<html>missing</html>") << framed(0) << false
                                  << QStringLiteral(
                                         "Server returned HTTP 404 for T.zip. Download manually from "
                                         "updates.example.org/tessal.");
        QTest::newRow("200 HTML") << 200 << QByteArray("<!DOCTYPE html>") << 0 << false
                                  << QStringLiteral(
                                         "Got HTML instead of App ZIP. File may be missing on the server.");
        // The four signature bytes count: 4 + 39995 is 39999, one short of the smallest size
        // accepted, and 4 + 39996 is 40000, which passes.
        QTest::newRow("PK of 39999") << 200 << pk + QByteArray(39995, 'x') << 0 << false
                                     << QStringLiteral("Downloaded package is too small (39999 bytes).");
        QTest::newRow("PK of 40000") << 200 << pk + QByteArray(39996, 'x') << 0 << false << QString();
        QTest::newRow("PK of 40000, no length")
            << 200 << pk + QByteArray(39996, 'x') << 2 << false << QString();
        // The signature is checked before the size, or these short files would be reported as too
        // small.
        QTest::newRow("3 bytes") << 200 << QByteArray("PK\x03") << 0 << false
                                 << QStringLiteral("Downloaded file is not a valid ZIP.");
        QTest::newRow("0 bytes") << 200 << QByteArray() << 0 << false
                                 << QStringLiteral("Downloaded file is not a valid ZIP.");
        // The word drop is a key for downloads(), not the expected text; for this row it checks
        // just how the message starts.
        QTest::newRow("dropped half-way")
            << 200 << pk + QByteArray(60000, 'x') << 0 << true << QStringLiteral("drop");
    }
    void downloads() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, framing);
        QFETCH(bool, dropHalf);
        QFETCH(QString, message);
        test::TestWebServer server;
        QVERIFY(server.listen());
        test::TestReply reply;
        reply.status = status;
        reply.body = body;
        reply.framing = static_cast<test::TestReply::Framing>(framing);
        if (dropHalf) reply.drop = test::TestReply::Drop::HalfBody;
        server.on(QStringLiteral("/tessal-vorn/T.zip"), reply);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.zip"));
        HttpRequest request(HttpMethod::Get, server.url(QStringLiteral("/tessal-vorn/T.zip")),
                            HttpLimits(std::chrono::seconds(10), std::chrono::seconds(20), 1 << 20));
        HttpClient client(HttpClientOptions::httpsOnly().withLoopbackHttp());
        std::optional<HttpResult> result;
        client.download(request, path, this, {}, [&](const HttpResult& r) { result = r; });
        // The reply arrives through the event loop, which QTRY_VERIFY keeps running until the
        // callback has set the result or its time is up.
        QTRY_VERIFY(result.has_value());
        const auto got = checkDownload(*result, QStringLiteral("T.zip"), path, kHost);
        if (message == QLatin1String("drop")) {
            QVERIFY(got && got->startsWith(QStringLiteral("Could not download T.zip: ")));
            QVERIFY(!QFile::exists(path));
        } else if (message.isEmpty()) {
            QCOMPARE(got, std::nullopt);
        } else {
            QCOMPARE(got, std::optional<QString>(message));
        }
    }

    void refusedDownload() {
        HttpClient client(HttpClientOptions::httpsOnly().withLoopbackHttp());
        QTemporaryDir dir;
        std::optional<HttpResult> result;
        // Nothing is expected to listen on port 1, so the transfer fails before any HTTP status.
        // checkDownload must report that with the same opening as a transfer that broke off.
        client.download(HttpRequest(HttpMethod::Get, QUrl(QStringLiteral("http://127.0.0.1:1/T.zip")),
                                    HttpLimits(std::chrono::seconds(5), std::chrono::seconds(5), 1000)),
                        dir.filePath(QStringLiteral("T.zip")), this, {},
                        [&](const HttpResult& r) { result = r; });
        QTRY_VERIFY(result.has_value());
        const auto got =
            checkDownload(*result, QStringLiteral("T.zip"), dir.filePath(QStringLiteral("T.zip")), kHost);
        QVERIFY(got && got->startsWith(QStringLiteral("Could not download T.zip: ")));
    }

    void updateFiles() {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("state/tessalvorn/update.log"));
        // A line break inside a message becomes a space, so that one entry stays one line.
        QCOMPARE(updateLogLine(QStringLiteral("two\nlines"),
                               QDateTime(QDate(2026, 12, 28), QTime(0, 41, 9), Qt::UTC)),
                 QStringLiteral("[2026-12-28T00:41:09Z] two lines\n"));
        // Two threads, many lines: every line whole.
        std::thread a([&] {
            // The log's folder does not exist yet, so the first append, from whichever thread,
            // must create it while the other may be trying the same.
            for (int i = 0; i < 200; ++i)
                appendUpdateLog(log, QStringLiteral("a%1").arg(i) + QString(50, QLatin1Char('a')));
        });
        std::thread b([&] {
            for (int i = 0; i < 200; ++i)
                appendUpdateLog(log, QStringLiteral("b%1").arg(i) + QString(50, QLatin1Char('b')));
        });
        a.join();
        b.join();
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // 400 entries, each ending in a line break, split into 401 parts; the last is empty and
        // the loop below leaves it out.
        QCOMPARE(lines.size(), 401);
        for (qsizetype i = 0; i < 400; ++i)
            QVERIFY2(lines.at(i).endsWith(QByteArray(50, 'a')) || lines.at(i).endsWith(QByteArray(50, 'b')),
                     lines.at(i).constData());
        QCOMPARE(QFileInfo(log).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

        const QString result = dir.filePath(QStringLiteral("state/tessalvorn/update-result.txt"));
        QVERIFY(writeUpdateResult(result, QStringLiteral("ok")));
        QFile r(result);
        QVERIFY(r.open(QIODevice::ReadOnly));
        // The separator is written even when nothing follows the status.
        QCOMPARE(r.readAll(), QByteArray("ok|\n"));
    }

    void installPlace() {
        QTemporaryDir home;
        const QString bundle = home.filePath(QStringLiteral(".local/opt/Tessal.app"));
        makeBundle(bundle, "v0.1.0");
        const InstallPlace p =
            InstallPlace::of(bundle + QStringLiteral("/bin/tessalvorn"), QStringLiteral(".tessal-bundle"));
        QVERIFY(p.selfUpdating);
        QCOMPARE(p.bundlePath, QFileInfo(bundle).absoluteFilePath());
        // The old copy's place is a hidden name in the same folder, which lets a swap move it
        // there with a plain rename.
        QCOMPARE(p.previousPath, home.filePath(QStringLiteral(".local/opt/.Tessal.app.previous")));

        // A build tree, a bundle without its marker, another folder name: never self-updating.
        QVERIFY(!InstallPlace::of(home.filePath(QStringLiteral("build/tessalvorn")),
                                  QStringLiteral(".tessal-bundle"))
                     .selfUpdating);
        // The program and VERSION stay, so the missing marker alone must decide. The next case is
        // the reverse: a whole bundle with its marker, in a folder not called Tessal.app.
        QFile::remove(bundle + QStringLiteral("/.tessal-bundle"));
        QVERIFY(
            !InstallPlace::of(bundle + QStringLiteral("/bin/tessalvorn"), QStringLiteral(".tessal-bundle"))
                 .selfUpdating);
        const QString other = home.filePath(QStringLiteral("opt/Tessal"));
        makeBundle(other, "v0.1.0");
        QVERIFY(!InstallPlace::of(other + QStringLiteral("/bin/tessalvorn"), QStringLiteral(".tessal-bundle"))
                     .selfUpdating);
        // In a folder the user cannot write (the system's).
        QVERIFY(!InstallPlace::of(QStringLiteral("/usr/bin/tessalvorn"), QStringLiteral(".tessal-bundle"))
                     .selfUpdating);
        QVERIFY(manualUpdateSentence(kHost).contains(QStringLiteral("package manager")));
    }

    void swap_data() {
        QTest::addColumn<bool>("exchange");
        QTest::addColumn<bool>("failMidway");
        QTest::newRow("atomic exchange") << true << false;
        QTest::newRow("two renames") << false << false;
        QTest::newRow("two renames, the second fails") << false << true;
    }
    void swap() {
        QFETCH(bool, exchange);
        QFETCH(bool, failMidway);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("opt/Tessal.app"));
        const QString previous = dir.filePath(QStringLiteral("opt/.Tessal.app.previous"));
        makeBundle(target, "v0.1.0");
        const QString before = treeDigest(target);
        const QString fresh = dir.filePath(QStringLiteral("extract/Tessal.app"));
        makeBundle(fresh, "v0.2.0");
        // Makes the new tree differ by a file as well, so a swap that merged the two trees would
        // show in the digests.
        writeFile(fresh + QStringLiteral("/lib/libx.so"), QByteArray(3000, 'z'));

        const Staged staged = stageBeside(fresh, target);
        QVERIFY2(!staged.error, qPrintable(staged.error.value_or(QString())));
        // Staging copies into the target's own folder, so the swap can be done by renames, which
        // do not work across file systems. The extracted tree stays where it is and serves as the
        // reference for the digests below.
        QCOMPARE(QFileInfo(staged.path).absolutePath(), QFileInfo(target).absolutePath());
        QCOMPARE(treeDigest(staged.path), treeDigest(fresh));

        SwapOptions options;
        options.allowExchange = exchange;
        // A false from beforeStep makes the step count as failed. At moveIn the target has already
        // been moved aside, so swapIn must put it back before it reports the error.
        if (failMidway) options.beforeStep = [](SwapStep step) { return step != SwapStep::moveIn; };
        const auto error = swapIn(staged.path, target, previous, options);
        if (failMidway) {
            QVERIFY(error);
            QCOMPARE(treeDigest(target), before);
            return;
        }
        QVERIFY(!error);
        QCOMPARE(treeDigest(target), treeDigest(fresh));
        QCOMPARE(treeDigest(previous), before);
        // The staged name must be gone in both modes: an exchange leaves the old bundle there at
        // first, and it has to move on to previous.
        QVERIFY(!QFileInfo::exists(staged.path));
    }

    // A swap by two renames killed before each of its steps (as a crash or a power cut would): the
    // next start, from whichever copy is left to start, ends with a whole Tessal.app, the old one or
    // the new one, and once that starts nothing else is left beside it.
    void killedDuringSwap_data() {
        QTest::addColumn<int>("killedBefore"); // a SwapStep; -1: never
        QTest::addColumn<bool>("moveInFails");
        QTest::addColumn<bool>("putBack"); // the next start puts the old copy back
        QTest::newRow("before the old aside copy goes") << int(SwapStep::removePrevious) << false << false;
        QTest::newRow("before the first rename") << int(SwapStep::moveAside) << false << false;
        // Here no Tessal.app exists: the old bundle is at the aside name and the new one still at
        // the staged name.
        QTest::newRow("between the renames") << int(SwapStep::moveIn) << false << true;
        // Leaves the same folders as the row above, but on another path: moveIn is refused, swapIn
        // starts to put the old bundle back and dies before it does.
        QTest::newRow("putting back after the second rename failed")
            << int(SwapStep::putBack) << true << true;
        QTest::newRow("after the swap") << -1 << false << false;
    }
    void killedDuringSwap() {
        QFETCH(int, killedBefore);
        QFETCH(bool, moveInFails);
        QFETCH(bool, putBack);
        const QString marker = QStringLiteral(".tessal-bundle");
        int starts = 0;
        for (const char* startFrom : {"installed", "aside", "staged"}) {
            QTemporaryDir dir;
            const QString opt = dir.filePath(QStringLiteral("opt"));
            const QString target = opt + QStringLiteral("/Tessal.app");
            const QString previous = opt + QStringLiteral("/.Tessal.app.previous");
            const QString result = dir.filePath(QStringLiteral("state/update-result.txt"));
            makeBundle(target, "v0.1.0");
            makeBundle(previous, "v0.0.9"); // left by an earlier update
            const QString oldBundle = treeDigest(target);
            const QString fresh = dir.filePath(QStringLiteral("extract/Tessal.app"));
            makeBundle(fresh, "v0.2.0");
            const Staged staged = stageBeside(fresh, target);
            QVERIFY(!staged.error);
            const QString newBundle = treeDigest(staged.path);

            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                SwapOptions options;
                options.allowExchange = false;
                options.beforeStep = [&](SwapStep step) {
                    // SIGKILL cannot be caught, so no destructor or cleanup runs, as in a crash.
                    if (int(step) == killedBefore) ::kill(::getpid(), SIGKILL);
                    return !(moveInFails && step == SwapStep::moveIn);
                };
                // _exit skips destructors; otherwise the child would delete the temporary folder
                // the parent is about to check.
                swapIn(staged.path, target, previous, options);
                ::_exit(0);
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            // Also proves that the swap reached the step: if it never did, the child would end
            // normally.
            QCOMPARE(WIFSIGNALED(status), killedBefore >= 0);

            const QString from = qstrcmp(startFrom, "installed") == 0 ? target
                                 : qstrcmp(startFrom, "aside") == 0   ? previous
                                                                      : staged.path;
            const QString program = from + QStringLiteral("/bin/tessalvorn");
            // After a kill between the renames, for example, there is no installed copy, and
            // starting from it is passed over.
            if (!QFileInfo::exists(program)) continue; // no copy there to start
            ++starts;
            const QString running = recoverInterruptedSwap(program, marker, result);
            QVERIFY2(QFileInfo(running).isFile(), qPrintable(running));
            const QString installed = treeDigest(target);
            QVERIFY2(installed == oldBundle || installed == newBundle, startFrom);
            // The new bundle is installed when the swap ran to its end and in no other row; a
            // staged copy that is started does not install itself over the old one.
            QCOMPARE(installed == oldBundle, putBack || killedBefore >= 0);
            QCOMPARE(QFileInfo::exists(result), putBack);

            const InstallPlace place = InstallPlace::of(target + QStringLiteral("/bin/tessalvorn"), marker);
            QVERIFY(place.selfUpdating);
            UpdateInstaller::cleanUpAfterUpdate(place);
            QCOMPARE(QDir(opt).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("Tessal.app")});
        }
        // Without this a row where no copy was left would pass with nothing checked.
        QVERIFY(starts > 0);
    }

    // Trees past PATH_MAX go whole; links in them are removed, never followed.
    void removesDeepTrees() {
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        writeFile(outside + QStringLiteral("/keep"), "keep");
        const QString tree = dir.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkdir(tree));
        // 3000 levels of /d make 6000 bytes, past Linux's PATH_MAX of 4096, so no single path can
        // name the deepest folder. The tree is built through descriptors, each level relative to
        // the one above.
        int fd = ::open(QFile::encodeName(tree).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int depth = 0; depth < 3000 && fd >= 0; ++depth) {
            QCOMPARE(::mkdirat(fd, "d", 0700), 0);
            // Levels 0, 500 and so on to 2500 get a link and a file, so removal meets both at six
            // depths.
            if (depth % 500 == 0) {
                QCOMPARE(::symlinkat(QFile::encodeName(outside).constData(), fd, "link"), 0);
                const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                QVERIFY(file >= 0);
                ::close(file);
            }
            // The child is opened before its parent is closed, so just one or two of these
            // descriptors are open at a time. A failed open ends the loop with fd at -1, which the
            // check after it catches.
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(removeTree(tree));
        QVERIFY(!QFileInfo::exists(tree));
        // The file behind the links must survive: removing through a link would have emptied this
        // folder.
        QVERIFY(QFileInfo(outside + QStringLiteral("/keep")).isFile());
        QVERIFY(removeTree(tree)); // not there: nothing to do
    }

    void stagingRefusesLinks() {
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("extract/Tessal.app"));
        makeBundle(fresh, "v0.2.0");
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), fresh + QStringLiteral("/bin/link")));
        const Staged staged = stageBeside(fresh, dir.filePath(QStringLiteral("opt/Tessal.app")));
        QVERIFY(staged.error);
        // Hidden entries count, as a partial staged copy may have a dot name. A missing opt folder
        // gives an empty list too.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("opt")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
