#include "history/DrainLog.h"

#include "base/Clock.h"
#include "base/Constants.h"
#include "base/Queue.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSaveFile>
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

// An advisory lock on "<log>.lock", shared by appends and exclusive for a prune, so a prune's
// read-and-replace never runs while another writer (a second running copy) appends. The lock
// lives on its own file because the prune replaces the log's inode: a lock on the log itself would
// guard the old inode only. When the lock file cannot be opened the work goes ahead unlocked.
class FileLock {
public:
    FileLock(const QString& logPath, int operation) {
        const QByteArray native = QFile::encodeName(logPath + QStringLiteral(".lock"));
        m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0) m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) return;
        while (::flock(m_fd, operation) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (m_fd >= 0) ::close(m_fd); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// Appends one line with a single write(2) on a descriptor opened with O_APPEND, so the line lands
// whole at the end even if the file grew meanwhile. When the file does not end in a newline (a
// writer died mid-line) the newline goes first, in the same write, so the torn line cannot swallow
// this record. Creates the file when it is missing. Returns 0, or the errno of the failure that
// lost the line.
int appendLine(const QString& path, QByteArray line) {
    // Opened under the lock, so the descriptor is the file a prune may just have put in place.
    const FileLock lock(path, LOCK_SH);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.prepend('\n');
    }
    int result = 0;
    const char* p = line.constData();
    auto left = static_cast<size_t>(line.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = errno;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && result == 0 && errno != EINTR) result = errno;
    return result;
}

// A line survives a prune when it is a UTF-8 JSON object whose "t" is a time not before cutoff.
// Lines stamped in the future are kept: they are data, and the analysis ignores them.
bool keepLine(QByteArrayView line, double cutoff) {
    if (!isValidUtf8(line)) return false;
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonValue t = doc.object().value(QLatin1String("t"));
    if (!t.isString()) return false;
    const auto when = parseRecordTime(QStringView(t.toString()));
    return when && static_cast<double>(*when) >= cutoff;
}

} // namespace

// Writing that fails keeps failing for a while (disk full, folder made read-only): the log says so
// once when it starts, with the reason, and once when writing works again.
class FailureEpisode {
public:
    // "Cannot <action> the drain log …", "The drain log … can be <done> again."
    FailureEpisode(const char* action, const char* done) : m_action(action), m_done(done) {}

    void failed(const QString& path, const QString& reason) {
        if (m_failing) return;
        m_failing = true;
        qCWarning(lcDrainLog).noquote()
            << QStringLiteral("Cannot %1 the drain log %2: %3. Retrying with the next record.")
                   .arg(QLatin1String(m_action), path, reason);
    }
    void succeeded(const QString& path) {
        if (!m_failing) return;
        m_failing = false;
        qCInfo(lcDrainLog).noquote()
            << QStringLiteral("The drain log %1 can be %2 again.").arg(path, QLatin1String(m_done));
    }

private:
    const char* m_action;
    const char* m_done;
    bool m_failing = false;
};

struct DrainLog::State {
    QString path;
    int retentionDays = kRetentionDaysDefault;
    QString lastTopName;
    double lastTopScore = 0;
    std::function<int()> draw;
    std::function<bool(QSaveFile&)> commit;
    FailureEpisode appendFailure{"append to", "written"};
    FailureEpisode pruneFailure{"prune", "pruned"};

    void append(const QJsonObject& record, double wall) {
        QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact);
        line.append('\n');
        if (const int error = appendLine(path, std::move(line)))
            appendFailure.failed(path, errnoText(error));
        else
            appendFailure.succeeded(path);
        const int drawn = draw ? draw() : static_cast<int>(QRandomGenerator::global()->bounded(kPruneOneIn));
        // The prune follows straight away, in the same queued step.
        if (drawn == 0) prune(wall);
    }

    // Rewrites the file with the lines that survive, through a save file (temporary file and
    // rename): a crash before the rename leaves the old log whole. The exclusive lock keeps other
    // writers' appends out between the read and the rename. A missing file is left alone.
    void prune(double now) {
        const FileLock lock(path, LOCK_EX);
        QFile in(path);
        if (!in.exists()) return;
        if (!in.open(QIODevice::ReadOnly)) {
            pruneFailure.failed(path, in.errorString());
            return;
        }
        struct stat st {};
        if (::fstat(in.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
            pruneFailure.failed(path, QStringLiteral("not a regular file"));
            return;
        }
        const QByteArray all = in.readAll();
        if (in.error() != QFileDevice::NoError) {
            pruneFailure.failed(path, in.errorString());
            return;
        }
        in.close();

        const double cutoff = now - static_cast<double>(retentionDays) * kSecondsPerDay;
        QByteArray kept;
        kept.reserve(all.size());
        qsizetype pos = 0;
        while (pos < all.size()) {
            qsizetype nl = all.indexOf('\n', pos);
            if (nl < 0) nl = all.size();
            const QByteArrayView line = QByteArrayView(all).sliced(pos, nl - pos);
            pos = nl + 1;
            if (line.isEmpty() || !keepLine(line, cutoff)) continue;
            kept.append(line);
            kept.append('\n');
        }

        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            pruneFailure.failed(path, out.errorString());
            return;
        }
        if (out.write(kept) != kept.size()) {
            pruneFailure.failed(path, out.errorString());
            out.cancelWriting();
            return;
        }
        if (!(commit ? commit(out) : out.commit())) {
            pruneFailure.failed(path, out.errorString());
            return;
        }
        pruneFailure.succeeded(path);
    }
};

DrainLog::DrainLog(QString filePath, Clock& clock, int retentionDays, std::shared_ptr<Executor> queue,
                   QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_clock(clock),
      m_retentionDays(retentionDays < 1 ? kRetentionDaysDefault : std::min(retentionDays, kRetentionDaysMax)),
      m_state(std::make_shared<State>()), m_queue(std::move(queue)) {
    m_state->path = m_filePath;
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

void DrainLog::flush() const {
    runAndWait([] {});
}

void DrainLog::setPruneDraw(std::function<int()> draw) {
    post([draw = std::move(draw)](State& s) { s.draw = draw; });
}

void DrainLog::setPruneCommit(std::function<bool(QSaveFile&)> commit) {
    post([commit = std::move(commit)](State& s) { s.commit = commit; });
}

} // namespace tessal
