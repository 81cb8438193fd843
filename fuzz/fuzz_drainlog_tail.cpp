// The tail read of the drain log over a file with the input as its content. The first byte picks the
// chunk size, so reads cross chunk boundaries at every place; the tail must be an end of the file
// that starts at a line boundary.
#include "FuzzSupport.h"
#include "history/DrainAnalysis.h"

using namespace tessal;

namespace {
constexpr double kNow = 1790002800; // 2026-09-21T15:00:00Z, as in the line fuzzer's seeds
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const qint64 chunk = 1 + data[0];
    const QByteArrayView content = fuzz::bytesOf(data + 1, size - 1);
    static const QString path = fuzz::scratch() + QStringLiteral("/drain.jsonl");
    fuzz::writeFile(path, content);

    const std::optional<QByteArray> tail = readDrainLogTail(path, kNow - kDrainWindowSeconds, chunk);
    if (!tail) std::abort(); // the file is there and readable
    if (!content.endsWith(*tail)) std::abort();
    const qsizetype start = content.size() - tail->size();
    if (start > 0 && content[start - 1] != '\n') std::abort();
    analyseDrainLog(*tail, kNow);
    return 0;
}
