/*
 * Turns a JSON scenario into a Platform built from fakes, so the app's ordinary readers run
 * against an invented machine. fromFile() reads the file, parse() accepts it only when the top
 * level is an object, and createPlatform() fills the Platform, putting defaults where values are
 * missing or of the wrong type. Battery and sysctl values are fixed at that moment, while process
 * CPU time and package energy grow with real elapsed time. Location, notifier, power events and
 * similar services are factories that build a new fake on each call.
 */
#include "platform/fake/FakeScenario.h"

#include "platform/fake/FakeBattery.h"
#include "platform/fake/FakeDesktopIntegration.h"
#include "platform/fake/FakeLocationSource.h"
#include "platform/fake/FakeNotifier.h"
#include "platform/fake/FakePowerEvents.h"
#include "platform/fake/FakeProcessTable.h"
#include "platform/fake/FakeSecretStore.h"
#include "platform/fake/FakeSoc.h"
#include "platform/fake/FakeTrayColors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace tessal::platform {
namespace {

// The scenario's processes ("processes": [{"name": …, "cpuPercent": …}]), each using CPU at its
// steady share, so the process sampler ranks them as it would real ones. Nothing else is listed.
class ScenarioProcessTable final : public ProcessTable {
public:
    // m_pids and m_shares grow together, so one index means the same process in both. An entry
    // without a name is skipped before either grows and uses up no pid; the first named process
    // gets 1001.
    explicit ScenarioProcessTable(const QJsonArray& processes) {
        qint32 pid = 1000;
        for (const QJsonValue& v : processes) {
            const QJsonObject o = v.toObject();
            const QString name = o.value(QLatin1String("name")).toString();
            if (name.isEmpty()) continue;
            // Percent of one core becomes CPU seconds per elapsed second: 250 gives 2.5, and
            // anything above 800 counts as 8. A missing or non-numeric value gives an idle
            // process.
            m_shares.append(std::clamp(o.value(QLatin1String("cpuPercent")).toDouble(0), 0.0, 800.0) / 100.0);
            m_pids.append(++pid);
            m_table.addProcess(pid, 0, name);
        }
        // Started once every process stands at 0 CPU seconds, which matches the initial
        // m_lastSeconds of 0.
        m_elapsed.start();
    }
    // Listing is what moves the processes forward: each gains the time since the previous listing
    // times its share, so one at 50 percent listed 2 s later gains 1 CPU second. taskInfo()
    // advances nothing, so the totals read between two listings all belong to the same instant.
    QList<qint32> listPids() override {
        std::lock_guard lock(m_mutex);
        const double seconds = static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9;
        for (int i = 0; i < m_pids.size(); ++i)
            m_table.addCpuSeconds(m_pids[i], (seconds - m_lastSeconds) * m_shares[i]);
        m_lastSeconds = seconds;
        return m_table.listPids();
    }
    std::optional<TaskInfo> taskInfo(qint32 pid) override {
        std::lock_guard lock(m_mutex);
        return m_table.taskInfo(pid);
    }
    std::optional<QString> name(qint32 pid) override {
        std::lock_guard lock(m_mutex);
        return m_table.name(pid);
    }
    std::optional<QString> path(qint32 pid) override {
        std::lock_guard lock(m_mutex);
        return m_table.path(pid);
    }
    qint32 ownPid() const override { return m_table.ownPid(); }
    quint32 ownUid() const override { return m_table.ownUid(); }

private:
    // m_table can be called from several threads by itself, but advancing every process and then
    // m_lastSeconds has to be one step; otherwise two listings at once could add the same interval
    // twice.
    std::mutex m_mutex;
    FakeProcessTable m_table;
    QList<qint32> m_pids;
    QList<double> m_shares;
    QElapsedTimer m_elapsed;
    double m_lastSeconds = 0;
};

// A desktop that states no colour preference.
class ScenarioColorScheme final : public ColorSchemeSource {
public:
    ColorScheme scheme() const override { return ColorScheme::noPreference; }
};

// One package counter that rises at the scenario's watts, so the real reader sees a steady draw.
class ScenarioEnergyCounters final : public EnergyCounters {
public:
    explicit ScenarioEnergyCounters(double watts) : m_watts(std::clamp(watts, 0.0, 500.0)) {
        m_elapsed.start();
    }
    std::optional<QList<EnergyChannel>> allChannels() override {
        // Zero or negative watts (clamped to 0) means a machine without energy counters, not one
        // that draws nothing.
        if (m_watts <= 0) return std::nullopt;
        return QList<EnergyChannel>{
            {QStringLiteral("Energy Model"), QStringLiteral("Package 0 CPU Energy"), QStringLiteral("uJ")}};
    }
    // The catalogue has a single entry, so the only selection that can succeed is exactly index 0.
    bool subscribe(const QList<int>& indices) override { return indices == QList<int>{0}; }
    std::optional<EnergySample> sample() override {
        const double seconds = static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9;
        // Watts times seconds are joules, and 1e6 turns them into the microjoules the channel's
        // "uJ" unit declares. At 7.2 W the counter stands at 14400000 after 2 s.
        return EnergySample{{static_cast<quint64>(std::llround(m_watts * seconds * 1e6))}};
    }
    std::optional<QList<qint64>> delta(const EnergySample& previous, const EnergySample& current) override {
        if (previous.values.size() != 1 || current.values.size() != 1) return std::nullopt;
        // The subtraction is unsigned and wraps if the samples are passed in reverse order; the
        // cast to a signed type turns that into a negative difference.
        return QList<qint64>{static_cast<qint64>(current.values[0] - previous.values[0])};
    }

private:
    double m_watts;
    QElapsedTimer m_elapsed;
};

// Reads a whole number, dropping any fraction (57.9 gives 57). The clamp comes before the cast
// because converting a double outside the range of int is undefined behaviour. A missing key, a
// string or null gives the fallback.
int intOf(const QJsonObject& o, const char* key, int fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? static_cast<int>(std::clamp(v.toDouble(), -1e9, 1e9)) : fallback;
}

} // namespace

