#include "history/DrainAnalysis.h"

#include "base/Format.h"
#include "base/Parse.h"
#include "base/SafeText.h"
#include "base/SmallFile.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include <fcntl.h>

namespace tessal {

namespace {

// 9999-12-31T23:59:59Z, the last moment four year digits can write.
constexpr qint64 kLastWritableSecond = 253'402'300'799;
// A logged score beyond this is not a reading; summing it would only swamp every real one.
constexpr double kMaxScore = 1e12;

constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[static_cast<size_t>(m - 1)];
}

// The decimal value of text[pos, pos + n), or -1 when a character is not a digit.
int digits(std::string_view text, size_t pos, size_t n) {
    const auto v = parseDecimal<unsigned>(text.substr(pos, n));
    return v ? static_cast<int>(*v) : -1;
}

// The "t" of one line as written by the log (compact JSON), found without parsing the line. Used
// only to decide how far back to read; the analysis parses every line it gets properly.
std::optional<qint64> quickRecordTime(std::string_view line) {
    static constexpr std::string_view kKey = R"("t":")";
    const size_t at = line.find(kKey);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t start = at + kKey.size();
    const size_t end = line.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return parseRecordTime(line.substr(start, end - start));
}

// Whether the complete lines in block show that reading further back is pointless: at least one
// line carries a time and every such time is older than limit.
bool wholeBlockOlderThan(std::string_view block, double limit) {
    bool sawTime = false;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t nl = block.find('\n', pos);
        if (nl == std::string_view::npos) nl = block.size();
        if (const auto t = quickRecordTime(block.substr(pos, nl - pos))) {
            if (static_cast<double>(*t) >= limit) return false;
            sawTime = true;
        }
        pos = nl + 1;
    }
    return sawTime;
}

QString percentNote(double share) {
    // printf rounding, as the note has always been written.
    return formatFixed(std::clamp(share, 0.0, 1.0) * 100.0, 0) +
           QStringLiteral("% of attributed energy samples");
}

} // namespace

QString formatRecordTime(double wallSeconds) {
    double floored = std::isnan(wallSeconds) ? 0.0 : std::floor(wallSeconds);
    floored = std::clamp(floored, 0.0, static_cast<double>(kLastWritableSecond));
    const auto secs = static_cast<qint64>(floored);

    // Civil date of the day number (proleptic Gregorian, days since 1970-01-01).
    qint64 z = secs / 86400 + 719468;
    const qint64 era = z / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const qint64 sod = secs % 86400;

    std::array<char, 96> buf{};
    std::snprintf(buf.data(), buf.size(), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(sod / 3600), static_cast<long long>(sod / 60 % 60),
                  static_cast<long long>(sod % 60));
    return QString::fromLatin1(buf.data());
}

std::optional<qint64> parseRecordTime(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss (19 characters), then "Z" or "+hh:mm" / "-hh:mm".
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    if (day > daysInMonth(year, month)) return std::nullopt;

    qint64 offset = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        if ((sign != '+' && sign != '-') || text[22] != ':') return std::nullopt;
        const int oh = digits(text, 20, 2);
        const int om = digits(text, 23, 2);
        if (oh < 0 || oh > 23 || om < 0 || om > 59) return std::nullopt;
        offset = (sign == '+' ? 1 : -1) * (qint64{oh} * 3600 + qint64{om} * 60);
    }
    const qint64 days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return days * 86400 + qint64{hour} * 3600 + qint64{minute} * 60 + second - offset;
}

std::optional<qint64> parseRecordTime(QStringView text) {
    std::array<char, 25> buf{};
    if (text.size() > qsizetype(buf.size())) return std::nullopt;
    size_t n = 0;
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) return std::nullopt;
        buf[n++] = static_cast<char>(c.unicode());
    }
    return parseRecordTime(std::string_view(buf.data(), n));
}

