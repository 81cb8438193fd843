// The bundle check: a file list signed with minisign (keys made here), the folder against the
// list, and the version rules.

#include "BundleTestTools.h"
#include "update/BundleSignature.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace tessal::update;

namespace {

// A small bundle on disk, listed and signed the way a release is.
struct BundleFixture {
    // No trailing slash: at() and listText() add the separator themselves.
    QString path;
    QString signingKey; // the secret key file
    // Read by sign() when it runs, so a row has to set it before signing, not after.
    bool legacySignature = false;

    QString at(const char* relative) const { return path + QLatin1Char('/') + QLatin1String(relative); }

    // The mode is given explicitly because listText() records it and the check compares it, just
    // like the contents.
    bool write(const char* relative, const QByteArray& data, int mode = 0644) const {
        return bundletest::writeFile(at(relative), data, mode);
    }

    // The chain stops at the first failed step and returns false. The folder share/empty holds
    // nothing on purpose, so the list has an entry for an empty folder that a row can remove. An
    // empty version still leaves a VERSION file holding one line break.
    bool build(const QByteArray& version) const {
        return QDir().mkpath(path + QStringLiteral("/share/empty")) &&
               write("bin/tessalvorn", "program", 0755) && write("lib/libcore.so", "library") &&
               write("share/readme.txt", "read me") && write(kBundleVersionFile, version + '\n') &&
               write(kBundleMarker, "TessalVorn self-contained bundle\n");
    }

    // The list of what is in the folder now, in the release's format.
    QByteArray listText() const {
        QStringList paths;
        // Hidden entries must be included, as dot files belong to the signed contents too. Links
        // to folders are not entered, since FollowSymlinks is not set.
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = QDir(path).relativeFilePath(it.next());
            // The list cannot contain its own hash, and the signature is made after the list, so
            // neither can be an entry.
            if (relative != QLatin1String(kBundleFileList) && relative != QLatin1String(kBundleSignature))
                paths.append(relative);
        }
        // The iterator gives no fixed order, while the parser refuses unsorted lists (see the
        // "unsorted" row of parseList).
        paths.sort();
        QByteArray text = QByteArray(kBundleFileListHeader) + '\n';
        for (const QString& relative : paths) {
            // lstat looks at the entry itself, so a link would not be described by its target's
            // mode.
            struct stat st {};
            ::lstat(QFile::encodeName(path + QLatin1Char('/') + relative).constData(), &st);
            // The mask drops the file type and keeps the permission, setuid, setgid and sticky
            // bits. A plain file with st_mode 0100644 gives "644", padded to "0644".
            const QByteArray mode = QByteArray::number(st.st_mode & 07777, 8).rightJustified(4, '0');
            if (S_ISDIR(st.st_mode)) {
                // A folder has no contents to hash, so a dash fills that field, as in "d 0755 -
                // bin".
                text += "d " + mode + " - " + relative.toLatin1() + '\n';
            } else {
                QFile file(path + QLatin1Char('/') + relative);
                // One unreadable file gives up the whole text instead of returning a partial list.
                if (!file.open(QIODevice::ReadOnly)) return {};
                // toHex() gives 64 lower-case digits; the parser refuses upper-case ones.
                const QByteArray hash =
                    QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
                text += "f " + mode + ' ' + hash + ' ' + relative.toLatin1() + '\n';
            }
        }
        return text;
    }

    // Takes any text, not just what listText() returns, so a row can put a good signature on a
    // malformed list. The list is written to disk first because minisign signs the file given with
    // -m and puts the signature where -x says.
    bool sign(const QByteArray& list) const {
        if (!write(kBundleFileList, list)) return false;
        QStringList arguments{QStringLiteral("-S"), QStringLiteral("-s"), signingKey,
                              QStringLiteral("-m"), at(kBundleFileList),  QStringLiteral("-x"),
                              at(kBundleSignature)};
        // With -l minisign signs the file itself instead of its hash, which gives a signature of
        // another form that the check must accept as well.
        if (legacySignature) arguments.append(QStringLiteral("-l"));
        return bundletest::runTool(bundletest::minisignProgram(), arguments).exitCode == 0;
    }

