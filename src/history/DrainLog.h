#pragma once

#include "history/DrainAnalysis.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tessal {

class AtomicFile;
class Clock;
class Executor;

// The local drain history: "drain.jsonl", one compact JSON object per line, with "power", "proc"
// and "event" records. Every operation returns at once; the file work runs in call order on one
// serial queue ("tessalvorn.drainlog"), which also keeps the last top process. Each record's time
// is taken when the operation is called. About one append in 30 is followed by a prune to the
// retention; the last-hour analysis reads the end of the file on the same queue.
//
// Appends and prunes hold an advisory lock on "<file>.lock" (shared and exclusive), so another
// writer on the same file (a second running copy) loses nothing to a prune's rewrite. Writing that
// fails is reported once in the log output with its reason, and once more when it works again.
class DrainLog final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int retentionDays READ retentionDays CONSTANT)

public:
    using WhyDrain = tessal::WhyDrain;
    using Culprit = tessal::DrainCulprit;

    // Longest text a record keeps for a name; longer names are cut there.
    static constexpr qsizetype kMaxNameLength = 256;

    // retentionDays below 1 gives 14, above 365 gives 365. Without a queue the log makes its own
    // serial queue. A queue that runs work on the calling thread must be a ManualExecutor: the
    // analysis drains it to read the file.
    DrainLog(QString filePath, Clock& clock, int retentionDays, std::shared_ptr<Executor> queue = {},
             QObject* parent = nullptr);
    ~DrainLog() override;

    int retentionDays() const { return m_retentionDays; }
    QString filePath() const { return m_filePath; }

    // One "power" record, carrying the last top process handed in before it.
    void recordPower(int level, double packageW, double chargeW, bool charging);
    // Remembers the process as the last top one, then writes one "proc" record.
    void recordTopProcess(const QString& name, double score, double cpu);
    // One "event" record: "display_sleep", "display_wake", "system_sleep" or "system_wake".
    void recordEvent(const QString& name);
    // Drops records older than the retention and lines that are not records; atomic rewrite.
    void prune();

    // How much the level fell in the last hour and which processes were logged most. Synchronous,
    // from any thread; waits for the queued work called before it.
    WhyDrain whyLastHour() const;

    // What the file is now, once the work queued before has run: equal stamps mean nothing was
    // written, pruned or replaced in between (by this log or another writer). From any thread.
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;

    // Waits until the work queued so far has run.
    void flush() const;
    // The draw that decides whether an append is followed by a prune: an integer in 0...29, where
    // 0 prunes. Uniformly random unless replaced (tests pass a fixed value).
    void setPruneDraw(std::function<int()> draw);
    // Finishes a prune's rewrite; the default commits the new file. Tests replace it to stand for
    // a crash before the rename.
    void setPruneCommit(std::function<bool(AtomicFile&)> commit);

private:
    struct State;
    void runAndWait(const std::function<void()>& fn) const;
    void post(std::function<void(State&)> job);

    const QString m_filePath;
    Clock& m_clock;
    const int m_retentionDays;
    std::shared_ptr<State> m_state;
    std::shared_ptr<Executor> m_queue;
};

} // namespace tessal
