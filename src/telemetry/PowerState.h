#pragma once

#include <QFlags>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace tessal {

// The power store's published state as one plain value: what every view and text builder reads,
// so none needs the store itself and tests can build one directly.
struct PowerState {
    bool batteryPresent = false;
    int levelPercent = 0;
    bool isCharging = false;
    bool isOnAC = false;
    double chargeWatts = 0;
    double packageWatts = 0;
    QString packageSource = QStringLiteral("load estimate");
    QString batterySourcesUsed = QStringLiteral("—");
    QString timeEstimateSource = QStringLiteral("—");
    double pCoreShare = 0;
    double eCoreShare = 0;
    std::optional<int> cycleCount;
    std::optional<int> healthPercent;
    std::optional<int> capacityRaw;
    std::optional<int> designCapacity;
    QString timeText = QStringLiteral("—");
    QString statusText = QStringLiteral("—");
    std::optional<int> remainingMinutes;
    bool minutesIsLiveEstimate = false;
    QList<double> wattHistory;
    QList<double> wattHistorySpark;
};

// One bit per published field of PowerState: which of them one apply assigned.
enum class PowerChange : quint32 {
    batteryPresent = 1U << 0,
    levelPercent = 1U << 1,
    isCharging = 1U << 2,
    isOnAC = 1U << 3,
    chargeWatts = 1U << 4,
    packageWatts = 1U << 5,
    packageSource = 1U << 6,
    batterySourcesUsed = 1U << 7,
    timeEstimateSource = 1U << 8,
    pCoreShare = 1U << 9,
    eCoreShare = 1U << 10,
    cycleCount = 1U << 11,
    healthPercent = 1U << 12,
    capacityRaw = 1U << 13,
    designCapacity = 1U << 14,
    timeText = 1U << 15,
    statusText = 1U << 16,
    remainingMinutes = 1U << 17,
    minutesIsLiveEstimate = 1U << 18,
    wattHistory = 1U << 19,
    wattHistorySpark = 1U << 20,
};
Q_DECLARE_FLAGS(PowerChanges, PowerChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(PowerChanges)

} // namespace tessal

Q_DECLARE_METATYPE(tessal::PowerState)
Q_DECLARE_METATYPE(tessal::PowerChanges)
