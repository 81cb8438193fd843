// The autostart entry: its status read from any file, and the Exec value written for any program
// path, which must split back into exactly that path.
#include "FuzzSupport.h"
#include "platform/linux/LinuxDesktopIntegration.h"
#include "ui/AppIcons.h"

using namespace tessal;
using tessal::platform::XdgAutostartLoginItem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes = fuzz::bytesOf(data, size);
    static const QString config = fuzz::freshFolder(QStringLiteral("config"));
    static const bool made = QDir().mkpath(config + QStringLiteral("/autostart"));
    if (!made) std::abort();
    XdgAutostartLoginItem item(config, QStringLiteral("/usr/bin/tessalvorn"));
    fuzz::writeFile(item.entryPath(), bytes);
    item.status();

    // A program path is any non-empty text without NUL.
    const QString program = QString::fromUtf8(bytes);
    if (program.isEmpty() || program.contains(QChar(0))) return 0;
    const auto args = ui::splitExecLine(ui::unescapeDesktopValue(XdgAutostartLoginItem::execValue(program)));
    if (!args || args->size() != 1) std::abort();
    if (QString(args->front()).replace(QStringLiteral("%%"), QStringLiteral("%")) != program) std::abort();
    return 0;
}
