#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tessal {

class Clock;
class Executor;
class PowerStore;
class Timer;

namespace platform {
class ProcessTable;
class Sysctl;
} // namespace platform

// One process of the energy top list.
struct ProcEnergy {
    qint32 id = 0; // the pid
    QString name;
    QString path; // empty unless the pass ran in fast mode
    double energyScore = 0;
    double cpuPercent = 0; // busy cores × 100
    double powerShare = 0; // share of the power draw
    double estimatedWatts = 0;
    QList<double> samples; // smoothed watts, oldest first, at most 30

    bool operator==(const ProcEnergy&) const = default;
};

// Estimates which processes draw the power. Every pass reads each of the user's processes' CPU
// time, turns the growth since the previous pass into busy cores, splits the current power draw
// over the busy processes in proportion, smooths each process's watts and publishes the top of
// the list: 5 entries, 8 in fast mode (while the menu panel is open).
//
// Lives on the main thread; the passes run one at a time on the "tessalvorn.proc" queue and keep
// their per-process state there. That state is keyed by pid and start time, so a process that
// gets the pid of an earlier one starts afresh.
class ProcessEnergyStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tessal::ProcEnergy> top READ top NOTIFY topChanged)

public:
    // The working record of one pass.
    struct Row {
        qint32 pid = 0;
        QString name;
        QString path;
        double cores = 0;
        double cpuPct = 0;
    };

    using RecordTopProcess = std::function<void(QString name, double score, double cpu)>;

    struct Deps {
        std::shared_ptr<platform::ProcessTable> table; // required; read on the work queue only
        std::shared_ptr<platform::Sysctl> sysctl;      // "hw.logicalcpu", read once; none counts as 1
        Clock* clock = nullptr;                        // required
        std::shared_ptr<Executor> workQueue;           // "tessalvorn.proc" when none
        std::shared_ptr<Executor> mainQueue;           // hops back to the main thread
        // The power draw to split, in watts, asked on the main thread when a pass starts.
        // None: 0 W, so no process gets an estimate.
        std::function<double()> powerBasis;
        // Gets the top entry at most every 25 s, on the main thread. None: no hand-off.
        RecordTopProcess recordTopProcess;
    };

    static constexpr int kHistoryCap = 30;
    // The most pids one pass visits. Linux lists every process (pid_max may reach 4 million); a
    // desktop runs a few hundred, so the cap only bounds the work on a runaway machine.
    static constexpr int kMaxPidsPerPass = 65536;
    static constexpr int kTopIdle = 5;
    static constexpr int kTopFast = 8;

    explicit ProcessEnergyStore(Deps deps, QObject* parent = nullptr);
    ~ProcessEnergyStore() override;

    // Restarts the timer (5 s fast, else 20 s) and runs a first pass 3 s later.
    void start();
    // On: 5 s timer and a pass 0.35 s later. Off: 20 s timer. Nothing when unchanged.
    void setFastMode(bool on);
    // While a view shows the full app list the list holds 8 entries, as in fast mode; the passes
    // keep their timing. Takes effect from the next pass.
    void setLongList(bool on) { m_longList = on; }
    bool longList() const { return m_longList; }
    // A repeating pass every interval seconds, tolerance min(0.3 × interval, 2) s.
    void restartTimer(double interval);

    QList<ProcEnergy> top() const { return m_top; }
    bool fastMode() const { return m_fastMode; }
    bool sampleInFlight() const { return m_sampleInFlight; }
    // The running timer's interval and tolerance, 0 without one.
    double timerInterval() const;
    double timerTolerance() const;
    // The cap on one process's busy cores.
    double logicalCpus() const { return m_ncpu; }

    // The watts to split: the battery's discharge watts when running on a battery that reports more
    // than 0.2 W, else the package watts, else 0. Values that are not finite count as absent.
    static double powerBasis(bool batteryPresent, bool onAC, bool charging, double chargeWatts,
                             double packageWatts);
    static double powerBasis(const PowerStore& power);

Q_SIGNALS:
    void topChanged();

private:
    struct PassState;

    void sample();
    void publish(const QList<ProcEnergy>& list);

    Deps m_deps;
    std::shared_ptr<PassState> m_pass; // touched by the passes on the work queue only

    // Main thread.
    QList<ProcEnergy> m_top;
    std::unique_ptr<Timer> m_timer;
    bool m_fastMode = false;
    bool m_longList = false;
    bool m_sampleInFlight = false;
    std::optional<double> m_lastTopLog; // monotonic; absent means never
    double m_ncpu = 1;
};

} // namespace tessal

Q_DECLARE_METATYPE(tessal::ProcEnergy)
