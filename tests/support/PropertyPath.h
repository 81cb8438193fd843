#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace tessal::test {

// A value inside a property map; "BatteryData/FccComp1" looks into a nested map. Invalid when any
// step is missing or not a map.
inline QVariant propertyAt(const QVariantMap& map, const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    QVariant v = map;
    for (const QString& p : parts) {
        if (v.typeId() != QMetaType::QVariantMap) return {};
        const QVariantMap m = v.toMap();
        if (!m.contains(p)) return {};
        v = m.value(p);
    }
    return v;
}

} // namespace tessal::test
