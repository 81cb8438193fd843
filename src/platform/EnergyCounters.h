#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tessal::platform {

// One energy counter as the catalogue lists it.
struct EnergyChannel {
    QString group; // e.g. "Energy Model"
    QString name;  // e.g. "CPU Energy", "DRAM Energy"
    QString unit;  // "uJ", "mJ", "nJ", "J" or anything else
};

// An opaque raw sample of the subscribed channels.
struct EnergySample {
    QList<quint64> values;
};

// Energy counters of the SoC / package. A subscription selects catalogue channels by index;
// samples and deltas then cover exactly those channels, in subscription order.
class EnergyCounters {
public:
    virtual ~EnergyCounters() = default;
    // The catalogue; nullopt (or empty) when there are no readable counters.
    virtual std::optional<QList<EnergyChannel>> allChannels() = 0;
    // false when the subscription cannot be made.
    virtual bool subscribe(const QList<int>& catalogueIndices) = 0;
    // nullopt when sampling fails.
    virtual std::optional<EnergySample> sample() = 0;
    // Counter differences per subscribed channel (counter wrap-around handled); nullopt on failure.
    virtual std::optional<QList<qint64>> delta(const EnergySample& previous, const EnergySample& current) = 0;
};

} // namespace tessal::platform
