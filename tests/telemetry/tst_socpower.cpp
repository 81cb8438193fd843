/*
 * Feeds made-up energy counters, clock times and system values to the power reader and compares
 * the watts it reports with hand-worked figures. Most tests go through Rig, which joins one reader
 * to its fakes: a first sample sets the base, the clock moves on, and a second sample turns the
 * counted energy into watts. Where the reader gives nothing, the package reading falls back to an
 * estimate from the load average, which has its own tables. The default locale, set once before
 * the tests, is shared; the fakes are built afresh for each table row.
 */
#include "FakeClock.h"
#include "telemetry/SocPower.h"

#include <QLocale>
#include <QTest>

#include <limits>
#include <map>
#include <memory>

using namespace tessal;
using Kind = IOReportPowerReader::ChannelKind;
using platform::EnergyChannel;

// Some test tables below have columns of this list type, and those pass through Qt's metatype
// system. The macro has to stay at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// Counters that grow by a fixed step per channel on every sample.
class FakeCounters final : public platform::EnergyCounters {
public:
    // Left empty, this makes allChannels() report that the channels cannot be read, which differs
    // from an empty list. The positions in this list are the indices that subscribe() receives.
    std::optional<QList<EnergyChannel>> catalogue;
    bool subscribeSucceeds = true;
    // Recorded before the result is decided, so a refused subscription shows up here too.
    QList<int> subscribed;
    QList<qint64> step; // per subscribed channel
    bool sampleFails = false;
    bool deltaFails = false;
    // Takes the place of the computed differences, so a test can hand over extreme values or a
    // list of the wrong length. deltaFails is checked first and wins over it.
    std::optional<QList<qint64>> deltaOverride;
    // Counts successful samples only, because sample() returns before the increment when
    // sampleFails is set.
    int samples = 0;

    std::optional<QList<EnergyChannel>> allChannels() override { return catalogue; }
    bool subscribe(const QList<int>& indices) override {
        subscribed = indices;
        // Restarts the counters at zero, one for each index, so the first sample already holds one
        // step.
        m_values = QList<quint64>(indices.size(), 0);
        return subscribeSucceeds;
    }
    std::optional<platform::EnergySample> sample() override {
        if (sampleFails) return std::nullopt;
        ++samples;
        // Stops at the shorter of the two lists. An empty step list is allowed and leaves all
        // counters at 0; tests that set deltaOverride rely on this.
        for (qsizetype i = 0; i < m_values.size() && i < step.size(); ++i)
            m_values[i] += static_cast<quint64>(step[i]);
        return platform::EnergySample{m_values};
    }
    std::optional<QList<qint64>> delta(const platform::EnergySample& prev,
                                       const platform::EnergySample& cur) override {
        if (deltaFails) return std::nullopt;
        if (deltaOverride) return deltaOverride;
        QList<qint64> d;
        for (qsizetype i = 0; i < cur.values.size() && i < prev.values.size(); ++i) {
            // The unsigned subtraction wraps and the cast brings the sign back: a counter that
            // went from 8 to 5 gives -3 and not a huge positive number.
            d << static_cast<qint64>(cur.values[i] - prev.values[i]);
        }
        return d;
    }

private:
    // Running totals in the order of the subscription, not of the catalogue.
    QList<quint64> m_values;
};

// Answers system value reads from what a test put in. A load that was not set fails to read, just
// like an unlisted name.
class FakeSysctl final : public platform::Sysctl {
public:
    std::map<QByteArray, qint32> ints; // a name not listed fails to read
    std::optional<platform::LoadAverage> load;
    std::optional<qint32> int32Value(const char* name) override {
        // The wrapping QByteArray makes the lookup compare the characters of the name; bare
        // pointers would compare addresses.
        const auto it = ints.find(QByteArray(name));
        if (it == ints.end()) return std::nullopt;
        return it->second;
    }
    std::optional<platform::LoadAverage> loadAverage() override { return load; }
};

