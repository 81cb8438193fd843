// A whole power_supply folder read from disk. The input holds up to four supplies separated by NUL
// bytes; in each, the bytes up to a 0x01 byte are the uevent file, the next part (if any) the type
// file and the one after it the scope file.
#include "FuzzSupport.h"
#include "platform/linux/PackCombine.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "platform/linux/UeventParse.h"

using namespace tessal;
using namespace tessal::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kNames[] = {"BAT0", "AC", "BAT1", "hidpp_battery_0"};
    const QString root = fuzz::freshFolder(QStringLiteral("power_supply"));
    const QList<QByteArrayView> supplies = fuzz::splitInput(fuzz::bytesOf(data, size), '\0', 4);
    for (qsizetype i = 0; i < supplies.size(); ++i) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(kNames[i]);
        QDir().mkpath(folder);
        const QList<QByteArrayView> files = fuzz::splitInput(supplies[i], '\x01', 3);
        fuzz::writeFile(folder + QStringLiteral("/uevent"), files[0]);
        if (files.size() > 1) fuzz::writeFile(folder + QStringLiteral("/type"), files[1]);
        if (files.size() > 2) fuzz::writeFile(folder + QStringLiteral("/scope"), files[2]);
    }
    const PowerSupplyScan scan = SysfsPowerSupplyTree::scanFolder(root);
    scan.externalConnected();
    batteryRegistryEntry(scan);
    powerSourceDescriptions(scan);
    return 0;
}
