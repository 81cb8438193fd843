// An update archive made of any bytes, unpacked into a private folder: after a failure the folder
// must be empty again, after a success it holds the one bundle, and nothing is ever written beside
// it. Input that starts with "PK" is the ZIP file itself; any other input is a recipe for a ZIP
// with well-formed headers, so names, kinds and modes are explored too: lines of
// "<kind><mode digit><name>=<data>", kind d (folder), f (file), l (symbolic link to the data).
#include "FuzzSupport.h"
#include "update/BundleArchive.h"
#include "update/BundleSwap.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

using namespace tessal::fuzz;
using namespace tessal::update;

namespace {

constexpr qsizetype kMaxRecipeEntries = 64;

void writeRecipeZip(const QString& path, QByteArrayView recipe) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) std::abort();
    archive_entry* entry = archive_entry_new();
    for (const QByteArrayView line : splitInput(recipe, '\n', kMaxRecipeEntries)) {
        if (line.size() < 3) continue;
        const qsizetype equals = line.indexOf('=', 2);
        const QByteArray name = line.sliced(2, (equals < 0 ? line.size() : equals) - 2).toByteArray();
        const QByteArray data = equals < 0 ? QByteArray() : line.sliced(equals + 1).toByteArray();
        archive_entry_clear(entry);
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_perm(entry,
                               mode_t(0400 | ((line[1] & 7) << 6) | ((line[1] & 7) << 3) | (line[1] & 7)));
        if (line[0] == 'd') {
            archive_entry_set_filetype(entry, AE_IFDIR);
        } else if (line[0] == 'l') {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, data.constData());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, data.size());
        }
        if (archive_write_header(a, entry) != ARCHIVE_OK) continue;
        if (line[0] == 'f' && !data.isEmpty()) archive_write_data(a, data.constData(), size_t(data.size()));
    }
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
}

bool isEmptyFolder(const QString& path) {
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes = bytesOf(data, size);
    const QString archivePath = scratch() + QStringLiteral("/update.zip");
    const QString into = scratch() + QStringLiteral("/private/into");
    const QString beside = scratch() + QStringLiteral("/private");
    if (bytes.startsWith("PK"))
        writeFile(archivePath, bytes);
    else
        writeRecipeZip(archivePath, bytes);
    if (!removeTree(beside) || ::mkdir(QFile::encodeName(beside).constData(), 0700) != 0) std::abort();
    // Small caps keep each run short; the rules are the same.
    ExtractLimits limits;
    limits.maxEntries = 256;
    limits.maxBytes = qint64(4) << 20;
    const auto error = extractArchive(archivePath, into, limits);
    const QStringList besideEntries =
        QDir(beside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!besideEntries.isEmpty() && besideEntries != QStringList{QStringLiteral("into")}) std::abort();
    if (error && !isEmptyFolder(into)) std::abort();
    if (!error && !findAppBundle(into)) std::abort();
    return 0;
}
