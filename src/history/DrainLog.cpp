#include "history/DrainLog.h"

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Constants.h"
#include "base/FailureEpisode.h"
#include "base/Queue.h"
#include "base/SmallFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSemaphore>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessal {

namespace {

constexpr int kPruneOneIn = 30;
constexpr double kSecondsPerDay = 86400;

// A name as a record keeps it: unpaired surrogates (which UTF-8 cannot carry) become U+FFFD, and
// the text is cut at kMaxNameLength code units without splitting a pair.
QString recordText(const QString& s) {
    QString out;
    out.reserve(std::min(s.size(), DrainLog::kMaxNameLength));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            if (out.size() + 2 > DrainLog::kMaxNameLength) break;
            out += c;
            out += s.at(++i);
            continue;
        }
        if (out.size() + 1 > DrainLog::kMaxNameLength) break;
        out += c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c;
    }
    return out;
}

// JSON has no NaN or infinity; a serialiser would write null where a number belongs.
double recordNumber(double v) {
    return std::isfinite(v) ? v : 0.0;
}

Q_LOGGING_CATEGORY(lcDrainLog, "tessalvorn.drainlog")

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A line longer than this is not read as a record by a prune; ours are far shorter.
constexpr qint64 kMaxRecordBytes = 1 << 20;
// A prune reads the head and copies the rest in pieces of this size.
constexpr qint64 kPruneChunk = 1 << 20;
constexpr qint64 kScanChunk = 64 << 10;

// An advisory lock on "<log>.lock", shared by appends and exclusive for a prune, so a prune's
// read-and-replace never runs while another writer (a second running copy) appends. The lock
// lives on its own file because the prune replaces the log's inode: a lock on the log itself would
// guard the old inode only. When the lock file cannot be opened (a read-only folder) the work goes
// ahead unlocked; when something other than a regular file stands there (a link, a FIFO), the
// work is refused.
class FileLock {
public:
    FileLock(const QString& logPath, int operation) {
        const QString lockPath = logPath + QStringLiteral(".lock");
        m_file = RegularFile::open(lockPath, O_RDWR | O_CREAT, 0644);
        if (!m_file.isOpen() && !m_file.wrongKind()) m_file = RegularFile::open(lockPath, O_RDONLY);
        if (!m_file.isOpen()) {
            if (m_file.wrongKind())
                m_refusal =
                    QStringLiteral("its lock file %1 cannot be used: %2").arg(lockPath, m_file.errorString());
            return;
        }
        while (::flock(m_file.handle(), operation) != 0 && errno == EINTR) {
        }
    }

    // Why the work must not go ahead; empty when it may.
    QString refusal() const { return m_refusal; }

private:
    RegularFile m_file; // closing it releases the lock
    QString m_refusal;
};

// Appends one line with a single write(2) on a descriptor opened with O_APPEND, so the line lands
// whole at the end even if the file grew meanwhile. When the file does not end in a newline (a
// writer died mid-line) the newline goes first, in the same write, so the torn line cannot swallow
// this record. Creates the file when it is missing. Returns why the line was lost, or nothing.
QString appendLine(const QString& path, QByteArray line) {
    // Opened under the lock, so the descriptor is the file a prune may just have put in place.
    const FileLock lock(path, LOCK_SH);
    if (!lock.refusal().isEmpty()) return lock.refusal();
    RegularFile file = RegularFile::open(path, O_RDWR | O_APPEND | O_CREAT, 0644);
    if (!file.isOpen()) return file.errorString();
    const int fd = file.handle();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.prepend('\n');
    }
    if (const int error = writeFully(fd, line)) return errnoText(error);
    return {};
}

// A line survives a prune when it is a UTF-8 JSON object whose "t" is a time not before cutoff.
// Lines stamped in the future are kept: they are data, and the analysis ignores them.
bool keepLine(QByteArrayView line, double cutoff) {
    if (line.isEmpty() || !isValidUtf8(line)) return false;
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonValue t = doc.object().value(QLatin1String("t"));
    if (!t.isString()) return false;
    const auto when = parseRecordTime(QStringView(t.toString()));
    return when && static_cast<double>(*when) >= cutoff;
}

