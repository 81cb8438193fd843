// The release script end to end: a bundle made from a small tree, zipped and signed, is unpacked,
// found and accepted by the app's own checks; its manifest reads as the installer reads it, and its
// signature holds as the update check verifies it.

#include "BundleTestTools.h"
#include "update/BundleArchive.h"
#include "update/BundleSignature.h"
#include "update/VersionManifest.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tessal::update;

// initTestCase makes one key pair and one tree, and the endToEnd rows share both. Each of those
// rows overwrites bin/tessalvorn in the shared tree with a program for its own version. The
// refused rows build a tree of their own and take just the key from here.
class TestBundleRelease : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    bundletest::KeyPair m_key;
    QString m_tree;

    QString script() const {
        // cleanPath folds the dots as text, without looking at the disk: with fixtures in
        // /x/tests/fixtures the result is /x/scripts/make-release.
        return QDir::cleanPath(QStringLiteral(TESSAL_FIXTURES "/../../scripts/make-release"));
    }

    // Puts the key, the output folder and the minisign program in front of the caller's arguments,
    // so a test passes just what differs. The script goes through python3 and needs no execute
    // bit.
    bundletest::ToolRun release(const QString& out, QStringList arguments) const {
        arguments = QStringList{script(),
                                QStringLiteral("--secret-key"),
                                m_key.secretKeyPath,
                                QStringLiteral("--out"),
                                out,
                                QStringLiteral("--minisign"),
                                bundletest::minisignProgram()} +
                    arguments;
        return bundletest::runTool(QStringLiteral("/usr/bin/python3"), arguments);
    }

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips every test function of the class, so the others need not
        // look for minisign themselves.
        if (bundletest::minisignProgram().isEmpty())
            QSKIP("minisign is not installed (scripts/setup-debian installs it); the release script is not "
                  "tested");
        QVERIFY(m_dir.isValid());
        m_key = bundletest::makeKeyPair(m_dir.path(), QStringLiteral("release"));
        QVERIFY(!m_key.publicKey.isEmpty());
        m_tree = m_dir.filePath(QStringLiteral("tree"));
        QVERIFY(bundletest::writeFile(m_tree + QStringLiteral("/lib/libQt6Core.so.6"), QByteArray(4096, 'q'),
                                      0755));
        // A file in a subfolder, with a mode unlike the library's; endToEnd looks for it in the
        // unpacked bundle.
        QVERIFY(bundletest::writeFile(m_tree + QStringLiteral("/share/translations/de.qm"), "de", 0600));
    }

    void endToEnd_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("channelZip"); // the manifest's channel that names the archive
        QTest::newRow("stable from a tree")
            << QStringList{QStringLiteral("--tree"), QStringLiteral("@TREE@")} << "v0.2.0"
            << "stable";
        // With --latest the manifest keeps v0.1.0 as its latest while beta names the new version;
        // endToEnd checks both.
        QTest::newRow("beta, the binary over a tree")
            << QStringList{QStringLiteral("--tree"),    QStringLiteral("@TREE@"),
                           QStringLiteral("--binary"),  QStringLiteral("@OUT@-program"),
                           QStringLiteral("--channel"), QStringLiteral("beta"),
                           QStringLiteral("--latest"),  QStringLiteral("v0.1.0")}
            << "v0.2.0-Vorn-Beta"
            << "beta";
    }
    void endToEnd() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, version);
        QFETCH(QString, channelZip);
        // Rows need different tags, since the output folder, the program beside it and the
        // extraction folder take their names from the tag.
        const QString out = m_dir.filePath(QTest::currentDataTag());
        arguments.replaceInStrings(QStringLiteral("@TREE@"), m_tree);
        // Replaces inside a string too: @OUT@-program becomes the path of the file written below,
        // beside the output folder and not in it.
        arguments.replaceInStrings(QStringLiteral("@OUT@"), out);
        // The program reports the version it is released as (the script checks).
        const QByteArray program = "#!/bin/sh\necho tessalvorn " + version.toUtf8() + "\n";
        QVERIFY(bundletest::writeFile(m_tree + QStringLiteral("/bin/tessalvorn"), program, 0755));
        QVERIFY(bundletest::writeFile(out + QStringLiteral("-program"), program, 0755));
        const auto run = release(out, arguments + QStringList{QStringLiteral("--version"), version});
        QVERIFY2(run.exitCode == 0, run.errorOutput.constData());

        const QString archive = out + QStringLiteral("/Tessal-") + version + QStringLiteral(".zip");
        const QString into = m_dir.filePath(QTest::currentDataTag() + QStringLiteral("-extract"));
        // The result is an optional problem, so nullopt means success, here and for verifyBundle
        // below.
        QCOMPARE(extractArchive(archive, into), std::nullopt);
        const auto bundle = findAppBundle(into);
        QVERIFY(bundle);
        QCOMPARE(verifyBundle(*bundle, m_key.publicKey, version, QStringLiteral("v0.1.0")), std::nullopt);
        QCOMPARE(readBundleVersion(*bundle), version);
        QVERIFY(QFileInfo(*bundle + QStringLiteral("/share/translations/de.qm")).isFile());

        QFile manifestFile(out + QStringLiteral("/version.json"));
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        const QByteArray manifestBytes = manifestFile.readAll();
        QFile signatureFile(out + QStringLiteral("/version.json.minisig"));
        QVERIFY(signatureFile.open(QIODevice::ReadOnly));
        const QByteArray signature = signatureFile.readAll();
        QVERIFY(verifyMinisign(manifestBytes, signature, m_key.publicKey));
        // The signature covers the exact bytes, so one added space must break it. This also shows
        // that verifyMinisign does not accept everything.
        QVERIFY(!verifyMinisign(manifestBytes + ' ', signature, m_key.publicKey));
        const auto manifest = decodeVersionManifest(manifestBytes);
        QVERIFY(manifest && manifest->releases);
        // A reference into manifest, which outlives it. A failed QVERIFY leaves the function, so
        // the optionals are known to be set where they are dereferenced.
        const auto& channel =
            channelZip == QLatin1String("beta") ? manifest->releases->beta : manifest->releases->stable;
        QVERIFY(channel && channel->zip);
        // The manifest carries the bare file name, such as Tessal-v0.2.0.zip, without a folder.
        QCOMPARE(*channel->zip, QFileInfo(archive).fileName());
        if (channelZip == QLatin1String("beta")) {
            QCOMPARE(manifest->beta, std::optional<QString>(version));
            QCOMPARE(manifest->latest, QStringLiteral("v0.1.0"));
        } else {
            QCOMPARE(manifest->latest, version);
        }
    }

    // A tree the bundle cannot carry is refused, and nothing is left behind.
    void refused_data() {
        // A key that refused() turns into one defect of the tree. Empty leaves the tree good, so
        // the version alone must cause the refusal.
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("version");
        QTest::newRow("a symlink in the tree") << "symlink"
                                               << "v0.2.0";
        QTest::newRow("no program") << "no program"
                                    << "v0.2.0";
        QTest::newRow("a version that is not a plain name") << ""
                                                            << "../v1";
        QTest::newRow("a file the release writes itself") << "reserved"
                                                          << "v0.2.0";
    }
    void refused() {
        QFETCH(QString, problem);
        QFETCH(QString, version);
        QTemporaryDir dir;
        const QString tree = dir.filePath(QStringLiteral("tree"));
        if (problem != QLatin1String("no program"))
            QVERIFY(bundletest::writeFile(tree + QStringLiteral("/bin/tessalvorn"), "program", 0755));
        QVERIFY(bundletest::writeFile(tree + QStringLiteral("/lib/a.so"), "a"));
        if (problem == QLatin1String("symlink"))
            QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), tree + QStringLiteral("/lib/link")));
        if (problem == QLatin1String("reserved"))
            QVERIFY(
                bundletest::writeFile(tree + QLatin1Char('/') + QLatin1String(kBundleVersionFile), "v9\n"));
        const QString out = dir.filePath(QStringLiteral("out"));
        const auto run = release(out, {QStringLiteral("--tree"), tree, QStringLiteral("--version"), version});
        QCOMPARE(run.exitCode, 1);
        // An uncaught Python exception also exits with 1, but its output starts with a traceback;
        // the prefix shows that the script refused by itself.
        QVERIFY(run.errorOutput.startsWith("make-release: "));
        // Hidden and System make leftovers such as dot files and broken links count. A folder that
        // was never created passes as empty too.
        QVERIFY(QDir(out).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
};

QTEST_GUILESS_MAIN(TestBundleRelease)
#include "tst_bundlerelease.moc"
