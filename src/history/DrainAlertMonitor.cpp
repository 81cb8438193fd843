#include "history/DrainAlertMonitor.h"

#include "base/Clock.h"
#include "base/Constants.h"
#include "base/Settings.h"
#include "history/ProcessEnergyStore.h"
#include "platform/Notifier.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace tessal {
namespace {

// Far beyond any real date; keeps the conversion to an integer defined.
constexpr double kMaxIdentifierSeconds = 1e15;

} // namespace

DrainAlertMonitor::DrainAlertMonitor(Clock& clock, Settings& settings, platform::Notifier& notifier,
                                     std::function<QString()> topProcessName)
    : m_clock(clock), m_settings(settings), m_notifier(notifier),
      m_topProcessName(std::move(topProcessName)) {}

bool DrainAlertMonitor::isEnabled() const {
    return drainAlertsEnabledSetting(m_settings);
}

void DrainAlertMonitor::setEnabled(bool enabled) {
    m_settings.setBool(kDrainAlertsEnabled, enabled);
    if (enabled) m_notifier.requestAuthorization(true, true);
}

int DrainAlertMonitor::dropPercent() const {
    return drainAlertsDropPercentSetting(m_settings);
}

int DrainAlertMonitor::windowMinutes() const {
    return drainAlertsWindowMinutesSetting(m_settings);
}

QString DrainAlertMonitor::title() {
    return QStringLiteral("Tessal \u00B7 drain alert");
}

QString DrainAlertMonitor::bodyText(int drop, int windowMinutes, const QString& topProcessName) {
    QString body = QStringLiteral("Battery dropped ") + QString::number(drop) + QStringLiteral("% in ~") +
                   QString::number(windowMinutes) + QStringLiteral(" min");
    if (topProcessName.trimmed().isEmpty()) return body + QStringLiteral(" while on battery.");
    return body + QStringLiteral(". Top energy: ") + topProcessName + QStringLiteral(".");
}

QString DrainAlertMonitor::requestIdentifier(double wallSeconds) {
    double whole = std::isfinite(wallSeconds) ? std::trunc(wallSeconds) : 0.0;
    whole = std::clamp(whole, 0.0, kMaxIdentifierSeconds);
    return QStringLiteral("tessalvorn.drain.") + QString::number(static_cast<qint64>(whole));
}

bool DrainAlertMonitor::coolingDown(double now, double wallNow) const {
    // Within one run the monotonic clock decides, whatever happens to the wall clock.
    if (m_firedThisRun) return now - m_lastFireMonotonic < kCooldownSec;
    // Across runs the stored date does. A date in the future means the clock was set back since:
    // taking it as a cooldown would hold every alert back until that date, so it counts as expired.
    const std::optional<double> last = m_settings.dateValue(kDrainAlertsLastFire);
    if (!last) return false;
    const double since = wallNow - *last;
    return since >= 0 && since < kCooldownSec;
}

void DrainAlertMonitor::evaluate(int level, bool onBattery) {
    const double now = m_clock.monotonic();
    // A level outside 1...100 is no reading (0 stands for "not known"): it never enters the trail.
    const bool levelKnown = level >= kMinLevel && level <= kMaxLevel;
    if (levelKnown) m_levelTrail.push_back({now, level});

    const int window = windowMinutes();
    const double horizon = now - static_cast<double>((window + kTrailSlackMinutes) * 60);
    while (!m_levelTrail.empty() && m_levelTrail.front().time < horizon)
        m_levelTrail.pop_front();

    if (!levelKnown || !onBattery || !isEnabled()) return;

    // The reference is the newest level that is at least 85 % of a window old, the one closest to
    // a window ago; while no level is that old, the oldest one. (The oldest level alone would be
    // wrong: after charging it can lie well below the level the fall started from.)
    const auto minAge = static_cast<double>(window * 60 * kReferenceAgePercent) / 100.0;
    const auto old = std::find_if(m_levelTrail.crbegin(), m_levelTrail.crend(),
                                  [&](const LevelSample& sample) { return now - sample.time >= minAge; });
    const LevelSample* reference = old != m_levelTrail.crend() ? &*old : &m_levelTrail.front();
    const int drop = reference->level - level;
    if (drop < dropPercent()) return;

    const double wallNow = m_clock.wall();
    if (coolingDown(now, wallNow)) return;

    m_settings.setDate(kDrainAlertsLastFire, wallNow);
    m_lastFireMonotonic = now;
    m_firedThisRun = true;

    const QString name = m_topProcessName ? m_topProcessName() : QString();
    m_notifier.post(requestIdentifier(wallNow), title(), bodyText(drop, window, name), true);
}

} // namespace tessal
