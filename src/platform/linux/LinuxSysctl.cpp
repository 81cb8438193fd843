#include "platform/linux/LinuxSysctl.h"

#include "base/Parse.h"
#include "base/SmallFile.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <utility>

namespace tessal::platform {

namespace {

// The kernel caps CPU numbers far below this (NR_CPUS is at most 8192 today); a list naming higher
// CPUs, or more CPUs than there can be numbers, is not a CPU list.
constexpr quint32 kMaxCpuNumber = 65535;
constexpr qint64 kMaxCpuCount = qint64{kMaxCpuNumber} + 1;
// A cpulist of every other CPU up to kMaxCpuNumber is about 180 KB.
constexpr qint64 kMaxCpuListBytes = qint64{256} * 1024;

std::optional<quint32> parseCpuNumber(const QByteArray& text) {
    const auto value =
        parseDecimal<quint32>(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (!value || *value > kMaxCpuNumber) return std::nullopt;
    return value;
}

// A kernel cpulist ("0-15", "0,2,4-7", "" for none) -> how many CPUs it names.
std::optional<qint32> countCpuList(const QByteArray& raw) {
    const QByteArray text = raw.trimmed();
    if (text.isEmpty()) return 0;
    qint64 count = 0;
    for (const QByteArray& item : text.split(',')) {
        const QByteArray token = item.trimmed();
        const qsizetype dash = token.indexOf('-');
        if (dash < 0) {
            if (!parseCpuNumber(token)) return std::nullopt;
            count += 1;
        } else {
            const auto first = parseCpuNumber(token.left(dash).trimmed());
            const auto last = parseCpuNumber(token.mid(dash + 1).trimmed());
            if (!first || !last || *first > *last) return std::nullopt;
            count += qint64{*last} - qint64{*first} + 1;
        }
        if (count > kMaxCpuCount) return std::nullopt;
    }
    return static_cast<qint32>(count);
}

} // namespace

LinuxSysctl::LinuxSysctl(QString sysRoot, LoadAverageSource loadavgSource)
    : m_sysRoot(std::move(sysRoot)), m_loadavg(std::move(loadavgSource)) {
    if (!m_loadavg) m_loadavg = [](double* loads, int count) { return ::getloadavg(loads, count); };
}

std::optional<qint32> LinuxSysctl::int32Value(const char* name) {
    if (!name) return std::nullopt;
    if (std::strcmp(name, "hw.logicalcpu") == 0) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (online < 1) return std::nullopt;
        return static_cast<qint32>(std::min<long>(online, std::numeric_limits<qint32>::max()));
    }
    if (std::strcmp(name, "hw.perflevel0.logicalcpu") == 0)
        return cpuListCount(QStringLiteral("/devices/cpu_core/cpus"));
    if (std::strcmp(name, "hw.perflevel1.logicalcpu") == 0)
        return cpuListCount(QStringLiteral("/devices/cpu_atom/cpus"));
    return std::nullopt;
}

std::optional<qint32> LinuxSysctl::cpuListCount(const QString& relativePath) const {
    const auto text = readSmallFile(m_sysRoot + relativePath, kMaxCpuListBytes + 1);
    if (!text || text->size() > kMaxCpuListBytes) return std::nullopt;
    return countCpuList(*text);
}

std::optional<LoadAverage> LinuxSysctl::loadAverage() {
    std::array<double, 3> loads{};
    const int got = m_loadavg(loads.data(), static_cast<int>(loads.size()));
    if (got < 1) return std::nullopt;
    LoadAverage result;
    result.scale = kLoadScale;
    for (int i = 0; i < std::min(got, 3); ++i)
        result.load[static_cast<size_t>(i)] = toFixedPoint(loads[static_cast<size_t>(i)]);
    return result;
}

quint32 LinuxSysctl::toFixedPoint(double load) {
    if (std::isnan(load)) return 0;
    constexpr double kMax = std::numeric_limits<quint32>::max();
    // Clamp in floating point first: a load of 1e12 must saturate, not overflow the conversion.
    const double scaled = std::clamp(load * static_cast<double>(kLoadScale), 0.0, kMax);
    return static_cast<quint32>(std::round(scaled));
}

} // namespace tessal::platform
