/*
 * Converts between a stored 0...1 fraction and a score of 80...500, and passes the score on as
 * text and as a double. A moved item's score is turned into the fraction and stored first;
 * applying then reads the fraction back, so the settings stay the one source of the score.
 */
#include "app/MenuBarPositionStore.h"

#include "base/Constants.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tessal {

double MenuBarPositionStore::normalized(const Settings& settings) {
    return menuBarPositionSetting(settings);
}

double MenuBarPositionStore::preferredScore(const Settings& settings) {
    // The default 0.15 gives 63 + 80 = 143.
    return normalized(settings) * 420.0 + 80.0;
}

QString MenuBarPositionStore::scoreText(double score) {
    std::array<char, 64> buf{};
    // Without a format or precision, to_chars writes the shortest text that reads back exactly.
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), score);
    if (result.ec != std::errc()) return QString::number(score, 'g', 17);
    QString text = QString::fromLatin1(buf.data(), result.ptr - buf.data());
    // A score of 80 comes out as "80" and becomes "80.0"; infinities and NaN get no suffix.
    if (std::isfinite(score) && !text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

void MenuBarPositionStore::storePreferredScore(double score, platform::SystemBatteryItem& item,
                                               Settings& settings) {
    // NaN would pass through the clamp unchanged and end up in the settings.
    if (!std::isfinite(score)) return;
    // Inverse of preferredScore: 290 gives 210 / 420 = 0.5, while 600 is first cut to 500 and
    // gives 1.
    settings.setDouble(kMenuBarPosition, (std::clamp(score, 80.0, 500.0) - 80.0) / 420.0);
    applyPreferredPosition(item, settings);
}

void MenuBarPositionStore::applyPreferredPosition(platform::SystemBatteryItem& item, Settings& settings) {
    const double score = preferredScore(settings);
    if (item.isSupported()) {
        const QString text = scoreText(score);
        const QString prefix = QStringLiteral("NSStatusItem Preferred Position ");
        const QStringList keys{prefix + kMenuBarAutosaveName, prefix + QStringLiteral("Tessal"),
                               prefix + kBundleIdentifier, prefix + QStringLiteral("Item-Tessal")};
        for (const QString& key : keys) {
            item.writeDefaults({QStringLiteral("-currentHost"), QStringLiteral("write"),
                                QStringLiteral("com.apple.controlcenter"), key, QStringLiteral("-float"),
                                text});
        }
    }
    settings.setDouble(QStringLiteral("NSStatusItem Preferred Position"), score);
    settings.setDouble(QStringLiteral("NSStatusItem Preferred Position ") + kMenuBarAutosaveName, score);
}

} // namespace tessal
