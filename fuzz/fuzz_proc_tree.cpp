// A /proc tree with one process: its stat file, then after a NUL byte its status file. The process
// belongs to root as far as the folder tells, so the table reads the uid from the status text.
#include "FuzzSupport.h"
#include "platform/linux/ProcProcessTable.h"

#include <memory>

using namespace tessal;
using tessal::platform::ProcProcessTable;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString root = fuzz::freshFolder(QStringLiteral("proc"));
    static const QString process = [] {
        const QString folder = root + QStringLiteral("/4242");
        QDir().mkpath(folder);
        return folder;
    }();
    // A table per input: a table reads what a listed process is only once.
    ProcProcessTable::Options options;
    options.ownerOf = [](qint32) { return std::optional<quint32>(0); };
    options.ownUid = 1000;
    options.ownPid = 1;
    const auto table = std::make_unique<ProcProcessTable>(root, options);

    const QList<QByteArrayView> files = fuzz::splitInput(fuzz::bytesOf(data, size), '\0', 2);
    fuzz::writeFile(process + QStringLiteral("/stat"), files[0]);
    fuzz::writeFile(process + QStringLiteral("/status"), files.size() > 1 ? files[1] : QByteArrayView());
    for (qint32 pid : table->listPids()) {
        table->taskInfo(pid);
        table->name(pid);
        table->path(pid);
    }
    return 0;
}