    // The list is a snapshot of the folder at this call. Changes made before it are covered by the
    // signature; changes made after it are what the check has to find.
    bool listAndSign() const { return sign(listText()); }
};

using Change = std::function<bool(BundleFixture&)>;

// Replaces each occurrence of the text. It fails if the text is absent, so a row that no longer
// matches the file stops at QVERIFY instead of testing an unchanged bundle. Rewriting in place
// keeps the file's mode, so just the contents differ.
bool replaceInFile(const QString& path, const QByteArray& from, const QByteArray& to) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray data = file.readAll();
    if (!data.contains(from)) return false;
    data.replace(from, to);
    // Shrinking to zero also moves the position back from the end, so the new data starts at byte
    // 0.
    return file.resize(0) && file.write(data) == data.size();
}

} // namespace

// Lets a Change be stored in a test data column and fetched again; the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(Change)

class TestBundleSignature : public QObject {
    Q_OBJECT

    QTemporaryDir m_keys;
    // Signs the bundles by default, and its public half is what verify() hands to the check.
    bundletest::KeyPair m_key;
    bundletest::KeyPair m_otherKey;
    // Replaced by init() before each row, which deletes the previous row's folder.
    std::unique_ptr<QTemporaryDir> m_folder;

private Q_SLOTS:
    // A skip here skips the whole class, including the tests that sign nothing. The two key pairs
    // are made once and shared by the rows, which do not change them.
    void initTestCase() {
        if (bundletest::minisignProgram().isEmpty())
            QSKIP("minisign is not installed (scripts/setup-debian installs it); bundle signatures are not "
                  "tested");
        QVERIFY(m_keys.isValid());
        m_key = bundletest::makeKeyPair(m_keys.path(), QStringLiteral("release"));
        m_otherKey = bundletest::makeKeyPair(m_keys.path(), QStringLiteral("other"));
        QVERIFY(!m_key.publicKey.isEmpty() && !m_otherKey.publicKey.isEmpty());
    }

