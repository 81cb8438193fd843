/*
 * Turns a power_supply folder into one immutable scan, from which the battery map and the
 * power-source list are both derived. A request goes through scan(), which hands out the kept
 * result or has rescanLocked() read the folder again with scanFolder(). The kept scan, its time
 * and the read count share one mutex, held during the read, so callers arriving meanwhile wait and
 * can then reuse that result.
 */
#include "platform/linux/SysfsPowerSupply.h"

#include "base/Clock.h"
#include "base/SmallFile.h"

#include <QFile>

#include <algorithm>
#include <string>

#include <dirent.h>
#include <fcntl.h>

namespace tessal::platform {
namespace {

// Reads a sysfs file into buf; the length read, or -1 when it cannot be opened or read. A file
// that fills buf keeps its whole lines only.
qint64 readWholeLines(const std::string& path, char* buf, std::size_t cap) {
    const auto n = readSmallFile(path.c_str(), std::span<char>(buf, cap), O_NONBLOCK);
    if (!n) return -1;
    std::size_t total = *n;
    if (total == cap) {
        // Possibly cut: keep whole lines only.
        const std::string_view all(buf, total);
        const std::size_t lastNewline = all.rfind('\n');
        // With cap 7, "A=1\nB=2" has its last newline at 3, so 4 bytes stay. Without any newline
        // the result is 0, an empty text rather than a failure.
        total = lastNewline == std::string_view::npos ? 0 : lastNewline + 1;
    }
    return static_cast<qint64>(total);
}

std::optional<QByteArray> readAttributeFile(const std::string& path) {
    char buf[512];
    const qint64 n = readWholeLines(path, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    return parseAttributeText(std::string_view(buf, static_cast<std::size_t>(n)));
}

} // namespace

// ---- SysfsPowerSupplyTree ----

SysfsPowerSupplyTree::SysfsPowerSupplyTree(QString root, const Clock& clock)
    : m_root(std::move(root)), m_clock(clock) {}

std::shared_ptr<const PowerSupplyScan> SysfsPowerSupplyTree::scan() {
    std::lock_guard lock(m_mutex);
    const double age = m_clock.monotonic() - m_lastAt;
    // After a scan at 10.0 s, a call at 10.3 gets the same one and a call at 10.5 reads again. The
    // null test matters because m_lastAt starts at 0, which a clock near zero would take for a
    // recent scan.
    if (m_last && age >= 0 && age < kReuseSeconds) return m_last;
    return rescanLocked();
}

std::shared_ptr<const PowerSupplyScan> SysfsPowerSupplyTree::rescan() {
    std::lock_guard lock(m_mutex);
    return rescanLocked();
}

// The caller must hold m_mutex, which is not recursive. Replacing m_last leaves scans handed out
// earlier intact, since their holders share ownership.
std::shared_ptr<const PowerSupplyScan> SysfsPowerSupplyTree::rescanLocked() {
    m_last = std::make_shared<const PowerSupplyScan>(scanFolder(m_root));
    m_lastAt = m_clock.monotonic();
    ++m_scans;
    return m_last;
}

int SysfsPowerSupplyTree::scansTaken() const {
    std::lock_guard lock(m_mutex);
    return m_scans;
}

PowerSupplyScan SysfsPowerSupplyTree::scanFolder(const QString& root) {
    const QByteArray rootPath = QFile::encodeName(root);
    DIR* dir = ::opendir(rootPath.constData());
    // The false tells a folder that cannot be opened from one that opens but lists no supplies.
    if (!dir) return summarizeSupplies({}, false);

    std::vector<PowerSupply> supplies;
    std::string base(rootPath.constData(), static_cast<std::size_t>(rootPath.size()));
    if (base.empty() || base.back() != '/') base.push_back('/');
    std::string path;
    char buf[kUeventReadLimit];
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.empty() || name.front() == '.') continue;
        // Only entries known to be plain files are dropped here; links and unknown types go on,
        // and the uevent read decides.
        if (entry->d_type == DT_REG) continue;
        path.assign(base).append(name).append("/");
        const std::size_t folderLength = path.size();
        path.append("uevent");
        const qint64 n = readWholeLines(path, buf, sizeof buf);
        if (n < 0) continue;

        PowerSupply s;
        s.name = QByteArray(name.data(), static_cast<qsizetype>(name.size()));
        parseUeventInto(std::string_view(buf, static_cast<std::size_t>(n)), s);
        if (s.type.isEmpty()) {
            // Older kernels leave TYPE (and SCOPE) out of uevent.
            path.resize(folderLength);
            path.append("type");
            if (auto t = readAttributeFile(path)) s.type = std::move(*t);
            if (s.scope.isEmpty()) {
                path.resize(folderLength);
                path.append("scope");
                if (auto sc = readAttributeFile(path)) s.scope = std::move(*sc);
            }
        }
        supplies.push_back(std::move(s));
    }
    ::closedir(dir);
    // readdir gives no fixed order. Names compare bytewise, so "BAT10" comes before "BAT2".
    std::sort(supplies.begin(), supplies.end(),
              [](const PowerSupply& a, const PowerSupply& b) { return a.name < b.name; });
    return summarizeSupplies(std::move(supplies), true);
}

// ---- SysfsBatteryRegistry ----

SysfsBatteryRegistry::SysfsBatteryRegistry(std::shared_ptr<SysfsPowerSupplyTree> tree)
    : m_tree(std::move(tree)) {}

std::optional<QVariantMap> SysfsBatteryRegistry::smartBattery() {
    if (!m_tree) return std::nullopt;
    // The temporary pointer keeps the scan alive until the conversion returns, even if another
    // thread replaces m_last.
    return batteryRegistryEntry(*m_tree->scan());
}

// ---- SysfsPowerSources ----

SysfsPowerSources::SysfsPowerSources(std::shared_ptr<SysfsPowerSupplyTree> tree) : m_tree(std::move(tree)) {}

std::optional<QList<QVariantMap>> SysfsPowerSources::copyPowerSources() {
    if (!m_tree) return std::nullopt;
    return powerSourceDescriptions(*m_tree->scan());
}

} // namespace tessal::platform
