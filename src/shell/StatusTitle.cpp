/*
 * Builds a text key from the current inputs and pushes a new look to the status item when that key
 * differs from the last one drawn. Direct calls reach updateStatusTitle() straight away; watts
 * changes come through scheduleStatusTitleUpdate(), which draws now or leaves one deferred draw
 * waiting. Both paths read the inputs at the moment of drawing, so a late draw shows current
 * values. Two remembered keys hold the state: one gates the drawing, the other, without watts,
 * gates the accessible name.
 */
#include "shell/StatusTitle.h"

#include "app/BatteryMenuChrome.h"
#include "base/Clock.h"
#include "shell/MenuBarBatteryIcon.h"
#include "shell/StatusItem.h"
#include "telemetry/PowerStore.h"
#include "ui/TessalCopy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessal {
namespace {

QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Rounding to tenths keeps tiny changes out of the key: 12.31 W and 12.34 W both give 123, so
// going from one to the other redraws nothing.
qint64 tenthsOfWatts(double watts) {
    if (!std::isfinite(watts)) return 0;
    // Clamped in floating point first: llround of an out-of-range value is undefined.
    return std::llround(std::clamp(watts * 10.0, -1e15, 1e15));
}

} // namespace

StatusInputs StatusInputs::from(const PowerStore& store, MenuBarDisplayMode::Value mode, bool lowPowerMode,
                                int criticalPercent) {
    // Filled by position, so the order must match the members of StatusInputs.
    return StatusInputs{store.state(), mode, lowPowerMode, criticalPercent};
}

// Nothing is drawn here; the first draw needs an item from setItem(). The clock is held by
// reference and must outlive this object.
StatusTitle::StatusTitle(Clock& clock, InputSource inputs, QObject* parent)
    : QObject(parent), m_clock(clock), m_inputs(std::move(inputs)) {}

StatusTitle::~StatusTitle() = default;

QString StatusTitle::redrawKey(const StatusInputs& in) {
    const PowerState& p = in.power;
    const auto tint = BatteryMenuChrome::batteryTint(p.levelPercent, p.isCharging, p.isOnAC, p.batteryPresent,
                                                     in.lowPowerMode, in.criticalPercent);
    // tooltipKey() removes the watts by position, so they must stay at index 3 when fields are
    // added or moved.
    const QStringList fields{
        QString(MenuBarDisplayMode::rawValue(in.mode)),
        QString::number(p.levelPercent),
        QString::number(p.remainingMinutes ? *p.remainingMinutes : -1),
        QString::number(tenthsOfWatts(p.packageWatts)),
        flag(p.isCharging),
        flag(p.isOnAC),
        flag(p.batteryPresent),
        flag(in.lowPowerMode),
        QString::number(in.criticalPercent),
        QString(BatteryMenuChrome::tintName(tint)),
    };
    return fields.join(QLatin1Char('|'));
}

QString StatusTitle::tooltipKey(const QString& redrawKey) {
    QStringList fields = redrawKey.split(QLatin1Char('|'));
    // For example "...|80|95|123|0|..." becomes "...|80|95|0|...". A key with three fields or
    // fewer comes back unchanged.
    if (fields.size() > 3) fields.removeAt(3);
    return fields.join(QLatin1Char('|'));
}

QString StatusTitle::toolTipText(const StatusInputs& in) {
    const PowerState& p = in.power;
    const QString clicks = ui::TessalCopy::clickMenuDoubleWindow();
    if (!p.batteryPresent) return QStringLiteral("Tessal Vorn · AC power\n") + clicks;
    return QString::number(p.levelPercent) + QStringLiteral("% · ") + p.timeText + QStringLiteral(" · ") +
           MenuBarBatteryIcon::wattsFigure(p.packageWatts) + QStringLiteral(" W\n") + clicks;
}

QString StatusTitle::accessibleNameText(const StatusInputs& in) {
    const PowerState& p = in.power;
    if (!p.batteryPresent) return QStringLiteral("Tessal, AC power");
    return QStringLiteral("Tessal battery ") + QString::number(p.levelPercent) +
           QStringLiteral(" percent, ") + p.timeText;
}