// Reads a file's lines from its start, a piece at a time. A line longer than kMaxRecordBytes is
// passed over (reported as too long, without its bytes), so memory stays bounded whatever the
// file holds.
class LineScanner {
public:
    explicit LineScanner(int fd) : m_fd(fd) {}

    struct Line {
        qint64 offset = 0;
        QByteArrayView bytes; // valid until the next call
        bool tooLong = false;
    };

    // The next line without its newline (the last one may have none); nothing at the end or
    // after a read error (error() then says which).
    std::optional<Line> next() {
        bool tooLong = false;
        qint64 lineOffset = m_bufferOffset + m_pos;
        for (;;) {
            const qsizetype nl = m_buffer.indexOf('\n', m_pos);
            if (nl >= 0) {
                const Line line{lineOffset, QByteArrayView(m_buffer).sliced(m_pos, nl - m_pos), tooLong};
                m_pos = nl + 1;
                return line;
            }
            if (m_end) {
                if (m_pos >= m_buffer.size() && !tooLong) return std::nullopt;
                const Line line{lineOffset, QByteArrayView(m_buffer).sliced(m_pos), tooLong};
                m_pos = m_buffer.size();
                return line;
            }
            // Keep only the unread part; a line that outgrows the limit is dropped as it is read.
            m_bufferOffset += m_pos;
            m_buffer.remove(0, m_pos);
            m_pos = 0;
            if (m_buffer.size() > kMaxRecordBytes) {
                tooLong = true;
                m_bufferOffset += m_buffer.size();
                m_buffer.clear();
            }
            if (!readMore()) return std::nullopt;
        }
    }

    int error() const { return m_error; }

private:
    bool readMore() {
        const qsizetype had = m_buffer.size();
        m_buffer.resize(had + kScanChunk);
        ssize_t n = 0;
        do {
            n = ::pread(m_fd, m_buffer.data() + had, kScanChunk, m_bufferOffset + had);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            m_error = errno;
            m_buffer.resize(had);
            return false;
        }
        m_buffer.resize(had + n);
        if (n == 0) m_end = true;
        return true;
    }

    int m_fd;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_bufferOffset = 0; // file offset of m_buffer[0]
    bool m_end = false;
    int m_error = 0;
};

// Where the last line starts in a file of `size` bytes: just after its last newline, or 0. Reads
// backwards a piece at a time; -1 on a read error.
qint64 lastLineStart(int fd, qint64 size) {
    QByteArray piece;
    qint64 end = size;
    while (end > 0) {
        const qint64 start = std::max<qint64>(0, end - kScanChunk);
        piece.resize(end - start);
        if (::pread(fd, piece.data(), static_cast<size_t>(piece.size()), start) != piece.size()) return -1;
        const qsizetype nl = piece.lastIndexOf('\n');
        if (nl >= 0) return start + nl + 1;
        end = start;
    }
    return 0;
}

// Copies bytes [from, to) of fd into out, a piece at a time. 0, or the errno of a failed read.
int copyRange(int fd, qint64 from, qint64 to, AtomicFile& out) {
    QByteArray piece(static_cast<qsizetype>(std::min(kPruneChunk, std::max<qint64>(to - from, 0))),
                     Qt::Uninitialized);
    while (from < to) {
        const auto want = static_cast<size_t>(std::min<qint64>(piece.size(), to - from));
        const ssize_t n = ::pread(fd, piece.data(), want, from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;                         // the file shrank under the lock
        if (!out.write(QByteArrayView(piece.constData(), n))) return 0; // out says why
        from += n;
    }
    return 0;
}

} // namespace

struct DrainLog::State {
    explicit State(const QString& logPath)
        : path(logPath),
          appendFailure(
              &lcDrainLog, QStringLiteral("Cannot append to the drain log ") + logPath + QStringLiteral(": "),
              QStringLiteral(". Retrying with the next record."),
              QStringLiteral("The drain log ") + logPath + QStringLiteral(" can be written again.")),
          pruneFailure(&lcDrainLog,
                       QStringLiteral("Cannot prune the drain log ") + logPath + QStringLiteral(": "),
                       QStringLiteral(". Retrying with the next record."),
                       QStringLiteral("The drain log ") + logPath + QStringLiteral(" can be pruned again.")) {
    }

