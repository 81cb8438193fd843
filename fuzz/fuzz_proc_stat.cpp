// One /proc/<pid>/stat text and one /proc/<pid>/status text, as the pure parsers see them.
#include "FuzzSupport.h"
#include "platform/linux/ProcProcessTable.h"

using tessal::platform::ProcProcessTable;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    if (const auto line = ProcProcessTable::parseStatLine(text, size)) {
        ProcProcessTable::decodeName(line->comm);
        ProcProcessTable::ticksToNanos(line->utime + line->stime, 100);
    }
    ProcProcessTable::parseStatusUid(text, size);
    return 0;
}
