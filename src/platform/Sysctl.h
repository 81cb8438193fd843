#pragma once

#include <QtGlobal>
#include <array>
#include <optional>

namespace tessal::platform {

// The system's load-average record: fixed-point values and their scale.
struct LoadAverage {
    std::array<quint32, 3> load{};
    qint64 scale = 0;
};

// Named system values: "hw.logicalcpu", "hw.perflevel0.logicalcpu" (performance cores),
// "hw.perflevel1.logicalcpu" (efficiency cores).
class Sysctl {
public:
    virtual ~Sysctl() = default;
    virtual std::optional<qint32> int32Value(const char* name) = 0;
    virtual std::optional<LoadAverage> loadAverage() = 0;
};

} // namespace tessal::platform
