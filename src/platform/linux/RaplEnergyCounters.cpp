#include "platform/linux/RaplEnergyCounters.h"

#include "base/Parse.h"
#include "base/SmallFile.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

namespace tessal::platform {

namespace {

constexpr qint64 kNoSubzone = -1;

// A decimal counter as sysfs writes it ("2469474853\n"). Anything else, or a value beyond 64 bits,
// is not a counter.
std::optional<quint64> parseCounter(const char* text, size_t length) {
    return parseDecimal<quint64>(std::string_view(text, length), {.trimSpace = true});
}

// Reads a counter file with plain open/read/close into a stack buffer: this runs on every poll.
std::optional<quint64> readCounter(const char* path) {
    std::array<char, 32> buffer{};
    const auto length = readSmallFile(path, buffer);
    // A full buffer means more text than any 64-bit counter needs.
    if (!length || *length == buffer.size()) return std::nullopt;
    return parseCounter(buffer.data(), *length);
}

// "intel-rapl:3" -> (3, kNoSubzone), "intel-rapl:0:2" -> (0, 2); anything else (including the
// "intel-rapl-mmio:N" duplicates) -> nullopt.
std::optional<std::pair<quint32, qint64>> parseZoneId(const QString& entry) {
    static const QString kPrefix = QStringLiteral("intel-rapl:");
    if (!entry.startsWith(kPrefix)) return std::nullopt;
    const QStringList parts = entry.mid(kPrefix.size()).split(QLatin1Char(':'));
    if (parts.size() > 2) return std::nullopt;
    std::pair<quint32, qint64> id{0, kNoSubzone};
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part.size() > 9) return std::nullopt;
        const QByteArray digits = part.toLatin1(); // anything beyond Latin-1 becomes '?'
        const auto number = parseDecimal<quint32>(
            std::string_view(digits.constData(), static_cast<std::size_t>(digits.size())));
        if (!number) return std::nullopt;
        const quint32 n = *number;
        if (i == 0)
            id.first = n;
        else
            id.second = n;
    }
    return id;
}

QString readZoneName(const QString& zoneDir) {
    const auto text = readSmallFile(zoneDir + QStringLiteral("/name"), 64);
    if (!text) return {};
    return QString::fromLatin1(*text).trimmed();
}

} // namespace

RaplEnergyCounters::RaplEnergyCounters(QString powercapRoot) : m_root(std::move(powercapRoot)) {}

void RaplEnergyCounters::readCatalogue() {
    m_catalogueRead = true;

    // The class folder links every zone flat ("intel-rapl:0", "intel-rapl:0:2") and the same zones
    // also appear nested ("intel-rapl/intel-rapl:0/intel-rapl:0:2"). Each zone is taken once, by its
    // id, from whichever place lists it first.
    std::map<std::pair<quint32, qint64>, QString> zoneDirs;
    const auto scan = [&zoneDirs](const QString& dirPath, std::optional<quint32> parent) {
        const QDir dir(dirPath);
        const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& entry : entries) {
            const auto id = parseZoneId(entry);
            if (!id) continue;
            if (parent && (id->second == kNoSubzone || id->first != *parent)) continue;
            zoneDirs.emplace(*id, dir.filePath(entry));
        }
    };
    scan(m_root, std::nullopt);
    scan(m_root + QStringLiteral("/intel-rapl"), std::nullopt);
    std::vector<std::pair<quint32, QString>> packages;
    for (const auto& [id, path] : zoneDirs) {
        if (id.second == kNoSubzone) packages.emplace_back(id.first, path);
    }
    for (const auto& [index, path] : packages)
        scan(path, index);

    for (const auto& [id, path] : zoneDirs) {
        const QString name = readZoneName(path);
        const QString package = QStringLiteral("Package ") + QString::number(id.first);
        QString channelName;
        if (id.second == kNoSubzone && name.startsWith(QLatin1String("package-")))
            channelName = package + QStringLiteral(" CPU Energy");
        else if (id.second != kNoSubzone && name == QLatin1String("dram"))
            channelName = package + QStringLiteral(" DRAM Energy");
        else
            continue; // psys, core, uncore, unknown or unnamed zones

        Zone zone;
        zone.energyPath = QFile::encodeName(path + QStringLiteral("/energy_uj"));
        if (!readCounter(zone.energyPath.constData()))
            continue; // root-only (EACCES), missing or not a counter
        const QByteArray rangePath = QFile::encodeName(path + QStringLiteral("/max_energy_range_uj"));
        zone.maxRange = readCounter(rangePath.constData()).value_or(0);
        zone.channel = {QStringLiteral("Energy Model"), channelName, QStringLiteral("uJ")};
        m_zones.push_back(std::move(zone));
    }
}

std::optional<QList<EnergyChannel>> RaplEnergyCounters::allChannels() {
    if (!m_catalogueRead) readCatalogue();
    if (m_zones.empty()) return std::nullopt;
    QList<EnergyChannel> channels;
    channels.reserve(static_cast<qsizetype>(m_zones.size()));
    for (const Zone& zone : m_zones)
        channels.append(zone.channel);
    return channels;
}

bool RaplEnergyCounters::subscribe(const QList<int>& catalogueIndices) {
    if (!m_catalogueRead) readCatalogue();
    if (catalogueIndices.isEmpty()) return false;
    const auto zoneCount = static_cast<qsizetype>(m_zones.size());
    for (const int index : catalogueIndices) {
        if (index < 0 || index >= zoneCount) return false;
    }
    m_subscribed.assign(catalogueIndices.cbegin(), catalogueIndices.cend());
    return true;
}

std::optional<EnergySample> RaplEnergyCounters::sample() {
    if (m_subscribed.empty()) return std::nullopt;
    EnergySample sample;
    sample.values.reserve(static_cast<qsizetype>(m_subscribed.size()));
    for (const int index : m_subscribed) {
        const auto value = readCounter(m_zones[static_cast<size_t>(index)].energyPath.constData());
        if (!value) return std::nullopt;
        sample.values.append(*value);
    }
    return sample;
}

std::optional<QList<qint64>> RaplEnergyCounters::delta(const EnergySample& previous,
                                                       const EnergySample& current) {
    const auto count = static_cast<qsizetype>(m_subscribed.size());
    if (count == 0 || previous.values.size() != count || current.values.size() != count) return std::nullopt;
    constexpr auto kMaxDelta = static_cast<quint64>(std::numeric_limits<qint64>::max());
    QList<qint64> deltas;
    deltas.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const quint64 prev = previous.values[i];
        const quint64 cur = current.values[i];
        const quint64 range = m_zones[static_cast<size_t>(m_subscribed[static_cast<size_t>(i)])].maxRange;
        quint64 diff = 0;
        if (cur >= prev)
            diff = cur - prev;
        else if (range != 0 && prev <= range)
            diff = (range - prev) + cur; // the counter wrapped at its range; cur < prev <= range
        // else: a wrap without a known range (or a value above it) cannot be measured: 0.
        deltas.append(static_cast<qint64>(std::min(diff, kMaxDelta)));
    }
    return deltas;
}

} // namespace tessal::platform
