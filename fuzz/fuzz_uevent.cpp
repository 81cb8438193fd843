// One power_supply uevent file, then everything the battery backends derive from that supply.
#include "FuzzSupport.h"
#include "platform/linux/PackCombine.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "platform/linux/UeventParse.h"

#include <string_view>
#include <vector>

using namespace tessal::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    parseSupplyInt(text);
    PowerSupply supply = parseUevent(text);
    // The parser gets only the text, so the name is set by hand.
    supply.name = QByteArrayLiteral("BAT0");
    // The same supply goes in twice, so the code behind the scan also meets two entries with equal
    // values and the same name.
    const PowerSupplyScan scan = summarizeSupplies(std::vector<PowerSupply>{supply, supply}, true);
    scan.externalConnected();
    batteryRegistryEntry(scan);
    powerSourceDescriptions(scan);
    return 0;
}
