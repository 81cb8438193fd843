/*
 * Checks that a file write replaces its target whole or not at all. Each test calls
 * writeFileAtomically in a temporary folder of its own, then inspects the disk through readAll and
 * permissionsOf instead of relying on the returned bool alone. The disk-space test is driven by a
 * data table, the others run once.
 */
#include "base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tessal;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the
// file-type bits; a failed call gives 0, which can't be mistaken for the expected 0600.
mode_t permissionsOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fullDiskLeavesTheOldFile_data() {
        QTest::addColumn<qint64>("spaceLeft");
        QTest::addColumn<bool>("written");
        QTest::newRow("no space") << qint64(0) << false;
        QTest::newRow("space for one byte") << qint64(1) << false;
        // The payload is 100 bytes, so 99 must fail and 100 must pass: a write that stops partway
        // counts as a failure.
        QTest::newRow("one byte short") << qint64(99) << false;
        QTest::newRow("just enough") << qint64(100) << true;
    }

    void fullDiskLeavesTheOldFile() {
        QFETCH(qint64, spaceLeft);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        QVERIFY(writeFileAtomically(path, "old content\n"));
        QString error;
        {
            // The limit covers only the second write: the old content is stored before it and the
            // checks run after the block ends.
            const testing::ScopedDiskSpace full(spaceLeft);
            QCOMPARE(writeFileAtomically(path, QByteArray(100, 'n'), &error), written);
        }
        QCOMPARE(readAll(path), written ? QByteArray(100, 'n') : QByteArray("old content\n"));
        // Checked in both directions, so a successful write must not leave this message in error.
        QCOMPARE(error.contains(QLatin1String("No space left on device")), !written);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("settings.json")});
    }

    void replacesWhatIsThereWithoutFollowingIt() {
        // A link in the file's place is replaced; the file it pointed at keeps its bytes.
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        const QString path = dir.filePath(QStringLiteral("result.txt"));
        QVERIFY(writeFileAtomically(target, "theirs"));
        QVERIFY(QFile::link(target, path));
        QVERIFY(writeFileAtomically(path, "ok|\n"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(readAll(path), QByteArray("ok|\n"));
        QCOMPARE(readAll(target), QByteArray("theirs"));
    }

    void keepsAnExistingFilesPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        QVERIFY(writeFileAtomically(path, "a"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        QVERIFY(writeFileAtomically(path, "b"));
        QCOMPARE(permissionsOf(path), mode_t(0600));
    }

    void missingFolderIsAnError() {
        QTemporaryDir dir;
        QString error;
        QVERIFY(!writeFileAtomically(dir.filePath(QStringLiteral("missing/file")), "x", &error));
        QVERIFY2(error.contains(QLatin1String("No such file or directory")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
