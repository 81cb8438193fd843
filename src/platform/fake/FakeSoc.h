#pragma once

#include "platform/EnergyCounters.h"
#include "platform/Sysctl.h"
#include "platform/ToolRunner.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <deque>
#include <utility>

namespace tessal::platform {

// Scripted energy counters. sample() hands out the queued samples one per call, in order; a queued
// failure, an empty queue, or a call before a successful subscribe() gives nullopt. delta() is the
// plain difference current - previous per channel (negative when a value goes down).
class FakeEnergyCounters final : public EnergyCounters {
public:
    void setCatalogue(std::optional<QList<EnergyChannel>> channels) { m_catalogue = std::move(channels); }
    void setSubscribeFails(bool fails) { m_subscribeFails = fails; }
    void setDeltaFails(bool fails) { m_deltaFails = fails; }
    void queueSample(const QList<quint64>& values) { m_samples.push_back({false, EnergySample{values}}); }
    void queueSampleFailure() { m_samples.push_back({true, {}}); }

    QList<int> subscribedIndices() const { return m_subscribed; }
    int catalogueCalls() const { return m_catalogueCalls; }
    int subscribeCalls() const { return m_subscribeCalls; }
    int sampleCalls() const { return m_sampleCalls; }
    int deltaCalls() const { return m_deltaCalls; }
    qsizetype queuedSamples() const { return static_cast<qsizetype>(m_samples.size()); }

    std::optional<QList<EnergyChannel>> allChannels() override;
    bool subscribe(const QList<int>& catalogueIndices) override;
    std::optional<EnergySample> sample() override;
    std::optional<QList<qint64>> delta(const EnergySample& previous, const EnergySample& current) override;

private:
    struct Step {
        bool fails = false;
        EnergySample sample;
    };
    std::optional<QList<EnergyChannel>> m_catalogue;
    std::deque<Step> m_samples;
    QList<int> m_subscribed;
    bool m_isSubscribed = false;
    bool m_subscribeFails = false;
    bool m_deltaFails = false;
    int m_catalogueCalls = 0;
    int m_subscribeCalls = 0;
    int m_sampleCalls = 0;
    int m_deltaCalls = 0;
};

// Settable named values and load average. A name never set, or set failing, reads as nullopt.
class FakeSysctl final : public Sysctl {
public:
    void setValue(const QByteArray& name, qint32 value);
    void setFailing(const QByteArray& name);
    void setLoadAverage(std::optional<LoadAverage> load) { m_load = load; }
    // One-, five- and fifteen-minute loads, stored in fixed point with scale 65536.
    void setLoad(double oneMinute, double fiveMinutes = 0.0, double fifteenMinutes = 0.0);

    int loadAverageCalls() const { return m_loadCalls; }

    std::optional<qint32> int32Value(const char* name) override;
    std::optional<LoadAverage> loadAverage() override;

private:
    QHash<QByteArray, qint32> m_values;
    QSet<QByteArray> m_failing;
    std::optional<LoadAverage> m_load;
    int m_loadCalls = 0;
};

// Canned tool results per absolute path + argument list. A command with nothing set behaves like a
// tool that is not installed (not started). Counts every call.
class FakeToolRunner final : public ToolRunner {
public:
    void setResult(const QString& path, const QStringList& arguments, const ToolResult& result);
    void setOutput(const QString& path, const QStringList& arguments, const QByteArray& output,
                   int exitCode = 0);
    void setNotStarted(const QString& path, const QStringList& arguments);
    // Killed after its time limit; partialOutput is what it had written by then.
    void setTimedOut(const QString& path, const QStringList& arguments, const QByteArray& partialOutput = {});

    int calls(const QString& path, const QStringList& arguments) const;
    int totalCalls() const { return m_totalCalls; }
    int lastTimeoutMs() const { return m_lastTimeoutMs; }

    ToolResult run(const QString& absolutePath, const QStringList& arguments, int timeoutMs) override;

private:
    static QStringList key(const QString& path, const QStringList& arguments);

    QHash<QStringList, ToolResult> m_results;
    QHash<QStringList, int> m_calls;
    int m_totalCalls = 0;
    int m_lastTimeoutMs = -1;
};

} // namespace tessal::platform
