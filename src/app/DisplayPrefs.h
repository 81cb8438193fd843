#pragma once

#include "base/Constants.h"

#include <QObject>

namespace tessal {

class Settings;

// The status item's display settings: what it shows beside the glyph and the critical-battery
// percent its tint uses. The one way to change them: each setter stores the value and announces
// it with its own signal, every time, changed or not (a repeated choice redraws all the same).
// Whoever draws them (the status item, the panel's settings) reads them here and follows the
// signals. Main thread only.
class DisplayPrefs final : public QObject {
    Q_OBJECT
public:
    explicit DisplayPrefs(Settings& settings, QObject* parent = nullptr);

    // The stored percent clamped into 5...50; 20 when absent or not an integer.
    int criticalPercent() const;
    // watts only for the exact stored text "watts"; anything else is percent.
    MenuBarDisplayMode::Value displayMode() const;

    // Clamps into 5...50, stores it, then announces the stored value.
    void setCriticalPercent(int percent);
    // Stores the mode's raw text, then announces it.
    void setDisplayMode(MenuBarDisplayMode::Value mode);

Q_SIGNALS:
    void criticalPercentChanged(int percent);
    void displayModeChanged(tessal::MenuBarDisplayMode::Value mode);

private:
    Settings& m_settings;
};

} // namespace tessal
