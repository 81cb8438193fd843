/*
 * Scripted energy counters, system values and tool runs. Energy samples are a queue that each
 * successful or failing step shortens, while system values and tool results stay until replaced.
 * Calls are counted before any check, so failed ones count too. A subscription has to succeed
 * before samples are handed out.
 */
#include "platform/fake/FakeSoc.h"

#include "platform/linux/LinuxSysctl.h"

namespace tessal::platform {

// ---- FakeEnergyCounters

std::optional<QList<EnergyChannel>> FakeEnergyCounters::allChannels() {
    ++m_catalogueCalls;
    return m_catalogue;
}

bool FakeEnergyCounters::subscribe(const QList<int>& catalogueIndices) {
    ++m_subscribeCalls;
    if (m_subscribeFails || !m_catalogue || catalogueIndices.isEmpty()) return false;
    for (const int index : catalogueIndices) {
        // One bad index rejects the whole list. Nothing has been stored yet, so an earlier
        // subscription stays in force.
        if (index < 0 || index >= m_catalogue->size()) return false;
    }
    m_subscribed = catalogueIndices;
    m_isSubscribed = true;
    return true;
}

std::optional<EnergySample> FakeEnergyCounters::sample() {
    ++m_sampleCalls;
    // Sampling before a subscription uses up no step.
    if (!m_isSubscribed || m_samples.empty()) return std::nullopt;
    const Step step = m_samples.front();
    // Removed before the failure check, so a scripted failure happens once and the next call moves
    // on.
    m_samples.pop_front();
    if (step.fails) return std::nullopt;
    return step.sample;
}

std::optional<QList<qint64>> FakeEnergyCounters::delta(const EnergySample& previous,
                                                       const EnergySample& current) {
    ++m_deltaCalls;
    if (m_deltaFails || previous.values.size() != current.values.size()) return std::nullopt;
    QList<qint64> deltas;
    deltas.reserve(current.values.size());
    // A wrapped counter still gives the right step: from 2^64 - 5 to 10 is 15.
    for (qsizetype i = 0; i < current.values.size(); ++i)
        deltas.append(static_cast<qint64>(current.values[i] - previous.values[i])); // modulo 2^64
    return deltas;
}

// ---- FakeSysctl

void FakeSysctl::setValue(const QByteArray& name, qint32 value) {
    // Giving a value also ends a scripted failure for that name.
    m_failing.remove(name);
    m_values.insert(name, value);
}

void FakeSysctl::setFailing(const QByteArray& name) {
    m_failing.insert(name);
}

void FakeSysctl::setLoad(double oneMinute, double fiveMinutes, double fifteenMinutes) {
    LoadAverage load;
    // Scale and values come from the same Linux helper, so they must be changed together.
    load.scale = LinuxSysctl::kLoadScale;
    load.load = {LinuxSysctl::toFixedPoint(oneMinute), LinuxSysctl::toFixedPoint(fiveMinutes),
                 LinuxSysctl::toFixedPoint(fifteenMinutes)};
    m_load = load;
}

std::optional<qint32> FakeSysctl::int32Value(const char* name) {
    if (!name) return std::nullopt;
    const QByteArray key(name);
    // Failure wins over a stored value, which stays in the table.
    if (m_failing.contains(key)) return std::nullopt;
    const auto it = m_values.constFind(key);
    if (it == m_values.cend()) return std::nullopt;
    return *it;
}

std::optional<LoadAverage> FakeSysctl::loadAverage() {
    ++m_loadCalls;
    return m_load;
}

// ---- FakeToolRunner

QStringList FakeToolRunner::key(const QString& path, const QStringList& arguments) {
    // The path comes first in the key, so equal arguments for two tools stay apart.
    QStringList k{path};
    k += arguments;
    return k;
}

void FakeToolRunner::setResult(const QString& path, const QStringList& arguments, const ToolResult& result) {
    m_results.insert(key(path, arguments), result);
}

void FakeToolRunner::setOutput(const QString& path, const QStringList& arguments, const QByteArray& output,
                               int exitCode) {
    ToolResult result;
    result.started = true;
    result.exitCode = exitCode;
    result.output = output;
    setResult(path, arguments, result);
}

void FakeToolRunner::setNotStarted(const QString& path, const QStringList& arguments) {
    // The default result doubles as "not started", the same answer run() gives for a command
    // nobody scripted.
    setResult(path, arguments, ToolResult{});
}

void FakeToolRunner::setTimedOut(const QString& path, const QStringList& arguments,
                                 const QByteArray& partialOutput) {
    ToolResult result;
    // A timed-out tool did start, and the output it wrote until then is kept.
    result.started = true;
    result.timedOut = true;
    result.output = partialOutput;
    setResult(path, arguments, result);
}

int FakeToolRunner::calls(const QString& path, const QStringList& arguments) const {
    // value() does not insert, so asking about a command never run gives 0 and leaves the table
    // alone.
    return m_calls.value(key(path, arguments), 0);
}

ToolResult FakeToolRunner::run(const QString& absolutePath, const QStringList& arguments, int timeoutMs) {
    ++m_totalCalls;
    m_lastTimeoutMs = timeoutMs;
    const QStringList k = key(absolutePath, arguments);
    // A missing entry starts at 0, so the first run makes it 1.
    ++m_calls[k];
    return m_results.value(k, ToolResult{});
}

} // namespace tessal::platform