int StatusTitle::itemLength(const QImage& image) {
    if (image.isNull()) return 48;
    // The size is in logical pixels: an image 120 pixels wide at ratio 2 counts as 60 and gives
    // 68. A width of 20 gives 28, raised to 36.
    const double width = image.deviceIndependentSize().width();
    return static_cast<int>(std::clamp(std::ceil(width + 8), 36.0, 160.0));
}

void StatusTitle::setItem(StatusItem* item) {
    m_item = item;
    // With the old key kept, unchanged inputs would compare equal and the new item would stay
    // blank.
    m_lastStatusKey.clear();
    // A new item has no tooltip or accessible name yet, whatever the last item had.
    m_lastTooltipKey.clear();
    updateStatusTitle();
}

void StatusTitle::updateStatusTitle() {
    StatusItem* item = m_item.data();
    // Leaves before the key is stored, so a state seen without an item is not taken as drawn.
    if (!item || !m_inputs) return;
    const StatusInputs in = m_inputs();
    const PowerState& p = in.power;
    const QString key = redrawKey(in);
    if (key == m_lastStatusKey) return;
    m_lastStatusKey = key;

    item->setGlyph(BatteryGlyphState{p.levelPercent, p.isCharging, p.isOnAC, p.batteryPresent,
                                     in.lowPowerMode, in.criticalPercent});
    item->setLabel(MenuBarBatteryIcon::label(p.levelPercent, p.isCharging, p.isOnAC, p.batteryPresent,
                                             p.packageWatts, p.remainingMinutes, in.mode));
    if (item->showsImage()) {
        // The item's ink and pixel ratio are not part of the key. A change in them alone shows
        // only after invalidate() or forceRedraw().
        const QImage image = MenuBarBatteryIcon::image(
            p.levelPercent, p.isCharging, p.isOnAC, p.batteryPresent, p.packageWatts, p.remainingMinutes,
            in.mode, item->ink(), item->devicePixelRatio(), in.lowPowerMode, in.criticalPercent);
        item->setImage(image);
        item->setLength(itemLength(image));
    }
    ++m_redrawCount;

    // The tooltip follows every redraw, so its watts are the figure the label shows; the
    // accessible name, which has no watts, changes only with the other fields.
    item->setToolTip(toolTipText(in));
    const QString toolKey = tooltipKey(key);
    // From 12.3 W to 12.5 W the redraw key changes but this one does not, so the name is left
    // alone.
    if (toolKey == m_lastTooltipKey) return;
    m_lastTooltipKey = toolKey;
    item->setAccessibleName(accessibleNameText(in));
    ++m_accessibleNameUpdateCount;
}

void StatusTitle::scheduleStatusTitleUpdate() {
    const double now = m_clock.monotonic();
    const double elapsed =
        m_lastStatusDrawAt ? now - *m_lastStatusDrawAt : std::numeric_limits<double>::infinity();
    // A negative elapsed time cannot happen on a monotonic clock; should it, never wait on it.
    if (elapsed >= kWattsThrottle || elapsed < 0) {
        redrawNow();
        return;
    }
    // Calls during the wait are absorbed; the waiting draw reads the inputs when it fires.
    if (m_statusDrawPending) return;
    m_statusDrawPending = true;
    // Waits out the rest of the interval: 0.05 s after a draw that is 0.15 s; after 0.195 s the
    // remaining 0.005 s is raised to 0.02 s.
    m_clock.singleShot(std::max(kWattsThrottle - elapsed, kMinDeferral), this, [this] {
        m_statusDrawPending = false;
        m_lastStatusDrawAt = m_clock.monotonic();
        updateStatusTitle();
    });
}

void StatusTitle::redrawNow() {
    m_lastStatusDrawAt = m_clock.monotonic();
    // The queued callback is not cancelled. When it fires it compares keys again and draws only if
    // something changed.
    m_statusDrawPending = false;
    updateStatusTitle();
}

void StatusTitle::forceRedraw() {
    // The tooltip key stays, so the accessible name is set again only if a field other than the
    // watts differs.
    m_lastStatusKey.clear();
    redrawNow();
}

} // namespace tessal
