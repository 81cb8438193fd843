// Unpacking update archives: hostile archives fail whole (or are masked) and nothing lands beside
// the target folder; the one bundle is found.

#include "BundleTestTools.h"
#include "update/BundleArchive.h"

#include <QTemporaryDir>
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <memory>

using namespace tessal::update;

namespace {

// One archive member as the tests describe it. Names and targets are raw bytes, so a row can carry
// a newline, a backslash or ".." exactly as it should land in the archive. The field order
// matters: the helpers below and the link rows in hostile_data fill the struct by position.
struct Entry {
    enum class Kind { file, folder, symlink, hardlink };
    QByteArray name;
    Kind kind = Kind::file;
    int mode = 0644;
    QByteArray data;   // a file's contents
    QByteArray target; // a link's target
};
using Entries = QList<Entry>;

// The one-byte default content gives rows that only care about the name something to unpack; pass
// {} for an empty file.
Entry file(const QByteArray& name, const QByteArray& data = "x", int mode = 0644) {
    return {name, Entry::Kind::file, mode, data, {}};
}
Entry folder(const QByteArray& name, int mode = 0755) {
    return {name, Entry::Kind::folder, mode, {}, {}};
}

// Tar is there for the hardlink row. The value travels through the test table as an int and is
// cast back in hostile().
enum class Format { zip, tar };

// Writes the entries as given (no name is cleaned up on the way); ZIP entries are stored, so their
// header fields can be patched afterwards.
bool writeArchive(const QString& path, const Entries& entries, Format format = Format::zip) {
    archive* a = archive_write_new();
    if (format == Format::zip) {
        archive_write_set_format_zip(a);
        // Storing also keeps contents byte for byte in the file, which badChecksumLeavesNothing
        // relies on when it searches for its text.
        archive_write_set_options(a, "zip:compression=store");
    } else {
        archive_write_set_format_pax_restricted(a);
    }
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    archive_entry* e = archive_entry_new();
    for (const Entry& entry : entries) {
        if (!ok) break;
        // One entry object serves the whole loop. Without the clear, a link target or size set for
        // one member would carry over to the next.
        archive_entry_clear(e);
        archive_entry_set_pathname(e, entry.name.constData());
        // Sets permission bits only, setuid, setgid and sticky included; the file type is set
        // separately in the switch.
        archive_entry_set_perm(e, mode_t(entry.mode));
        switch (entry.kind) {
        case Entry::Kind::file:
            archive_entry_set_filetype(e, AE_IFREG);
            // The size has to be known before the header is written, since it is part of what the
            // header declares.
            archive_entry_set_size(e, entry.data.size());
            break;
        case Entry::Kind::folder:
            archive_entry_set_filetype(e, AE_IFDIR);
            break;
        case Entry::Kind::symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, entry.target.constData());
            break;
        case Entry::Kind::hardlink:
            // A hardlink has no file type of its own in libarchive: it is a regular file entry
            // with a hardlink target.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, entry.target.constData());
            break;
        }
        // Anything but ARCHIVE_OK counts as failure, warnings too, so a member libarchive could
        // write only with reservations stops the test at its setup instead of weakening it.
        ok = archive_write_header(a, e) == ARCHIVE_OK;
        // Folders, links and empty files have no data, so the header alone completes them.
        if (ok && !entry.data.isEmpty())
            ok =
                archive_write_data(a, entry.data.constData(), size_t(entry.data.size())) == entry.data.size();
    }
    archive_entry_free(e);
    // Close stands first so that it runs even after an earlier failure. For a ZIP it writes the
    // central directory, so its result counts as much as that of the members.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// Stores value lowest byte first, as ZIP headers do: 0xF0000000 becomes 00 00 00 F0. The caller
// makes sure that at + 3 lies within bytes.
void putLe32(QByteArray& bytes, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Makes a stored ZIP entry claim another uncompressed size, in its local and its central header.
bool patchDeclaredSize(const QString& path, const QByteArray& name, quint32 size) {
    QFile zip(path);
    if (!zip.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = zip.readAll();
    int patched = 0;
    // Reads a two-byte little-endian field. Going through uchar keeps bytes above 0x7f from
    // turning negative: 2C 01 gives 0x2C + 0x100 = 300.
    const auto le16 = [&](qsizetype at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    // A central header has 46 fixed bytes and a local one 30, so this bound keeps the fixed fields
    // of both inside the array. It misses no local header, because the central directory follows
    // them all.
    for (qsizetype i = 0; i + 46 <= bytes.size(); ++i) {
        // In a local header the name length is at offset 26, the name at 30 and the uncompressed
        // size at 22. Comparing the name as well as the signature leaves the other members as they
        // were.
        if (bytes.mid(i, 4) == QByteArray("PK\3\4", 4) && bytes.mid(i + 30, le16(i + 26)) == name) {
            putLe32(bytes, i + 22, size);
            ++patched;
        } else if (bytes.mid(i, 4) == QByteArray("PK\1\2", 4) && bytes.mid(i + 46, le16(i + 28)) == name) {
            // The central header has the same fields further on: name length at 28, name at 46,
            // uncompressed size at 24.
            putLe32(bytes, i + 24, size);
            ++patched;
        }
    }
    zip.seek(0);
    // Two hits mean one local and one central header. Any other count returns false before
    // anything is written. The patch keeps the length, so overwriting from the start needs no
    // truncation.
    return patched == 2 && zip.write(bytes) == bytes.size();
}

// Permission bits with setuid, setgid and sticky, but without the file type. lstat reports a
// symlink itself and not its target; -1 on failure equals no real mode.
int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// Lets a whole entry list be a column of a test table. The macro specializes a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Entries)

class TestBundleArchive : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_into;   // the private target folder of one case
    QString m_canary; // its sibling, which must never change

private Q_SLOTS:
    // Runs before every row, not just every test function. Assigning the new QTemporaryDir
    // destroys the previous one, which removes its tree, so no row sees what another left behind.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_into = m_root->filePath(QStringLiteral("into"));
        m_canary = m_root->filePath(QStringLiteral("canary"));
        QVERIFY(QDir().mkdir(m_into));
        // mkdir alone leaves the mode to the umask, and a target that others can read is refused
        // as "not private"; each row would then fail for the wrong reason.
        QVERIFY(QFile::setPermissions(m_into, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(bundletest::writeFile(m_canary + QStringLiteral("/file"), "canary"));
        QVERIFY(bundletest::writeFile(m_canary + QStringLiteral("/bin/tool"), "#!/bin/true\n", 0755));
    }

    void hostile_data() {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("error");   // a part of the message
        // A placeholder is needed because Qt Test calls the data function before init(), when the
        // folder of the row does not exist yet. hostile() puts the real path in.
        const QByteArray canary = "@CANARY@"; // the canary folder's absolute path
        const auto zip = int(Format::zip);
        const Entry app = folder("Tessal.app/");
        QTest::newRow("zip slip through the bundle")
            << Entries{app, file("Tessal.app/../canary/file", "owned")} << zip << "unsafe name";
        QTest::newRow("zip slip at the top")
            << Entries{file("../canary/file", "owned")} << zip << "unsafe name";
        QTest::newRow("absolute path")
            << Entries{app, file(canary + "/file", "owned")} << zip << "unsafe name";
        QTest::newRow("dot component") << Entries{file("./Tessal.app/x")} << zip << "unsafe name";
        QTest::newRow("backslash") << Entries{app, file("Tessal.app/..\\..\\x")} << zip << "unsafe name";
        QTest::newRow("control character") << Entries{app, file("Tessal.app/a\nb")} << zip << "unsafe name";
        // The link alone has to stop the extraction: the expected message names the link, not the
        // file that would be written through it.
        QTest::newRow("symlink then a file through it")
            << Entries{app,
                       {"Tessal.app/link", Entry::Kind::symlink, 0777, {}, canary},
                       file("Tessal.app/link/file", "owned")}
            << zip << "symbolic link";
        QTest::newRow("bundle itself a symlink")
            << Entries{{"Tessal.app", Entry::Kind::symlink, 0777, {}, canary}} << zip << "symbolic link";
        // hostile() saves this tar as update.zip too, so the refusal has to come from the contents
        // and not from the file name.
        QTest::newRow("hardlink (a tar: only ZIP is read)")
            << Entries{app, {"Tessal.app/hard", Entry::Kind::hardlink, 0644, {}, canary + "/file"}}
            << int(Format::tar) << "not a readable ZIP";
        QTest::newRow("second bundle beside")
            << Entries{app, file("Tessal.app/a"), file("Other/Tessal.app/a")} << zip << "outside Tessal.app";
        // The inner name is in lower case, so the search for a second bundle has to ignore case.
        QTest::newRow("second bundle inside")
            << Entries{app, file("Tessal.app/lib/tessal.app/a")} << zip << "a second Tessal.app";
        QTest::newRow("no bundle, other files") << Entries{file("README")} << zip << "outside Tessal.app";
        QTest::newRow("no entries at all") << Entries{} << zip << "holds no Tessal.app";
        QTest::newRow("bundle a plain file") << Entries{file("Tessal.app")} << zip << "not a folder";
        QTest::newRow("same name twice")
            << Entries{app, file("Tessal.app/a"), file("Tessal.app/a", "y")} << zip << "twice";
        // "Tessal.app" has 10 characters and each "/d" adds 2, so this comes to 10 + 3000 * 2 =
        // 6010, before the "/f" of the file.
        QByteArray longPath = "Tessal.app";
        for (int i = 0; i < 3000; ++i)
            longPath += "/d";
        QTest::newRow("a path of 6000 characters, 3000 folders deep")
            << Entries{app, file(longPath + "/f")} << zip << "too long or too deep";
        // Counting starts at 1 because "Tessal.app" is the first component. The folder therefore
        // has exactly kMaxEntryDepth components, and the file in it has one more.
        QByteArray deepPath = "Tessal.app";
        for (int i = 1; i < kMaxEntryDepth; ++i)
            deepPath += "/d";
        QTest::newRow("one folder deeper than the cap")
            << Entries{app, folder(deepPath + "/"), file(deepPath + "/f")} << zip << "too long or too deep";
        // With the bundle folder already in the list, kMaxArchiveEntries files make the total
        // exactly one too many. They are empty to keep the archive small.
        Entries many{app};
        for (int i = 0; i < kMaxArchiveEntries; ++i)
            many.append(file("Tessal.app/f" + QByteArray::number(i), {}));
        QTest::newRow("over the entry cap") << many << zip << "more than 20000 entries";
    }
    void hostile() {
        QFETCH(Entries, entries);
        QFETCH(int, format);
        QFETCH(QString, error);
        // Targets need the replacement as well as names, as the link rows point at the canary.
        for (Entry& entry : entries) {
            entry.name.replace("@CANARY@", QFile::encodeName(m_canary));
            entry.target.replace("@CANARY@", QFile::encodeName(m_canary));
        }
        const QString archivePath = m_root->filePath(QStringLiteral("update.zip"));
        QVERIFY(writeArchive(archivePath, entries, Format(format)));
        // Taken after the archive is written, so the archive itself is among the things that must
        // stay unchanged. The target is left out and checked on its own below.
        const auto before = bundletest::snapshot(m_root->path(), m_into);
        const auto result = extractArchive(archivePath, m_into);
        // extractArchive returns an error message, or nullopt on success. Looking for a part of
        // the message shows that the row failed for its own reason and not for another.
        QVERIFY2(result && result->contains(error), qPrintable(result.value_or(QStringLiteral("(success)"))));
        QCOMPARE(bundletest::snapshot(m_root->path(), m_into), before);
        // The filters include hidden and system entries, so a dotfile or a dangling symlink left
        // behind would be noticed too.
        QVERIFY(QDir(m_into).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QCOMPARE(findAppBundle(m_into), std::nullopt);
    }

    // Sizes are checked as declared, before anything is written; a size that lies about the data
    // behind it fails when the data is written.
    void sizeCaps_data() {
        QTest::addColumn<quint32>("declared"); // a's declared size; 0: as written
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("error");
        // 0xF0000000 is 3840 MiB, well over the 1024 MiB cap, and still below 0xFFFFFFFF, which
        // ZIP reserves to point to a 64-bit size.
        QTest::newRow("declared over the cap")
            << quint32(0xF0000000) << kMaxExtractedBytes << "unpacks to more than 1024 MiB";
        // Each file has 64 KiB, under the cap of 96 KiB; only their sum of 128 KiB is over it, so
        // the sizes have to be added up across entries.
        QTest::newRow("two files together over the cap")
            << quint32(0) << qint64(96 * 1024) << "unpacks to more than";
        // 16 bytes pass the check of declared sizes, but 65536 bytes follow.
        QTest::newRow("declared small, more data behind")
            << quint32(16) << kMaxExtractedBytes << "could not be written";
    }
    void sizeCaps() {
        QFETCH(quint32, declared);
        QFETCH(qint64, cap);
        QFETCH(QString, error);
        const QString archivePath = m_root->filePath(QStringLiteral("update.zip"));
        const QByteArray data(64 * 1024, 'z');
        QVERIFY(writeArchive(
            archivePath, {folder("Tessal.app/"), file("Tessal.app/a", data), file("Tessal.app/b", data)}));
        if (declared) QVERIFY(patchDeclaredSize(archivePath, "Tessal.app/a", declared));
        const auto before = bundletest::snapshot(m_root->path(), m_into);
        // Rows with the standard cap call without limits, which tests the default that such
        // callers get; the other row passes its own byte cap and keeps the entry cap.
        const auto result = cap == kMaxExtractedBytes
                                ? extractArchive(archivePath, m_into)
                                : extractArchive(archivePath, m_into, ExtractLimits{kMaxArchiveEntries, cap});
        QVERIFY2(result && result->contains(error), qPrintable(result.value_or(QStringLiteral("(success)"))));
        QCOMPARE(bundletest::snapshot(m_root->path(), m_into), before);
        QVERIFY(QDir(m_into).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }

    // Data that does not match its checksum is found while it is written: the extraction fails, and
    // what was written of the archive before (folders included) is gone again.
    void badChecksumLeavesNothing() {
        const QString archivePath = m_root->filePath(QStringLiteral("update.zip"));
        // The order matters: three folders and a good file come before the damaged one, so there
        // is something to remove when the extraction fails.
        QVERIFY(
            writeArchive(archivePath, {folder("Tessal.app/"), folder("Tessal.app/lib/"),
                                       folder("Tessal.app/lib/qt6/"), file("Tessal.app/lib/qt6/good", "fine"),
                                       file("Tessal.app/lib/qt6/bad", "checksummed data"),
                                       file("Tessal.app/z", "after")}));
        QFile zip(archivePath);
        QVERIFY(zip.open(QIODevice::ReadWrite));
        QByteArray bytes = zip.readAll();
        // Found only because the data is stored uncompressed. Position 0 is impossible in a good
        // setup, as a local header comes first.
        const qsizetype at = bytes.indexOf("checksummed data");
        QVERIFY(at > 0);
        // Changing one letter keeps the length, so the declared sizes still hold and only the
        // checksum disagrees.
        bytes[at] = 'C';
        QVERIFY(zip.seek(0) && zip.write(bytes) == bytes.size());
        // Closing flushes the changed byte to disk before extractArchive opens the file.
        zip.close();
        const auto before = bundletest::snapshot(m_root->path(), m_into);
        const auto result = extractArchive(archivePath, m_into);
        QVERIFY2(result && result->contains(QStringLiteral("damaged")),
                 qPrintable(result.value_or(QStringLiteral("(success)"))));
        QVERIFY(QDir(m_into).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QCOMPARE(bundletest::snapshot(m_root->path(), m_into), before);
    }

    // Modes are masked, never refused; folders and executables at most 0755, the rest 0644.
    void modesMasked_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("archived");
        QTest::addColumn<int>("unpacked");
        QTest::newRow("setuid program") << QByteArray("Tessal.app/bin/su") << 04755 << 0755;
        // 02711 loses the setgid bit and becomes 0711, not 0755: the mask takes bits away and
        // gives the group no new read permission.
        QTest::newRow("setgid program") << QByteArray("Tessal.app/bin/sg") << 02711 << 0711;
        QTest::newRow("world-writable program") << QByteArray("Tessal.app/bin/w") << 0777 << 0755;
        QTest::newRow("world-writable file") << QByteArray("Tessal.app/data") << 0666 << 0644;
        // The one row where bits are added: the owner gets read and write, so 0000 becomes 0600.
        QTest::newRow("unreadable file") << QByteArray("Tessal.app/secret") << 0000 << 0600;
        QTest::newRow("sticky folder") << QByteArray("Tessal.app/tmp/") << 01777 << 0755;
        QTest::newRow("plain program") << QByteArray("Tessal.app/bin/tessalvorn") << 0755 << 0755;
    }
    void modesMasked() {
        QFETCH(QByteArray, name);
        QFETCH(int, archived);
        QFETCH(int, unpacked);
        const QString archivePath = m_root->filePath(QStringLiteral("update.zip"));
        // A trailing slash in the row's name is what makes the entry a folder.
        const bool isFolder = name.endsWith('/');
        const Entry entry = isFolder ? folder(name, archived) : file(name, "data", archived);
        QVERIFY(writeArchive(archivePath, {folder("Tessal.app/"), folder("Tessal.app/bin/"), entry}));
        const auto before = bundletest::snapshot(m_root->path(), m_into);
        QCOMPARE(extractArchive(archivePath, m_into), std::nullopt);
        // The slash is cut off before the lookup, since with it lstat would follow a symlink
        // instead of reporting it.
        QCOMPARE(modeOf(m_into + QLatin1Char('/') + QString::fromLatin1(isFolder ? name.chopped(1) : name)),
                 unpacked);
        QCOMPARE(bundletest::snapshot(m_root->path(), m_into), before);
    }

    // The counterpart to the hostile rows: extraction and findAppBundle work one after the other
    // on the same folder. "lib" has no entry of its own, so the extraction has to create a parent
    // that only a file name implies.
    void goodArchive() {
        const QString archivePath = m_root->filePath(QStringLiteral("update.zip"));
        QVERIFY(writeArchive(archivePath,
                             {folder("Tessal.app/"), folder("Tessal.app/bin/"),
                              file("Tessal.app/bin/tessalvorn", "program", 0755),
                              file("Tessal.app/VERSION", "v0.2.0\n"), file("Tessal.app/lib/implied", "y")}));
        QCOMPARE(extractArchive(archivePath, m_into), std::nullopt);
        const auto bundle = findAppBundle(m_into);
        QCOMPARE(bundle, std::optional<QString>(QDir(m_into).absoluteFilePath(QStringLiteral("Tessal.app"))));
        // QCOMPARE leaves the function on a mismatch, so bundle holds a value by the time it is
        // dereferenced.
        QFile program(*bundle + QStringLiteral("/bin/tessalvorn"));
        QVERIFY(program.open(QIODevice::ReadOnly));
        QCOMPARE(program.readAll(), QByteArray("program"));
        QCOMPARE(modeOf(program.fileName()), 0755);
        QVERIFY(QFileInfo(*bundle + QStringLiteral("/lib/implied")).isFile());
    }

    // The target folder must be a private, empty folder of this user's; a missing one is made so.
    void targetFolder_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error"); // empty: unpacks
        QTest::newRow("missing") << "missing"
                                 << "";
        QTest::newRow("not empty") << "not empty"
                                   << "not empty";
        QTest::newRow("readable by others") << "open"
                                            << "not private";
        QTest::newRow("a symlink to a folder") << "symlink"
                                               << "cannot be used";
        QTest::newRow("a file") << "file"
                                << "cannot be used";
    }
    void targetFolder() {
        QFETCH(QString, state);
        QFETCH(QString, error);
        const QString archivePath = m_root->filePath(QStringLiteral("update.zip"));
        QVERIFY(writeArchive(archivePath, {folder("Tessal.app/"), file("Tessal.app/a")}));
        // Each state builds its own target, so the folder from init() goes first. "missing"
        // matches no branch below and leaves nothing at the path.
        QVERIFY(QDir(m_into).removeRecursively());
        if (state == QLatin1String("not empty")) {
            // Private on purpose, so that the leftover file is the only reason to refuse the
            // folder.
            QVERIFY(QDir().mkdir(m_into, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(bundletest::writeFile(m_into + QStringLiteral("/left"), "old"));
        } else if (state == QLatin1String("open")) {
            // The folder is empty here, so the permissions for others are the only reason to
            // refuse it.
            QVERIFY(QDir().mkdir(m_into, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadOther | QFile::ExeOther));
        } else if (state == QLatin1String("symlink")) {
            // The link leads to the canary, so an extraction that followed it would show up in the
            // snapshot comparison.
            QVERIFY(QFile::link(m_canary, m_into));
        } else if (state == QLatin1String("file")) {
            QVERIFY(bundletest::writeFile(m_into, "file"));
        }
        const auto before = bundletest::snapshot(m_root->path(), m_into);
        const auto result = extractArchive(archivePath, m_into);
        if (error.isEmpty()) {
            QCOMPARE(result, std::nullopt);
            QCOMPARE(modeOf(m_into), 0700);
        } else {
            QVERIFY2(result && result->contains(error),
                     qPrintable(result.value_or(QStringLiteral("(success)"))));
            QCOMPARE(bundletest::snapshot(m_root->path(), m_into), before);
        }
        // Clearing up after a refusal must not touch what was in the folder before.
        if (state == QLatin1String("not empty")) QVERIFY(QFileInfo::exists(m_into + QStringLiteral("/left")));
    }

    void findsTheBundle_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("found");
        QTest::newRow("one bundle") << "bundle" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("bundle and a file beside") << "bundle+file" << false;
        QTest::newRow("bundle only deeper down") << "deep" << false;
        QTest::newRow("bundle a symlink to a folder") << "symlink" << false;
        QTest::newRow("bundle a file") << "file" << false;
    }
    // Builds the layouts directly on disk, without an archive, so findAppBundle is tested apart
    // from extractArchive.
    void findsTheBundle() {
        QFETCH(QString, layout);
        QFETCH(bool, found);
        const QString bundle = m_into + QStringLiteral("/Tessal.app");
        // Matches "bundle" and "bundle+file" alike; the second then gets its extra file below.
        if (layout.startsWith(QLatin1String("bundle"))) QVERIFY(QDir().mkdir(bundle));
        if (layout == QLatin1String("bundle+file"))
            QVERIFY(bundletest::writeFile(m_into + QStringLiteral("/x"), "x"));
        if (layout == QLatin1String("deep"))
            QVERIFY(QDir().mkpath(m_into + QStringLiteral("/sub/Tessal.app")));
        // The target is a real folder, so a check that followed the link would take it for a
        // bundle.
        if (layout == QLatin1String("symlink")) QVERIFY(QFile::link(m_canary, bundle));
        if (layout == QLatin1String("file")) QVERIFY(bundletest::writeFile(bundle, "x"));
        // Only whether a bundle is found is compared here; goodArchive checks the returned path.
        QCOMPARE(findAppBundle(m_into).has_value(), found);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestBundleArchive)
#include "tst_bundlearchive.moc"
