#pragma once

#include "history/DrainAnalysis.h"

#include <QObject>
#include <QThreadPool>

#include <functional>

namespace tessal::dashboard {

// The last-hour drain analysis for a window that shows it: each refresh() runs the analysis on a
// worker thread of its own and hands the result back on the owner's thread. Only the newest run
// counts: a result that comes in after a later refresh() started is dropped. Until the first
// result, current() is an empty analysis whose summary is the "Calculating…" placeholder.
// The destructor waits for a run under way, so the analysis may use objects that outlive this one.
class WhyAnalysis final : public QObject {
    Q_OBJECT
public:
    using Analyse = std::function<WhyDrain()>;

    explicit WhyAnalysis(Analyse analyse, QObject* parent = nullptr);
    ~WhyAnalysis() override;

    void refresh();
    const WhyDrain& current() const { return m_current; }
    bool hasResult() const { return m_hasResult; }
    // Runs started so far.
    quint64 runs() const { return m_generation; }

Q_SIGNALS:
    // current() holds a new result.
    void updated();

private:
    void apply(quint64 generation, const WhyDrain& why);

    Analyse m_analyse;
    WhyDrain m_current;
    bool m_hasResult = false;
    quint64 m_generation = 0;
    QThreadPool m_pool;
};

} // namespace tessal::dashboard
