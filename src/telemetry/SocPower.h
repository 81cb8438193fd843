#pragma once

#include "base/Clock.h"
#include "platform/EnergyCounters.h"
#include "platform/Sysctl.h"

#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

namespace tessal {

// SoC power per domain over one sampling interval, in watts.
struct SocPowerSample {
    double cpuWatts = 0;
    double gpuWatts = 0;
    double aneWatts = 0;
    double dramWatts = 0;
    double otherWatts = 0;

    bool hasData() const;
    // CPU + GPU + neural engine + memory; "other" is not part of the package.
    double packageWatts() const;
    // How many of cpu, gpu, ane and dram draw more than 0.02 W.
    int domainCount() const;
};

// Turns the SoC's energy counters into watts: subscribes once to the energy channels it can classify
// and divides the counter differences of two consecutive samples by the time between them. A sampling
// failure disables the reader for the rest of the run.
class IOReportPowerReader final {
public:
    enum class ChannelKind { cpu, gpu, ane, dram, other };
    struct ChannelMeta {
        ChannelKind kind = ChannelKind::other;
        QString unit; // trimmed of spaces and tabs; "" when the channel has none
        bool operator==(const ChannelMeta&) const = default;
    };

    // Samples closer together than this, or further apart, give no watts (and re-prime).
    static constexpr double kMinGapMs = 150;
    static constexpr double kMaxGapMs = 15000;

    // Runs setup(). The clock's monotonic time measures the gaps, so a wall clock set back or forward
    // cannot fake an interval, and a sample across a suspend sees the sleep in its gap and re-primes
    // instead of dividing a night's energy by the seconds awake.
    IOReportPowerReader(platform::EnergyCounters& counters, const Clock& clock);
    IOReportPowerReader(const IOReportPowerReader&) = delete;
    IOReportPowerReader& operator=(const IOReportPowerReader&) = delete;

    // Selects and subscribes the energy channels; does its work once.
    void setup();
    // One sample, serialised with every other sample and the set-up by the reader's lock. None on the first
    // call, after an out-of-range gap, without usable channels, or once sampling has failed.
    std::optional<SocPowerSample> sample();

    bool isAvailable() const { return m_isAvailable.load(); }
    bool permanentlyDisabled() const { return m_permanentlyDisabled.load(); }
    QList<ChannelMeta> channels() const;

    static bool isEnergyGroup(const QString& group);
    static std::optional<ChannelKind> classifyChannel(const QString& name);
    // The joules of a counter difference in the given unit; absent when the unit is unknown and the
    // value too small to be taken as millijoules.
    static std::optional<double> joulesFor(const QString& unit, double value);

private:
    std::optional<SocPowerSample> sampleLocked();

    platform::EnergyCounters& m_counters;
    const Clock& m_clock;
    // Sampling is serialised by a lock rather than a queue thread of its own: the same ordering, one
    // thread and two context switches per poll fewer.
    std::mutex m_mutex;
    bool m_setupDone = false;
    bool m_subscribed = false;
    std::atomic<bool> m_isAvailable{false};
    std::atomic<bool> m_permanentlyDisabled{false};
    QList<ChannelMeta> m_channels;
    std::optional<platform::EnergySample> m_prevSample;
    double m_prevTime = 0;
};

struct PackageReading {
    double watts = 0;
    QString source; // "RAPL", "RAPL (N domains)" or "load estimate"
};

// Package watts from the energy counters when they give a figure, else estimated from the one-minute
// load average. reader may be null (no counters on this machine).
PackageReading readPackageWattsDetailed(IOReportPowerReader* reader, platform::Sysctl& sysctl);

struct CoreShares {
    double p = 0.5;
    double e = 0.5;
};

// The shares of performance and efficiency logical CPUs. A machine that reports no core kinds but a
// CPU count has cores of one kind only: (1, 0). (0.5, 0.5) when nothing can be read.
CoreShares readCoreShares(platform::Sysctl& sysctl);

} // namespace tessal