platform::LoadAverage loadOf(double oneMinute, qint64 scale = 2048) {
    platform::LoadAverage l;
    // A load average is a fixed-point number: 4.0 at scale 2048 is stored as 8192. The scale must
    // not be negative, since converting a negative double to an unsigned type is undefined. The
    // two longer averages stay 0, so an estimate that used one of them would come out as idle.
    l.load = {static_cast<quint32>(oneMinute * static_cast<double>(scale)), 0, 0};
    l.scale = scale;
    return l;
}

EnergyChannel channel(const char* group, const char* name, const char* unit) {
    return {QLatin1String(group), QLatin1String(name), QLatin1String(unit)};
}

// The five domains, in millijoules.
QList<EnergyChannel> fiveDomains() {
    // All five are selected, so position here equals position in the step and delta lists of the
    // tests: cpu, gpu, ane, dram, other. Reordering them would shift the expected watts to other
    // domains.
    return {channel("Energy Model", "PCPU Energy", "mJ"), channel("Energy Model", "GPU Energy", "mJ"),
            channel("Energy Model", "ANE Energy", "mJ"), channel("Energy Model", "DRAM Energy", "mJ"),
            channel("Energy Model", "ISP Energy", "mJ")};
}

struct Rig {
    test::FakeClock clock;
    FakeCounters counters;
    FakeSysctl sysctl;
    // Declared last and therefore destroyed first, while the counters and the clock it was given
    // still exist.
    std::unique_ptr<IOReportPowerReader> reader;

    Rig(const QList<EnergyChannel>& catalogue, const QList<qint64>& step) {
        // The catalogue has to be in place before the reader is built, because tests query
        // isAvailable() without calling setup() themselves. The steps may still change later,
        // between two samples.
        counters.catalogue = catalogue;
        counters.step = step;
        reader = std::make_unique<IOReportPowerReader>(counters, clock);
    }
    // Primes the reader, waits, and takes the sample that gives watts.
    std::optional<SocPowerSample> sampleAfter(double seconds) {
        // The result is dropped on purpose: with no earlier sample there is nothing to subtract
        // from, so this call just sets the base.
        reader->sample();
        clock.advance(seconds);
        return reader->sample();
    }
};

} // namespace

