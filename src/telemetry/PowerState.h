#pragma once

#include <QList>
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

} // namespace tessal