bool isValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        unsigned char lo = 0x80, hi = 0xbf; // allowed range of the second byte
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            if (c == 0xe0)
                lo = 0xa0; // no overlong forms
            else if (c == 0xed)
                hi = 0x9f; // no surrogates
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            if (c == 0xf0)
                lo = 0x90; // no overlong forms
            else if (c == 0xf4)
                hi = 0x8f; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (n - i < len) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (int k = 2; k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

namespace {

// Chunks read from the end of a file, newest first, each knowing where it starts. Copies out any
// range of what was read; every copy is counted.
class ReadChunks {
public:
    explicit ReadChunks(TailReadStats* stats) : m_stats(stats) {}

    void add(qint64 start, QByteArray bytes) { m_chunks.push_back({start, std::move(bytes)}); }
    [[nodiscard]] const QByteArray& oldest() const { return m_chunks.back().bytes; }

    // The bytes [from, to) of the file, which must lie in what was read. A range inside one chunk
    // is handed out without a copy.
    std::string_view view(qint64 from, qint64 to, QByteArray& scratch) {
        scratch.clear();
        if (from >= to) return {};
        // The oldest chunk holding `from`; the ranges asked for lie near the oldest chunks.
        auto it = m_chunks.rbegin();
        while (it != m_chunks.rend() && it->start + it->bytes.size() <= from)
            ++it;
        if (it == m_chunks.rend()) return {};
        if (to <= it->start + it->bytes.size())
            return {it->bytes.constData() + (from - it->start), static_cast<size_t>(to - from)};
        scratch.reserve(to - from);
        for (; it != m_chunks.rend() && it->start < to; ++it) {
            const qint64 a = std::max(from, it->start);
            const qint64 b = std::min(to, it->start + it->bytes.size());
            scratch.append(it->bytes.constData() + (a - it->start), b - a);
        }
        if (m_stats) m_stats->bytesCopied += scratch.size();
        return {scratch.constData(), static_cast<size_t>(scratch.size())};
    }

private:
    struct Chunk {
        qint64 start;
        QByteArray bytes;
    };
    std::vector<Chunk> m_chunks;
    TailReadStats* m_stats;
};

} // namespace

std::optional<QByteArray> readDrainLogTail(const QString& path, double cutoff, qint64 chunkSize,
                                           TailReadStats* stats) {
    // Never a FIFO's blocking open, a link's target or a device: the log's own file or nothing.
    const RegularFile opened = RegularFile::open(path, O_RDONLY);
    QFile file;
    if (!opened.isOpen() || !file.open(opened.handle(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    chunkSize = std::max<qint64>(chunkSize, 1);
    const double limit = cutoff - kDrainTailDisorderMargin;

    // Read backwards chunk by chunk. Each chunk that holds a newline closes a block of complete
    // lines: from just after its first newline to the start of the previous such block. The read
    // stops after a block whose every record is old; the result runs from that block to the end.
    // Chunks are kept as read and copied at most once into a block and once into the result, so
    // a long stretch without a newline costs its length, not its square.
    ReadChunks chunks(stats);
    const qint64 size = file.size();
    qint64 end = size;
    qint64 blockEnd = size;
    qint64 resultStart = 0;
    QByteArray scratch;
    while (end > 0) {
        const qint64 start = std::max<qint64>(0, end - chunkSize);
        if (!file.seek(start)) return std::nullopt;
        QByteArray chunk = file.read(end - start);
        if (chunk.size() != end - start) return std::nullopt;
        if (stats) stats->bytesRead += chunk.size();
        chunks.add(start, std::move(chunk));
        end = start;
        if (start == 0) break; // the file's first line is complete
        const qsizetype nl = chunks.oldest().indexOf('\n');
        if (nl < 0) continue; // inside a line longer than a chunk: keep reading
        const qint64 lineStart = start + nl + 1;
        const bool old = wholeBlockOlderThan(chunks.view(lineStart, blockEnd, scratch), limit);
        blockEnd = lineStart;
        if (old) {
            resultStart = lineStart;
            break;
        }
    }
    scratch.clear();
    const std::string_view tail = chunks.view(resultStart, size, scratch);
    if (!scratch.isEmpty()) return scratch;
    if (stats) stats->bytesCopied += static_cast<qint64>(tail.size());
    return QByteArray(tail.data(), static_cast<qsizetype>(tail.size()));
}

WhyDrain noHistoryWhyDrain() {
    WhyDrain why;
    why.windowLabel = QStringLiteral("last hour");
    why.noHistory = true;
    why.summary =
        QStringLiteral("Not enough local history yet \u2014 leave Tessal running while on battery.");
    return why;
}

WhyDrain analyseDrainLog(QByteArrayView text, double now) {
    const double cutoff = now - kDrainWindowSeconds;
    const double latest = now + kDrainFutureTolerance;

    struct Sample {
        qint64 t;
        int level;
    };
    std::vector<Sample> samples;
    // Scores in first-seen order, so that equal scores rank the same on every run.
    QList<QPair<QString, double>> scores;
    QHash<QString, qsizetype> scoreIndex;
    auto addScore = [&](const QString& name, double score) {
        if (!std::isfinite(score) || std::abs(score) > kMaxScore) return;
        const auto it = scoreIndex.constFind(name);
        if (it == scoreIndex.constEnd()) {
            scoreIndex.insert(name, scores.size());
            scores.append({name, score});
        } else {
            scores[*it].second += score;
        }
    };
    int displayWakes = 0;
    int displaySleeps = 0;
    int systemSleeps = 0;

    const QLatin1String kT("t"), kKind("kind"), kLevel("level"), kTop("top"), kTopScore("topScore"),
        kName("name"), kScore("score");
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype nl = text.indexOf('\n', pos);
        if (nl < 0) nl = text.size();
        const QByteArrayView line = text.sliced(pos, nl - pos);
        pos = nl + 1;
        if (line.isEmpty() || !isValidUtf8(line)) continue;

        QJsonParseError error{};
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) continue;
        const QJsonObject obj = doc.object();
        const QJsonValue tv = obj.value(kT);
        if (!tv.isString()) continue;
        const auto t = parseRecordTime(QStringView(tv.toString()));
        if (!t) continue;
        const auto when = static_cast<double>(*t);
        if (when < cutoff || when > latest) continue;

        const QString kind = obj.value(kKind).toString();
        if (kind == QLatin1String("power")) {
            const QJsonValue lv = obj.value(kLevel);
            if (!lv.isDouble()) continue;
            const double level = lv.toDouble();
            // A level is a whole percent; anything else is not a reading.
            if (level != std::floor(level) || level < 0 || level > 100) continue;
            samples.push_back({*t, static_cast<int>(level)});
            const QJsonValue top = obj.value(kTop);
            const QJsonValue topScore = obj.value(kTopScore);
            if (top.isString() && !top.toString().isEmpty() && topScore.isDouble())
                addScore(top.toString(), topScore.toDouble());
        } else if (kind == QLatin1String("proc")) {
            const QJsonValue name = obj.value(kName);
            const QJsonValue score = obj.value(kScore);
            if (name.isString() && score.isDouble()) addScore(name.toString(), score.toDouble());
        } else if (kind == QLatin1String("event")) {
            const QJsonValue name = obj.value(kName);
            if (!name.isString()) continue;
            const QString event = name.toString();
            if (event == QLatin1String("display_wake"))
                ++displayWakes;
            else if (event == QLatin1String("display_sleep"))
                ++displaySleeps;
            else if (event == QLatin1String("system_sleep"))
                ++systemSleeps;
        }
    }

    WhyDrain why;
    why.windowLabel = QStringLiteral("last hour");

    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.t < b.t; });
    if (!samples.empty()) why.dropPercent = std::max(0, samples.front().level - samples.back().level);

    double total = 0;
    for (const auto& s : scores)
        total += s.second;
    std::stable_sort(
        scores.begin(), scores.end(),
        [](const QPair<QString, double>& a, const QPair<QString, double>& b) { return a.second > b.second; });
    for (qsizetype i = 0; i < std::min<qsizetype>(3, scores.size()); ++i) {
        DrainCulprit c;
        // The log may come from another writer or an older version: names are outside text.
        c.name = safeText(scores[i].first);
        c.share = total > 0 ? std::clamp(scores[i].second / total, 0.0, 1.0) : 0.0;
        c.note = percentNote(c.share);
        why.culprits.append(c);
    }

    const QString drop = QString::number(why.dropPercent);
    if (why.dropPercent > 0 && !why.culprits.isEmpty()) {
        why.summary = why.culprits.first().name +
                      QStringLiteral(" was responsible for the largest share of energy use while battery "
                                     "dropped ~") +
                      drop + QStringLiteral("% in the last hour.");
    } else if (why.dropPercent > 0) {
        why.summary = QStringLiteral("Battery dropped ~") + drop +
                      QStringLiteral("% in the last hour, but no dominant process was logged yet.");
    } else if (!why.culprits.isEmpty()) {
        why.summary =
            QStringLiteral("Battery held steady. Highest energy activity still logged for reference.");
    } else {
        why.summary = QStringLiteral("Battery held steady over the last hour (or you were charging).");
    }

    QStringList notes;
    if (displayWakes >= 2) notes << QStringLiteral("Display woke %1\u00D7 in this window").arg(displayWakes);
    if (displaySleeps >= 1) notes << QStringLiteral("Display slept %1\u00D7").arg(displaySleeps);
    if (systemSleeps >= 1) notes << QStringLiteral("System sleep recorded");
    if (!notes.isEmpty())
        why.summary += QLatin1Char(' ') + notes.join(QStringLiteral(". ")) + QLatin1Char('.');
    return why;
}

} // namespace tessal