// Leaves *out untouched on failure. error may be null, out may not.
bool FakeScenario::parse(const QByteArray& json, QJsonObject* out, QString* error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Valid JSON such as an array also ends here, with no parse error to report, hence the
    // separate text.
    if (!doc.isObject()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("not a JSON object");
        return false;
    }
    *out = doc.object();
    return true;
}

Platform FakeScenario::createPlatform(const QJsonObject& scenario) {
    Platform p;
    auto sources = std::make_shared<FakePowerSources>();
    auto registry = std::make_shared<FakeBatteryRegistry>();
    const QJsonValue batteryValue = scenario.value(QLatin1String("battery"));
    // A missing battery, null, and "present": false all lead to the branch without a battery; an
    // empty object is a battery with default values.
    if (batteryValue.isObject() && batteryValue.toObject().value(QLatin1String("present")).toBool(true)) {
        const QJsonObject b = batteryValue.toObject();
        const int level = std::clamp(intOf(b, "level", 57), 0, 100);
        const bool charging = b.value(QLatin1String("charging")).toBool(false);
        // Charging implies external power, so "charging": true overrides "onAC": false.
        const bool onAC = charging || b.value(QLatin1String("onAC")).toBool(false);
        const int minutes = intOf(b, "minutes", -1);
        const int fullMAh = std::max(intOf(b, "fullMAh", 5000), 1);
        const int voltage = intOf(b, "voltageMV", 11800);
        // Positive current flows into the battery and negative out of it; the default follows the
        // state, with 0 for plugged in but not charging.
        const int current = intOf(b, "amperageMA", charging ? 2000 : (onAC ? 0 : -1200));
        // Both descriptions of the battery are built from the same values so that they agree. Here
        // the level is a percentage of 100, and minutes fills only the time that fits the state;
        // the other stays at -1, as both do when plugged in without charging.
        QVariantMap description{
            {QStringLiteral("Type"), QStringLiteral("InternalBattery")},
            {QStringLiteral("Name"), QStringLiteral("InternalBattery-0")},
            {QStringLiteral("Current Capacity"), level},
            {QStringLiteral("Max Capacity"), 100},
            {QStringLiteral("Power Source State"),
             onAC ? QStringLiteral("AC Power") : QStringLiteral("Battery Power")},
            {QStringLiteral("Is Charging"), charging},
            {QStringLiteral("Time to Empty"), !charging && !onAC ? minutes : -1},
            {QStringLiteral("Time to Full Charge"), charging ? minutes : -1},
        };
        sources->setResult(QList<QVariantMap>{description});
        // The registry carries the charge in mAh as well: level 57 of 5000 mAh gives a raw
        // capacity of 2850.
        QVariantMap entry{
            {QStringLiteral("AppleRawCurrentCapacity"), qlonglong(std::llround(fullMAh * level / 100.0))},
            {QStringLiteral("AppleRawMaxCapacity"), qlonglong(fullMAh)},
            {QStringLiteral("DesignCapacity"), qlonglong(intOf(b, "designMAh", 5500))},
            {QStringLiteral("CurrentCapacity"), qlonglong(level)},
            {QStringLiteral("IsCharging"), qlonglong(charging ? 1 : 0)},
            {QStringLiteral("ExternalConnected"), qlonglong(onAC ? 1 : 0)},
            {QStringLiteral("FullyCharged"), qlonglong(onAC && !charging && level >= 100 ? 1 : 0)},
            {QStringLiteral("Voltage"), qlonglong(voltage)},
            {QStringLiteral("InstantAmperage"), qlonglong(current)},
            {QStringLiteral("Amperage"), qlonglong(current)},
        };
        // Without a positive count the key is left out, so a reader finds no cycle count instead
        // of zero.
        if (const int cycles = intOf(b, "cycles", 0); cycles > 0)
            entry.insert(QStringLiteral("CycleCount"), qlonglong(cycles));
        if (minutes > 0) entry.insert(QStringLiteral("TimeRemaining"), qlonglong(minutes));
        registry->setResult(entry);
    } else {
        sources->setResult(QList<QVariantMap>{});
        registry->setResult(std::nullopt);
    }
    p.powerSources = sources;
    p.registry = registry;
    p.energy =
        std::make_shared<ScenarioEnergyCounters>(scenario.value(QLatin1String("packageWatts")).toDouble(7.2));
    auto sysctl = std::make_shared<FakeSysctl>();
    sysctl->setValue("hw.logicalcpu", intOf(scenario, "logicalCpus", 8));
    sysctl->setValue("hw.perflevel0.logicalcpu", intOf(scenario, "performanceCpus", 4));
    sysctl->setValue("hw.perflevel1.logicalcpu", intOf(scenario, "efficiencyCpus", 4));
    sysctl->setLoad(1.0);
    p.sysctl = sysctl;
    // No results are set, so every command behaves like a tool that is not installed.
    p.tools = std::make_shared<FakeToolRunner>();
    p.processes =
        std::make_shared<ScenarioProcessTable>(scenario.value(QLatin1String("processes")).toArray());
    // No other desktop's battery item, no launcher that starts anything, a login item kept in memory.
    auto batteryItem = std::make_shared<FakeSystemBatteryItem>();
    batteryItem->setSupported(false);
    p.systemBatteryItem = batteryItem;
    p.settingsLauncher = std::make_shared<FakeSettingsLauncher>();
    p.loginItem = std::make_shared<FakeLoginItemService>();
    // A fake machine has Low Power Mode off, never sleeps on its own, shows no notifications, and its
    // tray (if any) says nothing of its colours.
    p.makeLowPowerMode = []() -> std::unique_ptr<LowPowerMode> {
        return std::make_unique<FakeLowPowerMode>();
    };
    p.makePowerEvents = []() -> std::unique_ptr<PowerEvents> { return std::make_unique<FakePowerEvents>(); };
    p.makeNotifier = []() -> std::unique_ptr<Notifier> { return std::make_unique<FakeNotifier>(); };
    p.makeColorScheme = []() -> std::unique_ptr<ColorSchemeSource> {
        return std::make_unique<ScenarioColorScheme>();
    };
    p.makeTrayColors = []() -> std::unique_ptr<TrayColorSource> {
        return std::make_unique<FakeTrayColors>();
    };
    // No location service unless the scenario names a point (granted on request) or "denied", so a
    // fake run asks the weather service for nothing it was not told to.
    const QJsonValue location = scenario.value(QLatin1String("location"));
    // The location is captured by value because the factory can run long after this function has
    // returned.
    p.makeLocationSource = [location]() -> std::unique_ptr<LocationSource> {
        if (location.toString() == QLatin1String("denied"))
            return std::make_unique<FakeLocationSource>(LocationStatus::denied);
        const QJsonObject point = location.toObject();
        const QJsonValue lat = point.value(QLatin1String("latitude"));
        const QJsonValue lon = point.value(QLatin1String("longitude"));
        // Both coordinates must be numbers. Half a point, or a string other than "denied", leaves
        // the source unavailable.
        if (!lat.isDouble() || !lon.isDouble()) return std::make_unique<FakeLocationSource>();
        auto source = std::make_unique<FakeLocationSource>(LocationStatus::notDetermined);
        source->setAutomaticAuthorization(LocationStatus::authorized);
        source->setAutomaticFix(std::pair{lat.toDouble(), lon.toDouble()});
        return source;
    };
    // The web services: a loopback origin the scenario names, else none.
    const QJsonObject web = scenario.value(QLatin1String("web")).toObject();
    const auto loopbackOrigin = [&web](const char* name) -> std::optional<QUrl> {
        const QJsonValue value = web.value(QLatin1String(name));
        // A service the scenario leaves out gets an empty URL without a message; only a value that
        // is present but refused is reported.
        if (value.isUndefined() || value.isNull()) return QUrl();
        const QUrl url(value.toString(), QUrl::StrictMode);
        // Address literals only: a name would have to be looked up.
        static const QRegularExpression loopbackHost(QStringLiteral("^(127(\\.[0-9]{1,3}){3}|::1)$"));
        const bool loopback =
            url.isValid() && loopbackHost.match(url.host()).hasMatch() &&
            (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
        if (!loopback) {
            std::fprintf(
                stderr,
                "TessalVorn: the scenario's web service %s is not on 127.0.0.1 or ::1; none is used\n", name);
            return QUrl();
        }
        return url;
    };
    p.web.update = loopbackOrigin("update");
    p.web.chat = loopbackOrigin("chat");
    p.web.forecast = loopbackOrigin("forecast");
    p.web.loopbackHttp = true;
    // Keys typed in a fake run stay in memory: the machine's keyring is never touched.
    p.makeSecretStore = []() -> std::unique_ptr<SecretStore> { return std::make_unique<FakeSecretStore>(); };
    return p;
}

// Writes *out only on success. Wrongly typed fields do not make it fail, since createPlatform()
// replaces them with defaults.
bool FakeScenario::fromFile(const QString& path, Platform* out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "TessalVorn: cannot read the fake-hardware scenario %s\n", qPrintable(path));
        return false;
    }
    QJsonObject scenario;
    QString error;
    if (!parse(f.readAll(), &scenario, &error)) {
        std::fprintf(stderr, "TessalVorn: the fake-hardware scenario %s is not valid JSON: %s\n",
                     qPrintable(path), qPrintable(error));
        return false;
    }
    *out = createPlatform(scenario);
    return true;
}

} // namespace tessal::platform
