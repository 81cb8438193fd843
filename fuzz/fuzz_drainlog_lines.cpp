// Drain-log text for the last-hour analysis, and its pieces: record times and the UTF-8 check.
#include "FuzzSupport.h"
#include "history/DrainAnalysis.h"

#include <string_view>

using namespace tessal;

namespace {
// 2026-09-21T15:00:00Z: the seed records lie in the hour before it.
constexpr double kNow = 1790002800;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes = fuzz::bytesOf(data, size);
    const WhyDrain why = analyseDrainLog(bytes, kNow);
    if (why.dropPercent < 0 || why.culprits.size() > 3) std::abort();
    for (const DrainCulprit& c : why.culprits)
        if (!(c.share >= 0 && c.share <= 1)) std::abort();

    parseRecordTime(std::string_view(bytes.data(), static_cast<size_t>(bytes.size())));
    if (isValidUtf8(bytes)) parseRecordTime(QString::fromUtf8(bytes));
    return 0;
}
