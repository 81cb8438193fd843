// A desktop entry file: the entry parser, its value unescaping and Exec splitting, and the icon
// resolver's index over a data folder holding the file.
#include "FuzzSupport.h"
#include "ui/AppIcons.h"

using namespace tessal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes = fuzz::bytesOf(data, size);
    ui::parseDesktopEntry(bytes);
    ui::splitExecLine(ui::unescapeDesktopValue(QString::fromUtf8(bytes)));

    const QString dataDir = fuzz::freshFolder(QStringLiteral("share"));
    QDir().mkpath(dataDir + QStringLiteral("/applications/sub"));
    fuzz::writeFile(dataDir + QStringLiteral("/applications/sub/fuzzed.desktop"), bytes);
    ui::AppIconResolver resolver({dataDir}, {fuzz::scratch()});
    resolver.match(QStringLiteral("/usr/bin/fuzzed"), QStringLiteral("fuzzed"));
    resolver.match(QString(), QStringLiteral("fuzzed-long-nam"));
    return 0;
}
