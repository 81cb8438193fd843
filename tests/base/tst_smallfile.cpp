/*
 * Reads small files through both forms of readSmallFile, one filling a caller's buffer and one
 * returning a byte array. Both stop at a limit without reporting that more was there, and give no
 * value when reading fails. An empty file therefore gives an empty array, not a missing value.
 */
#include "base/SmallFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>

#include <fcntl.h>

using namespace tessal;

class TestSmallFile : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // Returns an empty path if the file can't be opened or fully written. The file is closed on
    // return, so its bytes can be read at once.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
        return path;
    }

private Q_SLOTS:
    void readsTheWholeFile() {
        const QString path = write(QStringLiteral("counter"), "2469474853\n");
        QVERIFY(!path.isEmpty());
        std::array<char, 32> buffer{};
        const auto n = readSmallFile(QFile::encodeName(path).constData(), buffer);
        // Ten digits and the line break; no terminating zero is counted.
        QCOMPARE(n, std::optional<std::size_t>(11));
        QCOMPARE(QByteArray(buffer.data(), 11), QByteArray("2469474853\n"));
        QCOMPARE(readSmallFile(path, 64), std::optional<QByteArray>("2469474853\n"));
        QCOMPARE(readSmallFile(write(QStringLiteral("empty"), ""), 64), std::optional<QByteArray>(""));
    }

    // A file larger than the buffer fills it; telling that apart is the caller's rule.
    void stopsAtTheLimit() {
        const QByteArray text(5000, 'x');
        const QString path = write(QStringLiteral("large"), text);
        std::array<char, 4096> buffer{};
        QCOMPARE(readSmallFile(QFile::encodeName(path).constData(), buffer),
                 std::optional<std::size_t>(4096));
        QCOMPARE(readSmallFile(path, 100), std::optional<QByteArray>(text.left(100)));
        // A limit one above the file's 5000 bytes returns all of it.
        QCOMPARE(readSmallFile(path, 5001), std::optional<QByteArray>(text));
    }

    void unreadableIsNothing() {
        std::array<char, 16> buffer{};
        const QByteArray missing = QFile::encodeName(m_dir.filePath(QStringLiteral("missing")));
        QCOMPARE(readSmallFile(missing.constData(), buffer), std::optional<std::size_t>());
        // On Linux a folder can be opened for reading but not read, so this covers a failure after
        // the open.
        QCOMPARE(readSmallFile(m_dir.path(), 16), std::optional<QByteArray>()); // a folder
        QCOMPARE(readSmallFile(QFile::encodeName(m_dir.path()).constData(), buffer, O_NONBLOCK),
                 std::optional<std::size_t>());
    }
};

QTEST_GUILESS_MAIN(TestSmallFile)
#include "tst_smallfile.moc"
