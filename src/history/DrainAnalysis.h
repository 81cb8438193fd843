#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

namespace tessal {

// One process named by the last-hour analysis.
struct DrainCulprit {
    QString name;
    double share = 0; // 0...1 of all logged scores in the window
    QString note;     // "86% of attributed energy samples"
};

// Why the battery dropped over the last hour, as read from the drain log.
struct WhyDrain {
    int dropPercent = 0;          // never negative
    QString windowLabel;          // always "last hour"
    QList<DrainCulprit> culprits; // at most 3, highest score first
    QString summary;
    // No readable log: nothing was analysed and the summary says history is short.
    bool noHistory = false;
};

// Length of the window the analysis looks at, and how far into the future a record may be stamped
// and still count (a clock a little ahead of ours); records further ahead are ignored, else a clock
// set back would keep them in "the last hour" for ever.
inline constexpr double kDrainWindowSeconds = 3600;
inline constexpr double kDrainFutureTolerance = 300;
// Records are appended in time order, but not strictly (two writers, a clock step). The tail read
// stops only after a whole chunk whose every record is older than the cutoff by this much.
inline constexpr double kDrainTailDisorderMargin = 600;
inline constexpr qint64 kDrainTailChunk = qint64{64} * 1024;

// "2026-09-21T07:03:09Z" for wall-clock seconds (fraction dropped, clamped into years 1970...9999).
QString formatRecordTime(double wallSeconds);
// Seconds since the epoch of an internet date-time with whole seconds: "yyyy-MM-ddTHH:mm:ss" then
// "Z" or "+hh:mm"/"-hh:mm". Anything else (fractional seconds, no zone, 30 February) is nothing.
std::optional<qint64> parseRecordTime(std::string_view text);
std::optional<qint64> parseRecordTime(QStringView text);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or truncated sequences).
bool isValidUtf8(QByteArrayView bytes);

// What one tail read cost: bytes read from the file and bytes copied in memory on the way.
struct TailReadStats {
    qint64 bytesRead = 0;
    qint64 bytesCopied = 0;
};

// The end of the log that can hold records newer than cutoff: read backwards in chunks of
// chunkSize bytes, starting at a line boundary. Nothing when the file cannot be opened or read.
// Linear in the bytes read whatever the file holds; stats, when given, receives the figures.
std::optional<QByteArray> readDrainLogTail(const QString& path, double cutoff,
                                           qint64 chunkSize = kDrainTailChunk,
                                           TailReadStats* stats = nullptr);

// The result when there is no readable log.
WhyDrain noHistoryWhyDrain();
// Analyses drain-log lines for the hour before now. Lines that are not valid UTF-8, not a JSON
// object, carry no usable "t" or fields of the wrong type are skipped one by one.
WhyDrain analyseDrainLog(QByteArrayView text, double now);

} // namespace tessal
