/*
 * Checks how CPU and DRAM energy counters are found and read in a powercap folder. The tests lay
 * out zone folders in a temporary directory, point a RaplEnergyCounters at it and go through its
 * steps: allChannels lists the counters, subscribe picks some by their index in that list, sample
 * reads them, and delta subtracts two samples. Without a subscription, sample and delta give
 * nothing. Much of the rest is about bad input: unreadable files, text that is not a plain number,
 * and counters that wrap.
 */
#include "platform/linux/RaplEnergyCounters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace tessal::platform;

namespace {

constexpr quint64 kHaswellRange = 262143999938ULL; // max_energy_range_uj of the Haswell fixture

// A small powercap class folder in a temporary directory.
class PowercapTree {
public:
    // QVERIFY returns from the function it stands in, which is why the helpers here return void. A
    // failure is recorded, but the return ends only the helper and not the test that called it.
    PowercapTree() { QVERIFY(m_dir.isValid()); }
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Makes missing parent folders and replaces earlier content, so calling it again on the same
    // energy_uj moves a counter on between two samples.
    void write(const QString& relative, const QByteArray& content) const {
        const QString file = path(relative);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), content.size());
    }
    // A zone folder with its name, counter and (optionally) range.
    void zone(const QString& relative, const QByteArray& name, const QByteArray& energy,
              const QByteArray& range = QByteArray::number(kHaswellRange)) const {
        // The name gets its newline here, while the energy text is written exactly as given, so
        // that tests can pass malformed figures.
        write(relative + QStringLiteral("/name"), name + '\n');
        write(relative + QStringLiteral("/energy_uj"), energy);
        // Null and empty differ: a null range leaves the file out, an empty one would create an
        // empty file.
        if (!range.isNull()) write(relative + QStringLiteral("/max_energy_range_uj"), range);
    }
    // The link name is relative to the tree, but the target is used as it stands, so callers pass
    // a full path made with path().
    void link(const QString& target, const QString& linkName) const {
        QVERIFY(QDir().mkpath(QFileInfo(path(linkName)).absolutePath()));
        QVERIFY(QFile::link(target, path(linkName)));
    }

private:
    // Deletes the whole tree when the helper goes out of scope, so the next row starts with an
    // empty folder.
    QTemporaryDir m_dir;
};

// A missing catalogue gives an empty list, which makes a name comparison fail cleanly. It also
// hides the difference between nullopt and no entries, so tests that care check allChannels()
// itself.
QStringList names(const std::optional<QList<EnergyChannel>>& channels) {
    QStringList out;
    if (channels) {
        for (const EnergyChannel& c : *channels)
            out << c.name;
    }
    return out;
}

// A zone's energy_uj made unreadable in a way chosen by kind; false when the kind cannot be had here.
bool makeUnreadable(const PowercapTree& tree, const QString& zone, const QString& kind) {
    const QString file = tree.path(zone + QStringLiteral("/energy_uj"));
    if (kind == QLatin1String("mode 000")) {
        // Takes all permissions away and then tries to open the file, because a privileged user
        // can still read it. The result says whether the mode had any effect.
        QFile::setPermissions(file, QFileDevice::Permissions());
        QFile probe(file);
        return !probe.open(QIODevice::ReadOnly); // root reads it anyway
    }
    // The old file has to go first, as a directory or link cannot be created under a name in use.
    QFile::remove(file);
    if (kind == QLatin1String("directory")) return QDir().mkpath(file);
    if (kind == QLatin1String("dangling symlink"))
        return QFile::link(tree.path(QStringLiteral("nowhere")), file);
    // Reached for "missing", where removing the file was all there was to do.
    return QFile::exists(file) == false; // "missing"
}

} // namespace

