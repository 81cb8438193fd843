// The text of `pmset -g batt`, as any bytes.
#include "FuzzSupport.h"
#include "telemetry/TextReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tessal::parsePmset(QString::fromUtf8(tessal::fuzz::bytesOf(data, size)));
    return 0;
}
