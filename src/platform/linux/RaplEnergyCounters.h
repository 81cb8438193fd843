#pragma once

#include "platform/EnergyCounters.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tessal::platform {

// Energy counters from the powercap RAPL zones (Intel, and AMD kernels that use the same
// intel-rapl names). Every counter is in microjoules and wraps at its max_energy_range_uj.
//
// The catalogue, in zone order:
//   - each package zone ("package-N")  -> group "Energy Model", "Package <i> CPU Energy", unit "uJ"
//   - each package's "dram" subzone    -> group "Energy Model", "Package <i> DRAM Energy", unit "uJ"
// where <i> is the zone's index in "intel-rapl:<i>". The package's "core" and "uncore" subzones are
// left out on purpose: their energy is already inside the package figure, so listing them would
// count it twice. The "psys" platform zone is left out too (it covers the whole platform, package
// included), and so are the "intel-rapl-mmio:*" zones, which show the package counter again over MMIO.
//
// A zone whose energy_uj cannot be read is not listed. On current kernels energy_uj is readable by
// root only, so a normal user usually gets no channels at all and allChannels() gives nullopt.
//
// The catalogue is read once, on the first allChannels() or subscribe() call, and kept.
// Not thread-safe: one caller (the energy reader's queue) uses an instance.
class RaplEnergyCounters final : public EnergyCounters {
public:
    explicit RaplEnergyCounters(QString powercapRoot = QStringLiteral("/sys/class/powercap"));

    std::optional<QList<EnergyChannel>> allChannels() override;
    bool subscribe(const QList<int>& catalogueIndices) override;
    std::optional<EnergySample> sample() override;
    std::optional<QList<qint64>> delta(const EnergySample& previous, const EnergySample& current) override;

private:
    struct Zone {
        EnergyChannel channel;
        QByteArray energyPath; // energy_uj, encoded for open()
        quint64 maxRange = 0;  // max_energy_range_uj; 0 when missing or unreadable
    };

    void readCatalogue();

    QString m_root;
    bool m_catalogueRead = false;
    std::vector<Zone> m_zones;
    std::vector<int> m_subscribed; // indices into m_zones, in subscription order
};

} // namespace tessal::platform
