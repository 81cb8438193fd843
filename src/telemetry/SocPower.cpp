/*
 * Derives package watts from energy counters, with a load-average estimate as fallback, and works
 * out the split between core kinds. Set-up picks the channels it can classify and subscribes to
 * them; each sample then takes the counter differences since the previous one, converts them to
 * joules, divides by the elapsed seconds and adds them up per domain. The first sample only sets
 * the baseline, so the first package reading is an estimate. The previous sample and its time are
 * guarded by the reader's lock.
 */
#include "telemetry/SocPower.h"

#include <algorithm>
#include <cmath>

namespace tessal {

namespace {

constexpr double kDomainThresholdW = 0.02;
constexpr double kMaxChannelW = 500;
constexpr double kMinSensorPackageW = 0.05;
constexpr double kMinPackageW = 0.1;
constexpr double kMaxPackageW = 120;

// Blanks inside the text stay: " mJ " becomes "mJ", and a text of blanks only becomes empty.
QString trimSpacesAndTabs(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(s.at(begin)))
        ++begin;
    while (end > begin && blank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

} // namespace

bool SocPowerSample::hasData() const {
    // Counts the other domain too, so a sample can have data and still give 0 package watts.
    return cpuWatts > 0 || gpuWatts > 0 || aneWatts > 0 || dramWatts > 0 || otherWatts > 0;
}

double SocPowerSample::packageWatts() const {
    return cpuWatts + gpuWatts + aneWatts + dramWatts;
}

int SocPowerSample::domainCount() const {
    int n = 0;
    for (double w : {cpuWatts, gpuWatts, aneWatts, dramWatts}) {
        // With cpu 4 W, gpu 0.01 W, ane 0 and dram 0.3 W the result is 2.
        if (w > kDomainThresholdW) ++n;
    }
    return n;
}

// Both references are kept, so the counters and the clock must outlive the reader.
IOReportPowerReader::IOReportPowerReader(platform::EnergyCounters& counters, const Clock& clock)
    : m_counters(counters), m_clock(clock) {
    setup();
}

bool IOReportPowerReader::isEnergyGroup(const QString& group) {
    return group == QLatin1String("Energy Model") || group.contains(QLatin1String("Energy")) ||
           group == QLatin1String("PMP");
}

// The first match wins, so the order of the tests matters: a name starting with "ANE" that also
// contains "DRAM" counts as ane. Matching is case-sensitive, and a name that fits nothing is not
// subscribed.
std::optional<IOReportPowerReader::ChannelKind> IOReportPowerReader::classifyChannel(const QString& name) {
    if (name.endsWith(QLatin1String("CPU Energy")) || name.contains(QLatin1String("CPU Complex Energy"))) {
        return ChannelKind::cpu;
    }
    if (name.endsWith(QLatin1String("GPU Energy")) || name.contains(QLatin1String("GPU Complex"))) {
        return ChannelKind::gpu;
    }
    if (name.startsWith(QLatin1String("ANE")) || name.contains(QLatin1String("ANE Energy")) ||
        name.contains(QLatin1String("Neural"))) {
        return ChannelKind::ane;
    }
    if (name.contains(QLatin1String("DRAM")) || name.contains(QLatin1String("Memory")))
        return ChannelKind::dram;
    if (name.contains(QLatin1String("ISP")) ||
        (name.contains(QLatin1String("Display")) && name.contains(QLatin1String("Energy")))) {
        return ChannelKind::other;
    }
    return std::nullopt;
}

std::optional<double> IOReportPowerReader::joulesFor(const QString& unit, double value) {
    if (unit == QLatin1String("mJ")) return value / 1e3;
    if (unit == QLatin1String("uJ")) return value / 1e6;
    if (unit == QLatin1String("nJ")) return value / 1e9;
    if (unit == QLatin1String("J")) return value;
    // A difference of 2500 gives 2.5 J, while 800 gives nothing. Units not listed above end up
    // here as well.
    if (std::abs(value) > 1000) return value / 1e3; // unlabelled counters large enough are millijoules
    return std::nullopt;
}

void IOReportPowerReader::setup() {
    std::lock_guard lock(m_mutex);
    [this] {
        if (m_setupDone) return;
        // Set before the work, so an empty catalogue or a refused subscription is not tried again.
        m_setupDone = true;
        const std::optional<QList<platform::EnergyChannel>> catalogue = m_counters.allChannels();
        if (!catalogue || catalogue->isEmpty()) return;
        QList<int> selected;
        QList<ChannelMeta> metas;
        for (qsizetype i = 0; i < catalogue->size(); ++i) {
            const platform::EnergyChannel& ch = catalogue->at(i);
            if (!isEnergyGroup(ch.group)) continue;
            const std::optional<ChannelKind> kind = classifyChannel(ch.name);
            if (!kind) continue;
            // Both lists grow together: entry i of the counter differences is later matched with
            // entry i of the channel list.
            selected << static_cast<int>(i);
            metas << ChannelMeta{*kind, trimSpacesAndTabs(ch.unit)};
        }
        if (selected.isEmpty() || !m_counters.subscribe(selected)) return;
        // Reached only after a successful subscription, so the reader never reports itself
        // available without channels.
        m_channels = metas;
        m_subscribed = true;
        m_isAvailable = true;
    }();
}

// Written only by setup(), which the constructor runs before the reader is shared.
QList<IOReportPowerReader::ChannelMeta> IOReportPowerReader::channels() const {
    return m_channels;
}

std::optional<SocPowerSample> IOReportPowerReader::sample() {
    std::lock_guard lock(m_mutex);
    return sampleLocked();
}

std::optional<SocPowerSample> IOReportPowerReader::sampleLocked() {
    if (!m_subscribed || m_permanentlyDisabled) return std::nullopt;
    const std::optional<platform::EnergySample> current = m_counters.sample();
    if (!current) {
        // No retry: a counter source that failed once is not trusted again.
        m_permanentlyDisabled = true;
        m_isAvailable = false;
        return std::nullopt;
    }
    const double now = m_clock.monotonic();
    if (!m_prevSample) {
        m_prevSample = current;
        m_prevTime = now;
        return std::nullopt;
    }

    std::optional<SocPowerSample> result;
    const double elapsedMs = (now - m_prevTime) * 1000.0;
    // A gap of 100 ms gives no watts, yet the baseline below still moves on, so calls that keep
    // coming faster than every 150 ms never yield a figure. The lower bound also keeps the
    // division away from zero.
    if (elapsedMs >= kMinGapMs && elapsedMs <= kMaxGapMs) {
        if (const std::optional<QList<qint64>> delta = m_counters.delta(*m_prevSample, *current)) {
            SocPowerSample sums;
            const double seconds = elapsedMs / 1000.0;
            // The shorter length guards both lists against reading past the end.
            const qsizetype n = std::min(delta->size(), m_channels.size());
            for (qsizetype i = 0; i < n; ++i) {
                const ChannelMeta& meta = m_channels.at(i);
                const std::optional<double> joules = joulesFor(meta.unit, static_cast<double>(delta->at(i)));
                if (!joules) continue;
                const double watts = *joules / seconds;
                // A difference of 6000 mJ over 2 s is 6 J and so 3 W. Zero, negative and
                // implausibly large values are skipped for this channel only; the negated form
                // rejects NaN too.
                if (!(watts > 0 && watts < kMaxChannelW)) continue;
                switch (meta.kind) {
                case ChannelKind::cpu:
                    sums.cpuWatts += watts;
                    break;
                case ChannelKind::gpu:
                    sums.gpuWatts += watts;
                    break;
                case ChannelKind::ane:
                    sums.aneWatts += watts;
                    break;
                case ChannelKind::dram:
                    sums.dramWatts += watts;
                    break;
                case ChannelKind::other:
                    sums.otherWatts += watts;
                    break;
                }
            }
            if (sums.hasData()) result = sums;
        }
    }
    // The baseline advances even when the gap or the difference was unusable, so the next sample
    // covers only the time since this one.
    m_prevSample = current;
    m_prevTime = now;
    return result;
}

PackageReading readPackageWattsDetailed(IOReportPowerReader* reader, platform::Sysctl& sysctl) {
    if (reader && reader->isAvailable() && !reader->permanentlyDisabled()) {
        const std::optional<SocPowerSample> s = reader->sample();
        if (s && s->hasData() && s->packageWatts() > kMinSensorPackageW) {
            // A small sum such as 0.07 W is raised to 0.1 W, and anything above 120 W is cut to
            // 120 W.
            const double watts = std::clamp(s->packageWatts(), kMinPackageW, kMaxPackageW);
            const int domains = s->domainCount();
            // The domain count is part of the text, so PowerStore sees a source change when a
            // domain starts or stops drawing power.
            const QString source =
                domains <= 1 ? QStringLiteral("RAPL") : QStringLiteral("RAPL (%1 domains)").arg(domains);
            return {watts, source};
        }
    }

    // Estimate from the one-minute load average.
    const std::optional<platform::LoadAverage> load = sysctl.loadAverage();
    if (!load || load->scale <= 0) return {0, QStringLiteral("load estimate")};
    const double oneMinute = static_cast<double>(load->load[0]) / static_cast<double>(load->scale);
    const int cores = sysctl.int32Value("hw.logicalcpu").value_or(1);
    // A load of 2.0 on 8 cores is 0.25 per core and gives 2.2 + 18 * 0.25 = 6.7 W. Load above one
    // per core adds nothing, so the estimate ends at 20.2 W, or 31.5 W from 10 cores up.
    const double perCore = oneMinute / (cores < 2 ? 1.0 : static_cast<double>(cores));
    const bool large = cores >= 10;
    const double base = large ? 3.5 : 2.2;
    const double span = large ? 28.0 : 18.0;
    return {base + span * std::min(perCore, 1.0), QStringLiteral("load estimate")};
}

CoreShares readCoreShares(platform::Sysctl& sysctl) {
    // A negative count is no count.
    auto count = [&sysctl](const char* name) {
        return std::max<qint64>(sysctl.int32Value(name).value_or(0), 0);
    };
    const qint64 p = count("hw.perflevel0.logicalcpu");
    const qint64 e = count("hw.perflevel1.logicalcpu");
    const qint64 total = p + e;
    // Handled first because the division below needs a total above zero; 6 and 2 cores then give
    // 0.75 and 0.25.
    if (total == 0) {
        if (sysctl.int32Value("hw.logicalcpu").value_or(0) > 0) return {1.0, 0.0};
        return {0.5, 0.5};
    }
    return {static_cast<double>(p) / static_cast<double>(total),
            static_cast<double>(e) / static_cast<double>(total)};
}

} // namespace tessal