// The class has no fields. Trees and counters are local to a test, so tests and rows can run in
// any order.
class TestRapl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The kernel's class folder links every zone flat ("intel-rapl:0", "intel-rapl:0:2") to the device
    // folder, and links that folder itself as intel-rapl/, where the same zones appear nested. Any of
    // these layouts must give each zone once. core/uncore sit inside the package figure, psys covers
    // the platform, and intel-rapl-mmio repeats the package: none of them is listed.
    void catalogueTakesPackagesAndDramOnce_data() {
        // Only the layout varies. The expected channels and values are the same for all of them
        // and stand in the test body.
        QTest::addColumn<QString>("layout");
        QTest::newRow("kernel: flat links and linked nested tree") << QStringLiteral("kernel");
        QTest::newRow("flat links only") << QStringLiteral("flat links");
        QTest::newRow("nested folders only") << QStringLiteral("nested");
        QTest::newRow("flat folders only") << QStringLiteral("flat");
    }
    void catalogueTakesPackagesAndDramOnce() {
        QFETCH(QString, layout);
        PowercapTree tree;
        // Zones and names are paired by position, so both lists must change together. Zone i gets
        // the energy 1000 + i, which later shows which folder a value was read from.
        const QStringList zones = {QStringLiteral("intel-rapl:0"),   QStringLiteral("intel-rapl:0:0"),
                                   QStringLiteral("intel-rapl:0:1"), QStringLiteral("intel-rapl:0:2"),
                                   QStringLiteral("intel-rapl:1"),   QStringLiteral("intel-rapl:2"),
                                   QStringLiteral("intel-rapl:2:0"), QStringLiteral("intel-rapl:10")};
        const QList<QByteArray> zoneNames = {"package-0", "core",      "uncore", "dram",
                                             "psys",      "package-1", "dram",   "package-2"};
        // In these two layouts the real folders lie outside the class folder and are reached
        // through links.
        const bool devices = layout == QLatin1String("kernel") || layout == QLatin1String("flat links");
        for (int i = 0; i < zones.size(); ++i) {
            const QString& zone = zones[i];
            // "intel-rapl:0:2" has three parts and becomes intel-rapl/intel-rapl:0/intel-rapl:0:2;
            // "intel-rapl:1" has two and goes directly under intel-rapl.
            const QStringList parts = zone.split(QLatin1Char(':'));
            const QString nested = parts.size() == 3
                                       ? QStringLiteral("intel-rapl/intel-rapl:%1/%2").arg(parts[1], zone)
                                       : QStringLiteral("intel-rapl/") + zone;
            const QByteArray energy = QByteArray::number(1000 + i);
            if (layout == QLatin1String("flat")) {
                tree.zone(QStringLiteral("class/") + zone, zoneNames[i], energy);
            } else if (layout == QLatin1String("nested")) {
                tree.zone(QStringLiteral("class/") + nested, zoneNames[i], energy);
            } else {
                // The real folder must exist under devices before the flat link in class can lead
                // to it.
                tree.zone(QStringLiteral("devices/") + nested, zoneNames[i], energy);
                tree.link(tree.path(QStringLiteral("devices/") + nested), QStringLiteral("class/") + zone);
            }
        }
        // Now a zone can be reached twice, by its flat link and through the linked tree. Listing
        // both would count its energy double.
        if (layout == QLatin1String("kernel"))
            tree.link(tree.path(QStringLiteral("devices/intel-rapl")), QStringLiteral("class/intel-rapl"));
        // A second package-0 with the figure 5000, present in all layouts. If it were listed, the
        // channel names and the sample below would show it.
        const QString mmio = devices ? QStringLiteral("devices/intel-rapl-mmio/intel-rapl-mmio:0")
                                     : QStringLiteral("class/intel-rapl-mmio/intel-rapl-mmio:0");
        tree.zone(mmio, "package-0", "5000");
        tree.link(tree.path(mmio), QStringLiteral("class/intel-rapl-mmio:0"));

        RaplEnergyCounters counters(tree.path(QStringLiteral("class")));
        const auto channels = counters.allChannels();
        QVERIFY(channels);
        // The number in a channel name comes from the zone id, not from the name file:
        // intel-rapl:2 is called "package-1" but appears as Package 2. Ids are ordered as numbers,
        // since as text 10 would come before 2.
        QCOMPARE(names(channels),
                 QStringList({QStringLiteral("Package 0 CPU Energy"), QStringLiteral("Package 0 DRAM Energy"),
                              QStringLiteral("Package 2 CPU Energy"), QStringLiteral("Package 2 DRAM Energy"),
                              QStringLiteral("Package 10 CPU Energy")}));
        for (const EnergyChannel& c : *channels) {
            QCOMPARE(c.group, QStringLiteral("Energy Model"));
            QCOMPARE(c.unit, QStringLiteral("uJ"));
        }
        // The numbers are positions in the list that allChannels gave.
        QVERIFY(counters.subscribe({0, 1, 2, 3, 4}));
        const auto sample = counters.sample();
        QVERIFY(sample);
        // 1001, 1002 and 1004 are absent: they belong to core, uncore and psys.
        QCOMPARE(sample->values, QList<quint64>({1000, 1003, 1005, 1006, 1007}));
    }

    // Each row makes a tree with a single zone that must not be listed, so nothing else can cover
    // up a wrong match.
    void zonesThatAreNotCountersGiveNoChannels_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("mmio duplicate only")
            << QStringLiteral("intel-rapl-mmio:0") << QByteArray("package-0");
        QTest::newRow("psys only") << QStringLiteral("intel-rapl:1") << QByteArray("psys");
        QTest::newRow("core subzone only") << QStringLiteral("intel-rapl:0:0") << QByteArray("core");
        // The name alone is not enough: dram counts only as a subzone with two numbers in its id,
        // and here it has one.
        QTest::newRow("dram named at top level") << QStringLiteral("intel-rapl:0") << QByteArray("dram");
        QTest::newRow("bad zone id") << QStringLiteral("intel-rapl:x") << QByteArray("package-0");
        // Three numbers are one level too many, even though the name is right.
        QTest::newRow("zone id too deep") << QStringLiteral("intel-rapl:0:0:0") << QByteArray("dram");
    }
    void zonesThatAreNotCountersGiveNoChannels() {
        QFETCH(QString, zone);
        QFETCH(QByteArray, name);
        PowercapTree tree;
        tree.zone(zone, name, "123456");
        RaplEnergyCounters counters(tree.root());
        // No usable zone means nullopt and not an empty list. Subscribing to index 0 must then
        // fail as well, which leaves sample with nothing to read.
        QVERIFY(!counters.allChannels());
        QVERIFY(!counters.subscribe({0}));
        QVERIFY(!counters.sample());
    }

    // A machine without powercap is an ordinary case and gives the same answer as a folder without
    // usable zones.
    void noPowercapFolderGivesNoChannels() {
        RaplEnergyCounters counters(QStringLiteral("/nonexistent/powercap"));
        QVERIFY(!counters.allChannels());
    }

    // The tree as the Haswell user's listing shows it: nested paths only, the package zone's own
    // files cut off, the dram zone complete.
    void haswellListingGivesItsDramCounter() {
        QFile listing(QStringLiteral(TESSAL_REAL_WORLD_FIXTURES
                                     "/powercap/haswell-i7-4770s-dram-subtree-grep-listing.txt"));
        QVERIFY(listing.open(QIODevice::ReadOnly));
        PowercapTree tree;
        const QByteArray prefix = "/sys/class/powercap/";
        for (const QByteArray& line : listing.readAll().split('\n')) {
            // Lines that are not a path under the class folder are skipped.
            if (!line.startsWith(prefix)) continue;
            // Zone names contain colons themselves. In "intel-rapl:0:2/energy_uj:2469474853" only
            // the last one separates path and value.
            const qsizetype sep = line.lastIndexOf(':'); // path:value
            tree.write(QString::fromLatin1(line.mid(prefix.size(), sep - prefix.size())),
                       line.mid(sep + 1) + '\n');
        }
        RaplEnergyCounters counters(tree.root());
        // The package zone lacks its own files and is not listed, but the search must still go
        // into it to find the dram zone.
        QCOMPARE(names(counters.allChannels()), QStringList{QStringLiteral("Package 0 DRAM Energy")});
        QVERIFY(counters.subscribe({0}));
        const auto first = counters.sample();
        QVERIFY(first);
        QCOMPARE(first->values, QList<quint64>{2469474853ULL});

        // The counter runs past its range and starts again near 0.
        const EnergySample nearTop{{kHaswellRange - 1000}};
        const auto wrapped = counters.delta(nearTop, *first);
        QVERIFY(wrapped);
        // 1000 are left up to the range and 2469474853 come after the restart, so the step is
        // range - previous + current = 2469475853.
        QCOMPARE(wrapped->value(0), qint64{1000 + 2469474853LL});
    }

    // Values come in the order of the indices given to subscribe, not in catalogue order, and a
    // delta keeps that order.
    void subscriptionSamplesInItsOwnOrder() {
        PowercapTree tree;
        tree.zone(QStringLiteral("intel-rapl:0"), "package-0", "1000000\n");
        tree.zone(QStringLiteral("intel-rapl:0:1"), "dram", "200000\n");
        RaplEnergyCounters counters(tree.root());
        QVERIFY(!counters.sample()); // nothing subscribed yet
        QCOMPARE(names(counters.allChannels()).size(), 2);

        // Index 1 is the dram zone, so its 200000 comes first.
        QVERIFY(counters.subscribe({1, 0}));
        const auto first = counters.sample();
        QVERIFY(first);
        QCOMPARE(first->values, QList<quint64>({200000, 1000000}));

        // The files change under the same counters object, so the second sample must read them
        // again.
        tree.write(QStringLiteral("intel-rapl:0/energy_uj"), "3500000\n");
        tree.write(QStringLiteral("intel-rapl:0:1/energy_uj"), "200750\n");
        const auto second = counters.sample();
        QVERIFY(second);
        QCOMPARE(second->values, QList<quint64>({200750, 3500000}));
        const auto d = counters.delta(*first, *second);
        QVERIFY(d);
        // 200750 - 200000 = 750 for dram and 3500000 - 1000000 = 2500000 for the package.
        QCOMPARE(*d, QList<qint64>({750, 2500000}));

        // A new subscription replaces the old one and does not add to it.
        QVERIFY(counters.subscribe({1}));
        QCOMPARE(counters.sample()->values, QList<quint64>{200750});
    }

    void badSubscriptionsAndMismatchedSamplesAreRefused() {
        PowercapTree tree;
        tree.zone(QStringLiteral("intel-rapl:0"), "package-0", "10");
        RaplEnergyCounters counters(tree.root());
        // An empty list is refused and does not count as a subscription to nothing.
        QVERIFY(!counters.subscribe({}));
        QVERIFY(!counters.subscribe({1}));
        // One bad index makes the whole call fail, although index 0 is fine.
        QVERIFY(!counters.subscribe({0, -1}));
        // The two samples match each other in size, but without a subscription there is no channel
        // they could belong to.
        QVERIFY(!counters.delta(EnergySample{{1}}, EnergySample{{2}})); // no subscription yet
        QVERIFY(counters.subscribe({0}));
        QVERIFY(!counters.subscribe({0, 5})); // a refused change keeps the subscription
        QCOMPARE(counters.sample()->values, QList<quint64>{10});
        QVERIFY(!counters.delta(EnergySample{{1}}, EnergySample{{2, 3}}));
        // Equal sizes are not enough: both samples must also have as many values as the
        // subscription, here one.
        QVERIFY(!counters.delta(EnergySample{}, EnergySample{}));
    }

    // A value lower than the previous one means the counter wrapped. The lost part can be worked
    // out only with a usable range; otherwise the step counts as 0, so that no huge or negative
    // energy is reported.
    void deltaHandlesWraps_data() {
        QTest::addColumn<QByteArray>("range"); // null: no max_energy_range_uj file
        QTest::addColumn<quint64>("previous");
        QTest::addColumn<quint64>("current");
        QTest::addColumn<qint64>("expected");
        const QByteArray haswell = QByteArray::number(kHaswellRange);
        QTest::newRow("rising") << haswell << quint64{1000} << quint64{3500} << qint64{2500};
        QTest::newRow("unchanged") << haswell << quint64{77} << quint64{77} << qint64{0};
        // 400 up to the range plus 600 after it make 1000.
        QTest::newRow("wrap near the top") << haswell << kHaswellRange - 400 << quint64{600} << qint64{1000};
        // Nothing is left up to the range, so only the 5 after the restart count. The restart
        // itself adds no extra unit.
        QTest::newRow("wrap from the top itself") << haswell << kHaswellRange << quint64{5} << qint64{5};
        QTest::newRow("wrap, no range file") << QByteArray() << quint64{5000} << quint64{10} << qint64{0};
        QTest::newRow("wrap, range 0") << QByteArray("0\n") << quint64{5000} << quint64{10} << qint64{0};
        QTest::newRow("wrap, range garbage")
            << QByteArray("lots") << quint64{5000} << quint64{10} << qint64{0};
        // With a range of 4000 and a previous value of 5000, range - previous would be below zero
        // and wrap round as an unsigned number.
        QTest::newRow("wrap from above the range")
            << QByteArray("4000") << quint64{5000} << quint64{10} << qint64{0};
        // From 9 below the 64-bit maximum to 20 gives 9 + 20 = 29.
        QTest::newRow("64-bit wrap") << QByteArray("18446744073709551615")
                                     << std::numeric_limits<quint64>::max() - 9 << quint64{20} << qint64{29};
        // The rise is 2^64 - 1, but a delta is signed, so it stops at 2^63 - 1 instead of turning
        // negative.
        QTest::newRow("rise beyond signed range saturates")
            << haswell << quint64{0} << std::numeric_limits<quint64>::max()
            << std::numeric_limits<qint64>::max();
    }
    void deltaHandlesWraps() {
        QFETCH(QByteArray, range);
        QFETCH(quint64, previous);
        QFETCH(quint64, current);
        QFETCH(qint64, expected);
        PowercapTree tree;
        // The zone's own counter of 1 plays no part: delta works on the two samples passed in, and
        // the tree supplies only the range.
        tree.zone(QStringLiteral("intel-rapl:0"), "package-0", "1", range);
        RaplEnergyCounters counters(tree.root());
        QVERIFY(counters.subscribe({0}));
        const auto d = counters.delta(EnergySample{{previous}}, EnergySample{{current}});
        QVERIFY(d);
        QCOMPARE(d->size(), 1);
        QCOMPARE(d->at(0), expected);
    }

    // Accepted are digits with an optional newline after them, up to the 64-bit maximum. Anything
    // else is no reading at all, never a partial number or a clamped one.
    void counterTextIsParsedStrictly_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("value");
        QTest::newRow("sysfs form") << QByteArray("2469474853\n") << true << quint64{2469474853ULL};
        QTest::newRow("zero") << QByteArray("0") << true << quint64{0};
        QTest::newRow("64-bit max") << QByteArray("18446744073709551615\n") << true
                                    << std::numeric_limits<quint64>::max();
        // This is 2^64, which would come out as 0 if the overflow went unnoticed.
        QTest::newRow("64-bit max + 1") << QByteArray("18446744073709551616") << false << quint64{0};
        QTest::newRow("forty digits") << QByteArray(40, '9') << false << quint64{0};
        QTest::newRow("empty") << QByteArray("") << false << quint64{0};
        QTest::newRow("newline only") << QByteArray("\n") << false << quint64{0};
        QTest::newRow("negative") << QByteArray("-5\n") << false << quint64{0};
        QTest::newRow("plus sign") << QByteArray("+5") << false << quint64{0};
        QTest::newRow("trailing junk") << QByteArray("12x\n") << false << quint64{0};
        QTest::newRow("two numbers") << QByteArray("1 2") << false << quint64{0};
        QTest::newRow("hex") << QByteArray("0x10") << false << quint64{0};
        QTest::newRow("non-UTF-8") << QByteArray("\xff\xfe\n") << false << quint64{0};
        // The literal is split because "\034" would be read as one octal escape. The length of 5
        // keeps the NUL and the digits behind it, so a reader that stops at the NUL would wrongly
        // accept 12.
        QTest::newRow("embedded NUL") << QByteArray("12\0"
                                                    "34",
                                                    5)
                                      << false << quint64{0};
    }
    void counterTextIsParsedStrictly() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(quint64, value);
        PowercapTree tree;
        tree.zone(QStringLiteral("intel-rapl:0"), "package-0", text);
        RaplEnergyCounters counters(tree.root());
        // The counter is read while the catalogue is made, so bad text shows up there already and
        // the zone is not offered.
        QCOMPARE(counters.allChannels().has_value(), valid);
        if (!valid) return;
        QVERIFY(counters.subscribe({0}));
        QCOMPARE(counters.sample()->values, QList<quint64>{value});
    }

    // Current kernels make energy_uj root-only (EACCES for a normal user). Such a zone is left out;
    // with none left the catalogue is nullopt.
    void unreadableCountersAreLeftOut_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("mode 000") << QStringLiteral("mode 000");
        QTest::newRow("directory") << QStringLiteral("directory");
        QTest::newRow("dangling symlink") << QStringLiteral("dangling symlink");
        QTest::newRow("missing") << QStringLiteral("missing");
    }
    void unreadableCountersAreLeftOut() {
        QFETCH(QString, kind);
        PowercapTree tree;
        tree.zone(QStringLiteral("intel-rapl:0"), "package-0", "100");
        tree.zone(QStringLiteral("intel-rapl:0:2"), "dram", "200");
        // The helper reports false when the chosen kind has no effect for this user. The row is
        // then skipped, as there is nothing to test.
        if (!makeUnreadable(tree, QStringLiteral("intel-rapl:0"), kind))
            QSKIP("file modes do not stop reads for this user (root)");
        {
            // One unreadable counter removes only its own zone; the dram subzone inside it stays
            // listed.
            RaplEnergyCounters counters(tree.root());
            QCOMPARE(names(counters.allChannels()), QStringList{QStringLiteral("Package 0 DRAM Energy")});
        }
        QVERIFY(makeUnreadable(tree, QStringLiteral("intel-rapl:0:2"), kind));
        // A new object is made after the second change, so its catalogue reflects the files as
        // they are now.
        RaplEnergyCounters counters(tree.root());
        QVERIFY(!counters.allChannels());
    }

    void sampleFailsWhenACounterStopsReading_data() {
        QTest::addColumn<QByteArray>("replacement"); // null: energy_uj becomes a directory
        QTest::newRow("garbage") << QByteArray("garbage\n");
        // An empty but not null array, so the file is there with no content. The null array in the
        // next row takes the other branch of the test.
        QTest::newRow("emptied") << QByteArray("");
        QTest::newRow("directory") << QByteArray();
    }
    void sampleFailsWhenACounterStopsReading() {
        QFETCH(QByteArray, replacement);
        PowercapTree tree;
        tree.zone(QStringLiteral("intel-rapl:0"), "package-0", "100");
        tree.zone(QStringLiteral("intel-rapl:0:2"), "dram", "200");
        RaplEnergyCounters counters(tree.root());
        // Both counters are readable at this point, and the sample after it proves it. The failure
        // below can therefore come only from the change in between.
        QVERIFY(counters.subscribe({0, 1}));
        QVERIFY(counters.sample());
        if (replacement.isNull())
            QVERIFY(makeUnreadable(tree, QStringLiteral("intel-rapl:0:2"), QStringLiteral("directory")));
        else
            tree.write(QStringLiteral("intel-rapl:0:2/energy_uj"), replacement);
        // The package counter still reads 100, but the sample fails as a whole. Leaving out one
        // value would shift the others away from their subscribed positions.
        QVERIFY(!counters.sample());
    }
};

// No GUI is needed for these tests. The moc output has to follow the class, as its Q_OBJECT
// declaration is in this .cpp.
QTEST_GUILESS_MAIN(TestRapl)
#include "tst_rapl.moc"
