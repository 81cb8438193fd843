#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessal {

// What one battery source said in one poll. Every field but the name is absent unless the
// reader set it.
struct BatSourceReading {
    QString name; // "IOPS", "SmartBattery", "Gauge", "Telemetry", "pmset" or "ioreg"
    std::optional<bool> present;
    std::optional<int> level;
    std::optional<bool> charging;
    std::optional<bool> onAC;
    std::optional<double> chargeW;
    std::optional<double> adapterW;
    std::optional<int> minutes;
    std::optional<int> cycles;
    std::optional<int> health;
    std::optional<int> rawMax;
    std::optional<int> design;
    std::optional<int> rawCurrent;
    std::optional<int> amperageMA;
    std::optional<int> voltageMV;
    // The backend that gave the reading ("UPower", "sysfs"), for the sources label; empty: the
    // usual backend for the reading's name.
    QString origin;

    // Usable: a battery is known to be there, or a level, charging state or time is known.
    bool ok() const { return present.value_or(false) || level || charging || minutes; }
    bool operator==(const BatSourceReading&) const = default;
};

// The merged battery state of one poll.
struct BatSnap {
    bool present = false;
    int level = 0;
    bool charging = false;
    bool onAC = false;
    double chargeW = 0;
    double adapterW = 0;
    std::optional<int> minutes;
    bool minutesIsLiveEstimate = false;
    std::optional<int> cycles;
    std::optional<int> health;
    std::optional<int> rawMax;
    std::optional<int> design;
    std::optional<int> rawCurrent;
    std::optional<int> amperageMA;
    std::optional<int> voltageMV;
    QString sourcesLabel;
    QStringList sourceNames;

    bool operator==(const BatSnap&) const = default;
};

} // namespace tessal
