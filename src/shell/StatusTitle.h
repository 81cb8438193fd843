#pragma once

#include "base/Constants.h"
#include "telemetry/PowerState.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace tessal {

class Clock;
class PowerStore;
class StatusItem;

// What the status item shows, read afresh at every redraw: the power store's state with the
// display setting, the Low Power Mode state and the critical percent it is drawn with.
struct StatusInputs {
    PowerState power;
    MenuBarDisplayMode::Value mode = MenuBarDisplayMode::percent;
    bool lowPowerMode = false;
    int criticalPercent = kCriticalBatteryPercentDefault;

    static StatusInputs from(const PowerStore& store, MenuBarDisplayMode::Value mode, bool lowPowerMode,
                             int criticalPercent);
};

// Keeps the status item in step with the power state, cheaply: the item is touched only when its
// redraw key changed, the accessible name only when a field other than the watts changed, and
// watts-only changes (which arrive on every poll) redraw at most once per 0.2 s. The tooltip is set
// with every redraw, so it never shows other watts than the label.
// Times are monotonic, so a wall clock set back cannot hold redraws off. Main thread only.
class StatusTitle final : public QObject {
    Q_OBJECT
public:
    using InputSource = std::function<StatusInputs()>;

    static constexpr double kWattsThrottle = 0.2;
    static constexpr double kMinDeferral = 0.02;

    StatusTitle(Clock& clock, InputSource inputs, QObject* parent = nullptr);
    ~StatusTitle() override;

    // The ten fields joined by "|": mode, level, minutes (-1 unknown), watts x 10 rounded half away
    // from zero (0 when not finite), charging, on AC, present, Low Power Mode, critical percent, tint.
    static QString redrawKey(const StatusInputs& in);
    // The redraw key without its watts field.
    static QString tooltipKey(const QString& redrawKey);
    static QString tooltipKey(const StatusInputs& in) { return tooltipKey(redrawKey(in)); }
    static QString toolTipText(const StatusInputs& in);
    static QString accessibleNameText(const StatusInputs& in);
    // ceil(image width + 8) clamped to 36...160; 48 without an image.
    static int itemLength(const QImage& image);

    // A new item (or none): it is drawn at once, tooltip and accessible name included.
    void setItem(StatusItem* item);
    StatusItem* item() const { return m_item.data(); }

    // Redraws if the key changed.
    void updateStatusTitle();
    // The throttled redraw for package-watts changes.
    void scheduleStatusTitleUpdate();
    // Stamps the draw time, drops a pending mark, redraws if the key changed (level, AC and
    // charging changes, the periodic timer).
    void redrawNow();
    // Forgets the drawn key so the next redraw draws (display setting changed).
    void invalidate() { m_lastStatusKey.clear(); }
    // Forgets the drawn key, then redraws now (Low Power Mode switched).
    void forceRedraw();

    QString lastStatusKey() const { return m_lastStatusKey; }
    QString lastTooltipKey() const { return m_lastTooltipKey; }
    std::optional<double> lastStatusDrawAt() const { return m_lastStatusDrawAt; }
    bool statusDrawPending() const { return m_statusDrawPending; }
    // How often the image and the accessible name were set.
    int redrawCount() const { return m_redrawCount; }
    int accessibleNameUpdateCount() const { return m_accessibleNameUpdateCount; }

private:
    Clock& m_clock;
    InputSource m_inputs;
    QPointer<StatusItem> m_item;
    QString m_lastStatusKey;
    QString m_lastTooltipKey;
    std::optional<double> m_lastStatusDrawAt; // monotonic seconds; absent = never
    bool m_statusDrawPending = false;
    int m_redrawCount = 0;
    int m_accessibleNameUpdateCount = 0;
};

} // namespace tessal