class TestSocPower : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Arabic as used in Egypt has its own digits. A source text such as "RAPL (3 domains)"
    // formatted through the locale would no longer match the comparisons in packageWatts().
    void initTestCase() {
        // Source texts carry plain digits whatever the user's locale.
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    }

    void classification_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind"); // -1: not selected
        QTest::newRow("CPU Energy") << "CPU Energy" << int(Kind::cpu);
        QTest::newRow("ECPU Energy") << "ECPU Energy" << int(Kind::cpu);
        QTest::newRow("CPU Complex Energy 0") << "CPU Complex Energy 0" << int(Kind::cpu);
        QTest::newRow("GPU Energy") << "GPU Energy" << int(Kind::gpu);
        QTest::newRow("GPU Complex 1") << "GPU Complex 1" << int(Kind::gpu);
        // A digit straight after GPU drops the channel altogether; it is not moved to the other
        // domain either.
        QTest::newRow("GPU0 Energy") << "GPU0 Energy" << -1;
        QTest::newRow("ANE0") << "ANE0" << int(Kind::ane);
        QTest::newRow("Neural Engine") << "Neural Engine" << int(Kind::ane);
        QTest::newRow("DRAM0") << "DRAM0" << int(Kind::dram);
        // The memory wording outweighs the leading GPU, so this energy is booked as dram.
        QTest::newRow("GPU Memory") << "GPU Memory" << int(Kind::dram);
        QTest::newRow("ISP") << "ISP" << int(Kind::other);
        QTest::newRow("Display Energy") << "Display Energy" << int(Kind::other);
        QTest::newRow("Display alone") << "Display" << -1;
        QTest::newRow("case matters") << "cpu energy" << -1;
        // Both words match here, so the row pins the order of the checks: a swap would move the
        // energy from cpu to dram.
        QTest::newRow("CPU before DRAM") << "DRAM CPU Energy" << int(Kind::cpu);
        QTest::newRow("empty") << "" << -1;
    }
    void classification() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        const auto k = IOReportPowerReader::classifyChannel(name);
        // An empty result is turned into -1 so that a single int column can express both a kind
        // and no selection.
        QCOMPARE(k ? int(*k) : -1, kind);
    }

    void energyGroups_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("Energy Model") << "Energy Model" << true;
        // Accepted although the word Energy does not occur in it, so a plain search for that word
        // would not be enough.
        QTest::newRow("PMP") << "PMP" << true;
        QTest::newRow("SoC Energy") << "SoC Energy" << true;
        QTest::newRow("lower case") << "energy" << false;
        QTest::newRow("CPU Stats") << "CPU Stats" << false;
        QTest::newRow("empty") << "" << false;
    }
    void energyGroups() {
        QFETCH(QString, group);
        QFETCH(bool, candidate);
        QCOMPARE(IOReportPowerReader::isEnergyGroup(group), candidate);
    }

    void setupSelectsClassifiedEnergyChannels() {
        Rig rig({channel("Energy Model", "CPU Energy", "mJ"), channel("CPU Stats", "CPU Energy", "mJ"),
                 channel("Energy Model", "Fan", "mJ"), channel("PMP", "DRAM", " nJ\t"),
                 channel("SoC Energy", "GPU Energy", "")},
                {});
        QVERIFY(rig.reader->isAvailable());
        QVERIFY(!rig.reader->permanentlyDisabled());
        // Index 1 drops out because of its group and index 2 because of its name. The indices
        // point into the full catalogue, whereas samples and deltas are ordered by position in
        // this shorter list.
        QCOMPARE(rig.counters.subscribed, QList<int>({0, 3, 4}));
        using Meta = IOReportPowerReader::ChannelMeta;
        // Units come back trimmed, " nJ\t" as "nJ". A missing unit stays empty and does not
        // exclude the channel.
        QCOMPARE(rig.reader->channels(),
                 QList<Meta>({Meta{Kind::cpu, QStringLiteral("mJ")}, Meta{Kind::dram, QStringLiteral("nJ")},
                              Meta{Kind::gpu, QString()}}));
        // A second call must not append the same channels again, which would make six of them.
        rig.reader->setup(); // once only
        QCOMPARE(rig.reader->channels().size(), 3);
    }

    void setupFailuresLeaveTheReaderUnavailable_data() {
        QTest::addColumn<bool>("hasCatalogue");
        QTest::addColumn<bool>("classifiable");
        QTest::addColumn<bool>("subscribes");
        // Each row breaks exactly one stage: reading the catalogue, finding a usable channel, or
        // subscribing.
        QTest::newRow("no catalogue") << false << true << true;
        QTest::newRow("nothing classifiable") << true << false << true;
        QTest::newRow("subscription refused") << true << true << false;
    }
    void setupFailuresLeaveTheReaderUnavailable() {
        QFETCH(bool, hasCatalogue);
        QFETCH(bool, classifiable);
        QFETCH(bool, subscribes);
        test::FakeClock clock;
        FakeCounters counters;
        if (hasCatalogue) {
            counters.catalogue =
                classifiable ? fiveDomains() : QList<EnergyChannel>{channel("Energy Model", "Fan", "mJ")};
        }
        counters.subscribeSucceeds = subscribes;
        counters.step = {1000, 1000, 1000, 1000, 1000};
        IOReportPowerReader reader(counters, clock);
        QVERIFY(!reader.isAvailable());
        // Holds for the refused subscription too, where five channels had been classified by then.
        QVERIFY(reader.channels().isEmpty());
        reader.sample();
        clock.advance(1);
        QCOMPARE(reader.sample().has_value(), false);
        // An unavailable reader must not touch the counters, even when asked twice.
        QCOMPARE(counters.samples, 0);

        FakeSysctl sysctl;
        sysctl.load = loadOf(0);
        const PackageReading p = readPackageWattsDetailed(&reader, sysctl);
        QCOMPARE(p.source, QStringLiteral("load estimate"));
        // No core count is listed, so one core is assumed, and at load 0 only the idle part of 2.2
        // W is left.
        QCOMPARE(p.watts, 2.2);
    }

    void units_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("watts"); // 0: the channel does not count
        // 2500 mJ are 2.5 J, and over 0.5 s that makes 5 W.
        QTest::newRow("mJ") << "mJ" << qint64(2500) << 0.5 << 5.0;
        QTest::newRow("uJ") << "uJ" << qint64(5'000'000) << 1.0 << 5.0;
        QTest::newRow("nJ") << "nJ" << qint64(5'000'000'000) << 1.0 << 5.0;
        QTest::newRow("J") << "J" << qint64(5) << 1.0 << 5.0;
        // Without a known unit the size of the delta decides: 800 is left out, while 8000 is taken
        // as millijoules and gives 8 W over one second.
        QTest::newRow("unknown unit, 800") << "" << qint64(800) << 1.0 << 0.0;
        QTest::newRow("unknown unit, 8000: millijoules") << "" << qint64(8000) << 1.0 << 8.0;
        QTest::newRow("unknown unit, -8000") << "bogus" << qint64(-8000) << 1.0 << 0.0;
        // 300000 mJ in 0.5 s are 600 W. Such a channel is dropped and not capped, while 499 W
        // still passes.
        QTest::newRow("600 W is ignored") << "mJ" << qint64(300000) << 0.5 << 0.0;
        QTest::newRow("499 W counts") << "J" << qint64(499) << 1.0 << 499.0;
        QTest::newRow("nothing used") << "mJ" << qint64(0) << 1.0 << 0.0;
        QTest::newRow("counter went back") << "mJ" << qint64(-2500) << 1.0 << 0.0;
        QTest::newRow("huge delta") << "mJ" << std::numeric_limits<qint64>::max() << 1.0 << 0.0;
        // This value has no positive counterpart in 64 bits, so taking its absolute value while
        // guessing the unit would overflow.
        QTest::newRow("most negative delta") << "" << std::numeric_limits<qint64>::min() << 1.0 << 0.0;
    }
    void units() {
        QFETCH(QString, unit);
        QFETCH(qint64, delta);
        QFETCH(double, seconds);
        QFETCH(double, watts);
        Rig rig({{QStringLiteral("Energy Model"), QStringLiteral("CPU Energy"), unit}}, {});
        rig.counters.deltaOverride = QList<qint64>{delta};
        const std::optional<SocPowerSample> s = rig.sampleAfter(seconds);
        // The only channel does not count, so no domain has data and the reader returns no sample
        // at all instead of one with 0 W.
        if (watts == 0) {
            QVERIFY(!s);
        } else {
            QVERIFY(s);
            QCOMPARE(s->cpuWatts, watts);
        }
    }

    void gaps_data() {
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("watts");
        QTest::newRow("0.1 s") << 0.1 << false;
        // Both limits are inclusive: 0.2 s and 15 s still give watts, 0.1 s and 15.5 s do not.
        QTest::newRow("0.2 s") << 0.2 << true;
        QTest::newRow("15 s") << 15.0 << true;
        QTest::newRow("15.5 s") << 15.5 << false;
        QTest::newRow("after sleep") << 3600.0 << false;
    }
    void gaps() {
        QFETCH(double, gap);
        QFETCH(bool, watts);
        Rig rig(fiveDomains(), {1000, 0, 0, 0, 0});
        const std::optional<SocPowerSample> s = rig.sampleAfter(gap);
        QCOMPARE(s.has_value(), watts);
        // 1000 mJ are 1 J, so a gap of 0.2 s gives 5 W.
        if (watts) QCOMPARE(s->cpuWatts, 1.0 / gap);
    }

    void firstSampleOnlyPrimes() {
        Rig rig(fiveDomains(), {1000, 0, 0, 0, 0});
        QVERIFY(!rig.reader->sample());
        // The counters were read although no watts came back; that reading is the base for the
        // next call.
        QCOMPARE(rig.counters.samples, 1);
        QVERIFY(rig.reader->isAvailable());
    }

    void aLongGapRePrimes() {
        Rig rig(fiveDomains(), {6000, 0, 0, 0, 0});
        QVERIFY(!rig.sampleAfter(20)); // 20 s: none, but this sample becomes the base
        // Had the base stayed at the first sample, the gap would now be 26 s, again too long, and
        // the reader would not recover.
        rig.clock.advance(6);
        const std::optional<SocPowerSample> s = rig.reader->sample();
        QVERIFY(s);
        QCOMPARE(s->cpuWatts, 1.0); // 6000 mJ over the last 6 s
    }

    void gapsAreMeasuredOnTheMonotonicClock() {
        Rig rig(fiveDomains(), {2000, 0, 0, 0, 0});
        rig.reader->sample();
        // Measured on the wall clock, the gap would be nearly an hour in the negative. The
        // monotonic gap is 2 s, so 2000 mJ give 1 W.
        rig.clock.setWall(rig.clock.wall() - 3600); // the user sets the clock back an hour
        rig.clock.advance(2);
        const std::optional<SocPowerSample> s = rig.reader->sample();
        QVERIFY(s);
        QCOMPARE(s->cpuWatts, 1.0);
    }

    // The counters keep counting while the machine sleeps (about 20 mW in suspend). A sample that
    // spans a sleep divides by the whole gap, asleep or not: a night's energy over the seconds
    // awake would read as a spike of about 100 W.
    void aSampleSpanningASuspendIsDiscarded_data() {
        QTest::addColumn<double>("asleep");
        QTest::addColumn<qint64>("energyMJ"); // counted between the two samples
        QTest::addColumn<double>("watts");    // -1: none
        QTest::newRow("awake 6 s") << 0.0 << qint64(36'000) << 6.0;
        // 36 J awake plus 4 s at 20 mW, which is 0.08 J, make 36.08 J. Divided by the whole 10 s
        // that is 3.608 W.
        QTest::newRow("asleep 4 s of 10") << 4.0 << qint64(36'080) << 3.608;
        // Eight hours at 20 mW add 576 J. The 612 J over the 6 s awake would read as 102 W, but
        // the gap of 28806 s is far beyond the limit, so nothing is reported.
        QTest::newRow("asleep overnight") << 8 * 3600.0 << qint64(36'000 + 576'000) << -1.0;
    }
    void aSampleSpanningASuspendIsDiscarded() {
        QFETCH(double, asleep);
        QFETCH(qint64, energyMJ);
        QFETCH(double, watts);
        Rig rig(fiveDomains(), {energyMJ, 0, 0, 0, 0});
        rig.reader->sample();
        rig.clock.advance(6);
        // The time asleep comes on top of the 6 s awake. A clock that stood still during sleep
        // would turn the second row into about 6.01 W instead of 3.608 W.
        rig.clock.suspend(asleep);
        const std::optional<SocPowerSample> s = rig.reader->sample();
        if (watts < 0) {
            QVERIFY2(!s, qPrintable(QStringLiteral("%1 W").arg(s ? s->cpuWatts : 0)));
            // The sample after wake re-primes: the next one gives the awake draw again.
            rig.counters.step = {30'000, 0, 0, 0, 0};
            rig.clock.advance(6);
            const std::optional<SocPowerSample> next = rig.reader->sample();
            QVERIFY(next);
            // 30 J over 6 s. This works only if the discarded sample replaced the base from before
            // the sleep.
            QCOMPARE(next->cpuWatts, 5.0);
        } else {
            QVERIFY(s);
            QVERIFY2(qAbs(s->cpuWatts - watts) < 1e-9, qPrintable(QString::number(s->cpuWatts)));
        }
    }

    void aFailedSampleDisablesForGood() {
        Rig rig(fiveDomains(), {1000, 0, 0, 0, 0});
        rig.sysctl.load = loadOf(0);
        rig.reader->sample();
        rig.counters.sampleFails = true;
        rig.clock.advance(1);
        QVERIFY(!rig.reader->sample());
        QVERIFY(rig.reader->permanentlyDisabled());
        QVERIFY(!rig.reader->isAvailable());

        rig.counters.sampleFails = false; // it would work again, but is never asked
        rig.clock.advance(1);
        QVERIFY(!rig.reader->sample());
        QCOMPARE(readPackageWattsDetailed(rig.reader.get(), rig.sysctl).source,
                 QStringLiteral("load estimate"));
        // Just the priming call got through. The fake does not count the failed one, and a later
        // call after the failure would have raised the number.
        QCOMPARE(rig.counters.samples, 1);
    }

    void aFailedDeltaYieldsNoneOnce() {
        Rig rig(fiveDomains(), {1000, 0, 0, 0, 0});
        rig.counters.deltaFails = true;
        QVERIFY(!rig.sampleAfter(1));
        // Unlike a failed sample, a failed delta does not disable the reader.
        QVERIFY(rig.reader->isAvailable());
        rig.counters.deltaFails = false;
        rig.clock.advance(1);
        // The base may be 1 s or 2 s old here; both are valid gaps, so the test leaves open which
        // sample is used.
        QVERIFY(rig.reader->sample());
    }

    void deltaChannelsBeyondTheSelectionAreIgnored_data() {
        QTest::addColumn<QList<qint64>>("delta");
        QTest::addColumn<double>("package");
        // The missing entries count as nothing: 1 W cpu plus 2 W gpu.
        QTest::newRow("shorter") << QList<qint64>{1000, 2000} << 3.0;
        // The fifth entry belongs to other, which the package sum leaves out, and the two after it
        // have no channel.
        QTest::newRow("longer") << QList<qint64>{1000, 2000, 0, 0, 500, 9000, 9000} << 3.0;
        QTest::newRow("empty") << QList<qint64>{} << 0.0;
    }
    void deltaChannelsBeyondTheSelectionAreIgnored() {
        QFETCH(QList<qint64>, delta);
        QFETCH(double, package);
        Rig rig(fiveDomains(), {});
        rig.counters.deltaOverride = delta;
        const std::optional<SocPowerSample> s = rig.sampleAfter(1);
        // No sample and a sample of 0 W are treated alike, so the empty row does not settle which
        // one is returned.
        QCOMPARE(s ? s->packageWatts() : 0.0, package);
    }

    void sampleFields() {
        SocPowerSample s;
        QVERIFY(!s.hasData());
        s.otherWatts = 2;
        QVERIFY(s.hasData());
        // The other domain makes hasData() true but is not part of the package sum, so a sample
        // can hold data and still sum to 0 W.
        QCOMPARE(s.packageWatts(), 0.0);
        s.cpuWatts = 0.02; // not above the threshold
        s.dramWatts = 0.021;
        // Only dram passes the threshold of 0.02 W. The 2 W in other do not count as a domain.
        QCOMPARE(s.domainCount(), 1);
    }

    void packageWatts_data() {
        QTest::addColumn<QList<qint64>>("millijoulesPerSecond"); // cpu, gpu, ane, dram, other
        QTest::addColumn<double>("watts");
        QTest::addColumn<QString>("source");
        QTest::newRow("three domains") << QList<qint64>{3100, 500, 0, 300, 0} << 3.9 << "RAPL (3 domains)";
        // The 0.9 W of other appear neither in the 4.0 W nor in the number of domains.
        QTest::newRow("four domains") << QList<qint64>{3100, 500, 100, 300, 900} << 4.0 << "RAPL (4 domains)";
        QTest::newRow("cpu alone") << QList<qint64>{3100, 0, 0, 0, 0} << 3.1 << "RAPL";
        // Too little to be believed, so the estimate takes over, whereas 0.07 W is accepted and
        // raised to 0.1 W.
        QTest::newRow("0.04 W: estimate") << QList<qint64>{40, 0, 0, 0, 0} << 0.0 << "load estimate";
        QTest::newRow("0.07 W: at least 0.1") << QList<qint64>{70, 0, 0, 0, 0} << 0.1 << "RAPL";
        // Each domain has 0.03 W, above the 0.02 W needed to be counted. The sum of 0.06 W is then
        // raised to 0.1 W.
        QTest::newRow("two small domains") << QList<qint64>{30, 30, 0, 0, 0} << 0.1 << "RAPL (2 domains)";
        QTest::newRow("150 W: at most 120") << QList<qint64>{150000, 0, 0, 0, 0} << 120.0 << "RAPL";
        QTest::newRow("other alone: estimate") << QList<qint64>{0, 0, 0, 0, 2000} << 0.0 << "load estimate";
    }
    void packageWatts() {
        QFETCH(QList<qint64>, millijoulesPerSecond);
        QFETCH(double, watts);
        QFETCH(QString, source);
        Rig rig(fiveDomains(), millijoulesPerSecond); // no load average: the estimate is 0 W
        // The first call finds no earlier sample and falls back to the estimate, but it also
        // primes the reader for the second call.
        QCOMPARE(readPackageWattsDetailed(rig.reader.get(), rig.sysctl).source,
                 QStringLiteral("load estimate"));
        // With exactly one second between the samples, the millijoules per step equal milliwatts.
        rig.clock.advance(1);
        const PackageReading p = readPackageWattsDetailed(rig.reader.get(), rig.sysctl);
        QCOMPARE(p.source, source);
        QCOMPARE(p.watts, watts);
    }

    void loadAverageEstimate_data() {
        QTest::addColumn<double>("load");
        QTest::addColumn<qint64>("scale");
        QTest::addColumn<QVariant>("cores"); // invalid: the read fails
        QTest::addColumn<double>("watts");
        // Half the cores are busy: 2.2 + 18 * 4 / 8 = 11.2 W.
        QTest::newRow("4 on 8") << 4.0 << qint64(2048) << QVariant(8) << 11.2;
        QTest::newRow("4 on 12") << 4.0 << qint64(2048) << QVariant(12) << 3.5 + 28.0 * 4.0 / 12.0;
        // The ratio is capped at 1, which gives 2.2 + 18 W. Uncapped, 20 / 8 would give 47.2 W.
        QTest::newRow("20 on 8") << 20.0 << qint64(2048) << QVariant(8) << 20.2;
        // Ten cores already use the larger idle value of 3.5 W, while eight use 2.2 W.
        QTest::newRow("idle on 10") << 0.0 << qint64(2048) << QVariant(10) << 3.5;
        QTest::newRow("cores unreadable: 1") << 0.5 << qint64(2048) << QVariant() << 11.2;
        // The count is raised to 1: 2.2 + 18 * 0.25 = 6.7 W.
        QTest::newRow("0 cores: no division by 0") << 0.25 << qint64(2048) << QVariant(0) << 6.7;
        QTest::newRow("negative cores") << 0.25 << qint64(2048) << QVariant(-4) << 6.7;
        QTest::newRow("scale 0") << 4.0 << qint64(0) << QVariant(8) << 0.0;
        QTest::newRow("negative scale") << 4.0 << qint64(-2048) << QVariant(8) << 0.0;
    }
    void loadAverageEstimate() {
        QFETCH(double, load);
        QFETCH(qint64, scale);
        QFETCH(QVariant, cores);
        QFETCH(double, watts);
        FakeSysctl sysctl;
        // Scales of 0 and below bypass loadOf(): it would store a load of 0 for scale 0 and
        // convert a negative number to unsigned for -2048. The raw 8192 makes sure that the scale
        // alone leads to 0 W.
        sysctl.load = scale > 0 ? loadOf(load, scale) : platform::LoadAverage{{8192, 0, 0}, scale};
        if (cores.isValid()) sysctl.ints["hw.logicalcpu"] = cores.toInt();
        const PackageReading p = readPackageWattsDetailed(nullptr, sysctl);
        QCOMPARE(p.source, QStringLiteral("load estimate"));
        QCOMPARE(p.watts, watts);
    }

    void noLoadAverage() {
        FakeSysctl sysctl;
        sysctl.ints["hw.logicalcpu"] = 8;
        const PackageReading p = readPackageWattsDetailed(nullptr, sysctl);
        // A load that cannot be read gives 0 W, not the idle value that a load of 0 would give.
        QCOMPARE(p.watts, 0.0);
        QCOMPARE(p.source, QStringLiteral("load estimate"));
    }

    void coreShares_data() {
        QTest::addColumn<QVariant>("performance");
        QTest::addColumn<QVariant>("efficiency");
        QTest::addColumn<QVariant>("logical");
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("e");
        // An invalid QVariant leaves the name out of the fake, so that the read fails instead of
        // returning 0.
        const QVariant fails;
        const int maxInt = std::numeric_limits<qint32>::max();
        QTest::newRow("8 P and 4 E") << QVariant(8) << QVariant(4) << QVariant(12) << 8.0 / 12 << 4.0 / 12;
        // With nothing to go by, the shares are split evenly, so they still add up to 1.
        QTest::newRow("nothing readable") << fails << fails << fails << 0.5 << 0.5;
        QTest::newRow("no core kinds, 8 CPUs: all of one kind")
            << fails << fails << QVariant(8) << 1.0 << 0.0;
        // Kinds that read 0 are handled like missing ones: the logical count shows that there are
        // CPUs, and all of them go to the performance share.
        QTest::newRow("kinds read 0, 4 CPUs") << QVariant(0) << QVariant(0) << QVariant(4) << 1.0 << 0.0;
        QTest::newRow("no core kinds, 0 CPUs") << fails << fails << QVariant(0) << 0.5 << 0.5;
        QTest::newRow("efficiency unreadable") << QVariant(8) << fails << QVariant(8) << 1.0 << 0.0;
        QTest::newRow("performance unreadable") << fails << QVariant(4) << fails << 0.0 << 1.0;
        // A negative count is taken as 0, so the efficiency cores get the whole share.
        QTest::newRow("negative count") << QVariant(-3) << QVariant(4) << fails << 0.0 << 1.0;
        // Added as 32-bit integers the two counts would overflow, so the sum needs a wider type.
        QTest::newRow("no overflow") << QVariant(maxInt) << QVariant(maxInt) << fails << 0.5 << 0.5;
    }
    void coreShares() {
        QFETCH(QVariant, performance);
        QFETCH(QVariant, efficiency);
        QFETCH(QVariant, logical);
        QFETCH(double, p);
        QFETCH(double, e);
        FakeSysctl sysctl;
        if (performance.isValid()) sysctl.ints["hw.perflevel0.logicalcpu"] = performance.toInt();
        if (efficiency.isValid()) sysctl.ints["hw.perflevel1.logicalcpu"] = efficiency.toInt();
        if (logical.isValid()) sysctl.ints["hw.logicalcpu"] = logical.toInt();
        const CoreShares s = readCoreShares(sysctl);
        QCOMPARE(s.p, p);
        QCOMPARE(s.e, e);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after the
// class.
QTEST_GUILESS_MAIN(TestSocPower)
#include "tst_socpower.moc"