    // Runs before each data row, so a damaged bundle never reaches the next row, although they use
    // the same folder name.
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }

    // Each row gives one change to a freshly built bundle and a part of the refusal it must cause.
    // The text matters: it shows that the bundle was refused for the intended reason and not for
    // another one.
    void verify_data() {
        QTest::addColumn<QByteArray>("version"); // in the bundle
        QTest::addColumn<Change>("change");      // after the bundle is built; signs it (or not)
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("error"); // a part of the message; empty: accepted
        const Change signAsIs = [](BundleFixture& b) { return b.listAndSign(); };
        // Signs the untouched bundle first and damages it afterwards, so the signed list describes
        // the state before the change. The change is captured by value because it runs long after
        // this function has returned.
        const auto signThen = [](Change after) {
            return Change([after](BundleFixture& b) { return b.listAndSign() && after(b); });
        };
        const auto row = [](const char* name, const QByteArray& version, const Change& change,
                            const char* error, const char* accepted = "v0.2.0",
                            const char* running = "v0.1.0") {
            QTest::newRow(name) << version << change << QString::fromUtf8(accepted)
                                << QString::fromUtf8(running) << QString::fromUtf8(error);
        };
        const QByteArray v = "v0.2.0";
        row("good", v, signAsIs, "");
        row(
            "good, legacy signature form", v,
            [](BundleFixture& b) {
                b.legacySignature = true;
                return b.listAndSign();
            },
            "");
        // The number decides before the suffix: 0.2.0 is above 0.1.9 even though it is a beta.
        row("good, beta newer than running final", "v0.2.0-Vorn-Beta", signAsIs, "", "v0.2.0-Vorn-Beta",
            "v0.1.9");
        // Both words have seven bytes, so the size stays the same and the hash has to reveal the
        // change.
        row("one byte of a file flipped", v, signThen([](BundleFixture& b) {
                return replaceInFile(b.at("lib/libcore.so"), "library", "librarz");
            }),
            "\"lib/libcore.so\" differs");
        // Goes from 0644 to 0744 with the contents untouched, so just the recorded mode can give
        // it away.
        row("a mode changed", v, signThen([](BundleFixture& b) {
                return QFile::setPermissions(b.at("lib/libcore.so"), QFile::ReadOwner | QFile::WriteOwner |
                                                                         QFile::ExeOwner | QFile::ReadOther |
                                                                         QFile::ReadGroup);
            }),
            "\"lib/libcore.so\" differs");
        row("a folder's mode changed", v, signThen([](BundleFixture& b) {
                return QFile::setPermissions(b.at("share"),
                                             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }),
            "\"share\" differs");
        // The list and folder agree and the signature is sound in itself, but verify() still
        // passes the public half of m_key.
        row(
            "signed by another key", v,
            [this](BundleFixture& b) {
                b.signingKey = m_otherKey.secretKeyPath;
                return b.listAndSign();
            },
            "signature is not valid");
        row(
            "no signature", v, [](BundleFixture& b) { return b.write(kBundleFileList, b.listText()); },
            "carries no signature");
        // The file is present but malformed, which must read as an invalid signature and not as a
        // missing one.
        row("a broken signature file", v, signThen([](BundleFixture& b) {
                return b.write(kBundleSignature, "untrusted comment: x\nnot base64\n");
            }),
            "signature is not valid");
        // "untrusted comment: " contains the searched text too, so both comment lines gain an x.
        // The one that counts is the trusted comment, which minisign covers with its second
        // signature.
        row("a trusted comment changed", v, signThen([](BundleFixture& b) {
                return replaceInFile(b.at(kBundleSignature), "trusted comment: ", "trusted comment: x");
            }),
            "signature is not valid");
        // The changed list also names a file that does not exist, yet the expected message is
        // about the signature: that failure is reported first.
        row("the list changed after signing", v, signThen([](BundleFixture& b) {
                return replaceInFile(b.at(kBundleFileList), " lib/libcore.so", " lib/libcore.sp");
            }),
            "signature is not valid");
        // The link leads to the genuine signature, but a link counts as no signature. m_folder is
        // read when the row runs, after init() has made that row's folder.
        row("the signature a symlink to a good one", v, signThen([this](BundleFixture& b) {
                const QString moved = m_folder->filePath(QStringLiteral("moved.minisig"));
                return QFile::rename(b.at(kBundleSignature), moved) &&
                       QFile::link(moved, b.at(kBundleSignature));
            }),
            "carries no signature");
        row("an extra file", v, signThen([](BundleFixture& b) { return b.write("lib/extra.so", "more"); }),
            "\"lib/extra.so\", which its signed file list does not name");
        // Folders are entries of their own, so an unlisted one is refused even with nothing in it.
        row("an extra empty folder", v,
            signThen([](BundleFixture& b) { return QDir().mkdir(b.at("plugins")); }),
            "\"plugins\", which its signed file list does not name");
        // The path still exists and can be read through the link, so the message is "differs" and
        // not "lacks".
        row("a file made a symlink", v, signThen([](BundleFixture& b) {
                return QFile::remove(b.at("share/readme.txt")) &&
                       QFile::link(b.at("lib/libcore.so"), b.at("share/readme.txt"));
            }),
            "\"share/readme.txt\" differs");
        row("a listed file missing", v,
            signThen([](BundleFixture& b) { return QFile::remove(b.at("share/readme.txt")); }),
            "lacks \"share/readme.txt\"");
        row("a listed folder missing", v,
            signThen([](BundleFixture& b) { return QDir().rmdir(b.at("share/empty")); }),
            "lacks \"share/empty\"");
        // Removed before signing, so the list, the folder and the signature all agree. The refusal
        // has to come from what a bundle must contain.
        row(
            "no marker (signed so)", v,
            [](BundleFixture& b) { return QFile::remove(b.at(kBundleMarker)) && b.listAndSign(); },
            "not a Tessal bundle");
        // QFile::remove fails on a missing file, so this row needs build() to write the program at
        // kBundleExecutable.
        row(
            "no program (signed so)", v,
            [](BundleFixture& b) { return QFile::remove(b.at(kBundleExecutable)) && b.listAndSign(); },
            "not a Tessal bundle");
        // A good signature does not excuse a bad list: the added line has no hash and climbs out
        // of the bundle.
        row(
            "a signed list that breaks the format", v,
            [](BundleFixture& b) { return b.sign(b.listText() + "f 0644 - ../outside\n"); },
            "file list is not valid");
        // Being newer than the running v0.1.0 is not enough; the bundle must be the very version
        // that was accepted.
        row("VERSION not the accepted one", "v0.3.0", signAsIs, "is version v0.3.0, not the accepted v0.2.0");
        // The accepted version is v0.0.9 as well, so that comparison passes and the one with the
        // running version has to refuse.
        row("an older VERSION, accepted", "v0.0.9", signAsIs, "not newer than the running v0.1.0", "v0.0.9");
        row("the running VERSION again", "v0.1.0", signAsIs, "not newer", "v0.1.0");
        // The accepted version is empty too, so two equal empty strings must not count as a match.
        row("VERSION empty", "", signAsIs, "does not say which version", "");
    }
    void verify() {
        QFETCH(QByteArray, version);
        QFETCH(Change, change);
        QFETCH(QString, accepted);
        QFETCH(QString, running);
        QFETCH(QString, error);
        BundleFixture bundle{m_folder->filePath(QStringLiteral("Tessal.app")), m_key.secretKeyPath};
        QVERIFY(bundle.build(version));
        QVERIFY(change(bundle));
        const auto result = verifyBundle(bundle.path, m_key.publicKey, accepted, running);
        if (error.isEmpty()) {
            QCOMPARE(result, std::nullopt);
        } else {
            // The fallback text is printed when a bundle that should be refused was accepted,
            // since there is then no message to show.
            QVERIFY2(result && result->contains(error),
                     qPrintable(result.value_or(QStringLiteral("(accepted)"))));
            QVERIFY(result->endsWith(QLatin1String("; nothing was installed.")));
        }
    }

    // @KEY@ stands for this run's public key, which keysAndFolders() fills in. Rows without it
    // pass their bytes on unchanged.
    void keysAndFolders_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("bundle"); // relative to the test folder
        QTest::addColumn<QString>("error");
        QTest::newRow("the key's whole .pub file")
            << QByteArray("untrusted comment: minisign public key\n@KEY@\n") << "Tessal.app"
            << "";
        QTest::newRow("a key that is not base64") << QByteArray("RW!!") << "Tessal.app"
                                                  << "update key is not valid";
        // An empty key must refuse the bundle, not switch the signature check off.
        QTest::newRow("no key") << QByteArray() << "Tessal.app"
                                << "update key is not valid";
        QTest::newRow("no bundle folder") << QByteArray("@KEY@") << "Missing.app"
                                          << "not a Tessal bundle";
        // The same good files are reachable through the link; the bundle folder itself must not be
        // one.
        QTest::newRow("the bundle a symlink to a good one") << QByteArray("@KEY@") << "Link.app"
                                                            << "not a Tessal bundle";
    }
    // A good, signed bundle is built for each row, so the key or the folder name is the one thing
    // that can be wrong.
    void keysAndFolders() {
        QFETCH(QByteArray, key);
        QFETCH(QString, bundle);
        QFETCH(QString, error);
        BundleFixture good{m_folder->filePath(QStringLiteral("Tessal.app")), m_key.secretKeyPath};
        QVERIFY(good.build("v0.2.0") && good.listAndSign());
        QVERIFY(QFile::link(good.path, m_folder->filePath(QStringLiteral("Link.app"))));
        key.replace("@KEY@", m_key.publicKey);
        const auto result =
            verifyBundle(m_folder->filePath(bundle), key, QStringLiteral("v0.2.0"), QStringLiteral("v0.1.0"));
        if (error.isEmpty())
            QCOMPARE(result, std::nullopt);
        else
            QVERIFY2(result && result->contains(error),
                     qPrintable(result.value_or(QStringLiteral("(accepted)"))));
    }

    // The build's own key is a well-formed minisign key (a bundle is judged, not the key).
    void buildKeyIsAKey() {
        // The folder does not exist, so the complaint must be about it and not the "update key is
        // not valid" that keysAndFolders() expects for a malformed key.
        const auto result = verifyBundle(m_folder->filePath(QStringLiteral("none")), buildPublicKey(),
                                         QStringLiteral("v0.2.0"), QStringLiteral("v0.1.0"));
        QVERIFY(result && result->contains(QLatin1String("not a Tessal bundle")));
    }

    void readVersion() {
        BundleFixture bundle{m_folder->filePath(QStringLiteral("Tessal.app")), m_key.secretKeyPath};
        // Nothing has been built yet: a missing VERSION file gives an empty string.
        QCOMPARE(readBundleVersion(bundle.path), QString());
        // build() adds a line break, so the file has a leading space and ends in CR LF. These must
        // not reach the version text.
        QVERIFY(bundle.build(" v0.2.0-Vorn-Beta\r"));
        QCOMPARE(readBundleVersion(bundle.path), QStringLiteral("v0.2.0-Vorn-Beta"));
    }

    // Each refused row breaks the format in one place, using the header and a 64-digit hash that
    // are valid by themselves.
    void parseList_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("entries"); // -1: refused
        const QByteArray h = "tessal-files 1\n";
        const QByteArray hash(64, 'a');
        // An empty list is valid and gives 0, which is different from a refusal.
        QTest::newRow("header only") << h << 0;
        QTest::newRow("folder and file") << h + "d 0755 - bin\nf 0755 " + hash + " bin/tessalvorn\n" << 2;
        // The path is the rest of the line after the third space, so it may contain spaces itself.
        QTest::newRow("path with a space") << h + "f 0644 " + hash + " share/read me.txt\n" << 1;
        QTest::newRow("no header") << "f 0644 " + hash + " a\n" << -1;
        QTest::newRow("another header version") << QByteArray("tessal-files 2\n") << -1;
        // Without the final line break a list cut off in its last line could pass for a complete
        // one.
        QTest::newRow("no final line break") << h + "f 0644 " + hash + " a" << -1;
        QTest::newRow("CRLF") << QByteArray("tessal-files 1\r\n") << -1;
        QTest::newRow("empty line") << h + "\n" << -1;
        QTest::newRow("unsorted") << h + "f 0644 " + hash + " b\nf 0644 " + hash + " a\n" << -1;
        // Equal neighbours are refused too, so each path must sort strictly after the one before.
        QTest::newRow("twice") << h + "f 0644 " + hash + " a\nf 0644 " + hash + " a\n" << -1;
        // Four octal digits, but with the setuid bit set; a list may not ask for that.
        QTest::newRow("setuid mode") << h + "f 4755 " + hash + " a\n" << -1;
        QTest::newRow("mode not octal") << h + "f 0648 " + hash + " a\n" << -1;
        QTest::newRow("upper-case hash") << h + "f 0644 " + QByteArray(64, 'A') + " a\n" << -1;
        QTest::newRow("short hash") << h + "f 0644 abc a\n" << -1;
        QTest::newRow("folder with a hash") << h + "d 0755 " + hash + " a\n" << -1;
        QTest::newRow("file without a hash") << h + "f 0644 - a\n" << -1;
        QTest::newRow("unknown kind") << h + "l 0777 - a\n" << -1;
        QTest::newRow("climbs out") << h + "f 0644 " + hash + " ../a\n" << -1;
        QTest::newRow("absolute") << h + "f 0644 " + hash + " /etc/passwd\n" << -1;
        QTest::newRow("trailing slash") << h + "d 0755 - a/\n" << -1;
        // Matches listText(), which leaves the list out of its own entries.
        QTest::newRow("lists the list") << h + "f 0644 " + hash + " tessal-files\n" << -1;
        QTest::newRow("non-ASCII path") << h + "f 0644 " + hash + " caf\xc3\xa9\n" << -1;
    }
    void parseList() {
        QFETCH(QByteArray, text);
        QFETCH(int, entries);
        const auto list = parseBundleFileList(text);
        // A refusal becomes -1, which no list size can be, so one column covers both outcomes.
        QCOMPARE(list ? int(list->size()) : -1, entries);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBundleSignature)
#include "tst_bundlesignature.moc"
