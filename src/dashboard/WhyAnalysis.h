#pragma once

#include "history/DrainAnalysis.h"
#include "history/DrainLog.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <optional>

namespace tessal::dashboard {

// The last-hour drain analysis for a window that shows it: each refresh() runs the analysis on a
// worker thread of its own and hands the result back on the owner's thread. Only the newest run
// counts: a result that comes in after a later refresh() started is dropped. Until the first
// result, current() is an empty analysis whose summary is the "Calculating…" placeholder.
// The destructor waits for a run under way, so the analysis may use objects that outlive this one.
// With the log's stamp known, refreshIfLogChanged() reads the log again only when it changed since
// the run whose result is shown.
class WhyAnalysis final : public QObject {
    Q_OBJECT
public:
    using Analyse = std::function<WhyDrain()>;
    using LogStamp = std::function<DrainLog::Stamp()>;

    explicit WhyAnalysis(Analyse analyse, QObject* parent = nullptr);
    ~WhyAnalysis() override;

    // What the log is now (called on the worker thread); unset, every refresh reads it.
    void setLogStamp(LogStamp stamp) { m_stamp = std::move(stamp); }

    void refresh();
    // A refresh that keeps the shown result when the log has not changed since it was read.
    void refreshIfLogChanged();
    const WhyDrain& current() const { return m_current; }
    bool hasResult() const { return m_hasResult; }
    // Runs started so far.
    quint64 runs() const { return m_generation; }
    // Runs that read the log and analysed it.
    quint64 analyses() const { return m_analyses.load(); }
    // Waits up to msecs for the run under way, and those queued, to finish; true when they did.
    bool waitForRuns(int msecs) { return m_pool.waitForDone(msecs); }

Q_SIGNALS:
    // current() holds a new result.
    void updated();

private:
    void start(bool onlyIfChanged);
    void apply(quint64 generation, const WhyDrain& why, std::optional<DrainLog::Stamp> stamp);

    Analyse m_analyse;
    LogStamp m_stamp;
    WhyDrain m_current;
    bool m_hasResult = false;
    // The log as it was read for m_current; none when unknown.
    std::optional<DrainLog::Stamp> m_shownStamp;
    quint64 m_generation = 0;
    std::atomic<quint64> m_analyses{0};
    QThreadPool m_pool;
};

} // namespace tessal::dashboard