    QString path;
    int retentionDays = kRetentionDaysDefault;
    QString lastTopName;
    double lastTopScore = 0;
    std::function<int()> draw;
    std::function<bool(AtomicFile&)> commit;
    FailureEpisode appendFailure;
    FailureEpisode pruneFailure;

    void append(const QJsonObject& record, double wall) {
        QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
        line.append('\n');
        if (const QString error = appendLine(path, std::move(line)); !error.isEmpty())
            appendFailure.failed(error);
        else
            appendFailure.succeeded();
        const int drawn = draw ? draw() : static_cast<int>(QRandomGenerator::global()->bounded(kPruneOneIn));
        // The prune follows straight away, in the same queued step.
        if (drawn == 0) prune(wall);
    }

    void prune(double now) {
        if (const QString error = pruneOnce(now); !error.isEmpty())
            pruneFailure.failed(error);
        else
            pruneFailure.succeeded();
    }

    // Records are appended in time order, so the expired ones are the head of the file: the prune
    // reads lines from the start until the first one that survives (dropping on the way every line
    // that is old or not a record at all) and keeps everything from there. When that is the first
    // line and the file ends in a newline there is nothing to do; otherwise the rest is copied into
    // a new file that replaces the log atomically (a crash or a full disk leaves the old log whole).
    // A last line without its newline (a writer died mid-line) is judged like the head's lines and
    // kept with a newline added, or dropped. The exclusive lock keeps other writers' appends out
    // between the read and the rename. A missing file is left alone. Why it failed, or nothing.
    QString pruneOnce(double now) {
        const FileLock lock(path, LOCK_EX);
        if (!lock.refusal().isEmpty()) return lock.refusal();
        RegularFile in = RegularFile::open(path, O_RDONLY);
        if (in.missing()) return {};
        if (!in.isOpen()) return in.errorString();
        const int fd = in.handle();
        struct stat st {};
        if (::fstat(fd, &st) != 0) return errnoText(errno);
        const qint64 size = st.st_size;

        const double cutoff = now - static_cast<double>(retentionDays) * kSecondsPerDay;
        qint64 keepFrom = size;
        LineScanner scanner(fd);
        while (const auto line = scanner.next()) {
            if (!line->tooLong && keepLine(line->bytes, cutoff)) {
                keepFrom = line->offset;
                break;
            }
        }
        if (scanner.error()) return errnoText(scanner.error());

        char last = '\n';
        if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1) return errnoText(errno);
        const bool endsInNewline = last == '\n';
        if (keepFrom == 0 && endsInNewline) return {};

        // The whole lines to copy, and a last line without a newline to judge.
        qint64 copyEnd = size;
        QByteArray tail;
        if (!endsInNewline && keepFrom < size) {
            const qint64 tailStart = lastLineStart(fd, size);
            if (tailStart < 0) return errnoText(errno);
            copyEnd = std::max(tailStart, keepFrom);
            if (size - copyEnd <= kMaxRecordBytes) {
                tail.resize(size - copyEnd);
                if (::pread(fd, tail.data(), static_cast<size_t>(tail.size()), copyEnd) != tail.size())
                    return errnoText(errno);
                if (!keepLine(tail, cutoff)) tail.clear();
            }
            if (!tail.isEmpty()) tail.append('\n');
        }

        AtomicFile out(path);
        if (!out.open()) return out.errorString();
        if (const int error = copyRange(fd, keepFrom, copyEnd, out)) return errnoText(error);
        if (!tail.isEmpty()) out.write(tail);
        if (!(commit ? commit(out) : out.commit())) return out.errorString();
        return {};
    }
};

