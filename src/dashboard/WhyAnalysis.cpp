#include "dashboard/WhyAnalysis.h"

#include "ui/TessalCopy.h"

#include <QMetaObject>

namespace tessal::dashboard {

WhyAnalysis::WhyAnalysis(Analyse analyse, QObject* parent) : QObject(parent), m_analyse(std::move(analyse)) {
    m_current.windowLabel = QStringLiteral("last hour");
    m_current.summary = ui::TessalCopy::calculatingPlaceholder();
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(30000);
    m_pool.setObjectName(QStringLiteral("tessalvorn.dashboard.why"));
}

WhyAnalysis::~WhyAnalysis() {
    m_pool.clear();
    m_pool.waitForDone();
}

void WhyAnalysis::refresh() {
    start(false);
}

void WhyAnalysis::refreshIfLogChanged() {
    start(true);
}

void WhyAnalysis::start(bool onlyIfChanged) {
    if (!m_analyse) return;
    const quint64 generation = ++m_generation;
    // Compared with the log as it was read for the result shown now.
    const std::optional<DrainLog::Stamp> shown = onlyIfChanged && m_hasResult ? m_shownStamp : std::nullopt;
    // Runs still queued behind the one under way are out of date already.
    m_pool.clear();
    m_pool.start([this, generation, shown, analyse = m_analyse, logStamp = m_stamp] {
        std::optional<DrainLog::Stamp> stamp;
        if (logStamp) stamp = logStamp();
        // Nothing new in the log: the shown result stands and nobody is told.
        if (shown && stamp == shown) return;
        ++m_analyses;
        WhyDrain why = analyse();
        // The destructor waits for this run, so `this` is alive here; the queued call is dropped
        // with the object's other posted events if it goes first.
        QMetaObject::invokeMethod(
            this, [this, generation, why = std::move(why), stamp] { apply(generation, why, stamp); },
            Qt::QueuedConnection);
    });
}

void WhyAnalysis::apply(quint64 generation, const WhyDrain& why, std::optional<DrainLog::Stamp> stamp) {
    if (generation != m_generation) return;
    m_current = why;
    m_hasResult = true;
    m_shownStamp = stamp;
    Q_EMIT updated();
}

} // namespace tessal::dashboard