DrainLog::DrainLog(QString filePath, Clock& clock, int retentionDays, std::shared_ptr<Executor> queue,
                   QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_clock(clock),
      m_retentionDays(retentionDays < 1 ? kRetentionDaysDefault : std::min(retentionDays, kRetentionDaysMax)),
      m_state(std::make_shared<State>(m_filePath)), m_queue(std::move(queue)) {
    m_state->retentionDays = m_retentionDays;
    if (!m_queue) m_queue = std::make_shared<SerialQueue>(QStringLiteral("tessalvorn.drainlog"));
}

DrainLog::~DrainLog() {
    // Records handed in before the end are still written. A manual queue is the test's to drain.
    if (dynamic_cast<SerialQueue*>(m_queue.get())) flush();
}

void DrainLog::post(std::function<void(State&)> job) {
    // The job holds the state, not the log, so it stays valid if the log goes first.
    m_queue->post([state = m_state, job = std::move(job)] { job(*state); });
}

void DrainLog::runAndWait(const std::function<void()>& fn) const {
    if (auto* serial = dynamic_cast<SerialQueue*>(m_queue.get())) {
        serial->sync(fn);
        return;
    }
    if (auto* manual = dynamic_cast<ManualExecutor*>(m_queue.get())) {
        manual->post([&fn] { fn(); });
        manual->drain();
        return;
    }
    QSemaphore done;
    m_queue->post([&fn, &done] {
        fn();
        done.release();
    });
    done.acquire();
}

void DrainLog::recordPower(int level, double packageW, double chargeW, bool charging) {
    const double wall = m_clock.wall();
    QJsonObject record{{QStringLiteral("t"), formatRecordTime(wall)},
                       {QStringLiteral("kind"), QStringLiteral("power")},
                       {QStringLiteral("level"), level},
                       {QStringLiteral("packageW"), recordNumber(packageW)},
                       {QStringLiteral("chargeW"), recordNumber(chargeW)},
                       {QStringLiteral("charging"), charging}};
    post([record = std::move(record), wall](State& s) mutable {
        record.insert(QStringLiteral("top"), s.lastTopName);
        record.insert(QStringLiteral("topScore"), s.lastTopScore);
        s.append(record, wall);
    });
}

void DrainLog::recordTopProcess(const QString& name, double score, double cpu) {
    const double wall = m_clock.wall();
    const QString cleanName = recordText(name);
    const double cleanScore = recordNumber(score);
    const QJsonObject record{{QStringLiteral("t"), formatRecordTime(wall)},
                             {QStringLiteral("kind"), QStringLiteral("proc")},
                             {QStringLiteral("name"), cleanName},
                             {QStringLiteral("score"), cleanScore},
                             {QStringLiteral("cpu"), recordNumber(cpu)}};
    post([record, cleanName, cleanScore, wall](State& s) {
        s.lastTopName = cleanName;
        s.lastTopScore = cleanScore;
        s.append(record, wall);
    });
}

void DrainLog::recordEvent(const QString& name) {
    const double wall = m_clock.wall();
    const QJsonObject record{{QStringLiteral("t"), formatRecordTime(wall)},
                             {QStringLiteral("kind"), QStringLiteral("event")},
                             {QStringLiteral("name"), recordText(name)}};
    post([record, wall](State& s) { s.append(record, wall); });
}

void DrainLog::prune() {
    const double now = m_clock.wall();
    post([now](State& s) { s.prune(now); });
}

DrainLog::WhyDrain DrainLog::whyLastHour() const {
    const double now = m_clock.wall();
    std::optional<QByteArray> tail;
    const QString path = m_filePath;
    runAndWait([&tail, &path, now] { tail = readDrainLogTail(path, now - kDrainWindowSeconds); });
    if (!tail) return noHistoryWhyDrain();
    return analyseDrainLog(*tail, now);
}

DrainLog::Stamp DrainLog::stamp() const {
    Stamp out;
    const QByteArray path = QFile::encodeName(m_filePath);
    runAndWait([&out, &path] {
        struct stat st {};
        if (::stat(path.constData(), &st) != 0) return;
        out.exists = true;
        out.size = st.st_size;
        out.modifiedNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        out.inode = st.st_ino;
    });
    return out;
}

void DrainLog::flush() const {
    runAndWait([] {});
}

void DrainLog::setPruneDraw(std::function<int()> draw) {
    post([draw = std::move(draw)](State& s) { s.draw = draw; });
}

void DrainLog::setPruneCommit(std::function<bool(AtomicFile&)> commit) {
    post([commit = std::move(commit)](State& s) { s.commit = commit; });
}

} // namespace tessal
