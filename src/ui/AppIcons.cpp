/*
 * Maps a running process to the desktop entry and icon of an installed application. The first
 * lookup reads the desktop files below the data folders into m_entries, working out program names
 * and paths in advance; findBest then scores entries against a process and keeps the position of
 * the best one. Two caches sit on top: process to position, and position to finished icon. Both
 * rely on m_entries not changing once the index is built, and nothing here is locked, so calls
 * must come from one thread.
 */
#include "ui/AppIcons.h"

#include "ui/Icons.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <climits>

namespace tessal::ui {
namespace {

// 1 MiB. A larger file is not read, yet its ID still counts as taken in ensureIndex().
constexpr qint64 kMaxDesktopFileBytes = qint64(1024) * 1024;
// At this size the match cache is emptied whole before the next insert, which bounds memory while
// processes come and go.
constexpr qsizetype kMaxCachedLookups = 1024;
constexpr qsizetype kKernelNameLength = 15; // TASK_COMM_LEN less the terminating NUL

// The order carries the meaning: findBest() compares these as numbers and lower is better.
// kNoMatch must stay last, since it is also the starting value of the best rank.
enum Rank : int { kPathMatch = 0, kNameMatch, kWmClassMatch, kIdMatch, kTruncatedMatch, kNoMatch };

// Works on the text alone: "/usr/bin/foo" gives "foo", a bare "foo" stays as it is, and a path
// ending in '/' gives "".
QString fileNameOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// Programs that run something else: matching by their name would give every script they run the
// icon of whichever entry happens to start one of them.
bool isLauncher(const QString& base) {
    static const QStringList kLaunchers = {
        QStringLiteral("sh"),   QStringLiteral("bash"),   QStringLiteral("dash"),     QStringLiteral("zsh"),
        QStringLiteral("fish"), QStringLiteral("ksh"),    QStringLiteral("csh"),      QStringLiteral("tcsh"),
        QStringLiteral("perl"), QStringLiteral("ruby"),   QStringLiteral("node"),     QStringLiteral("java"),
        QStringLiteral("mono"), QStringLiteral("wine"),   QStringLiteral("flatpak"),  QStringLiteral("snap"),
        QStringLiteral("sudo"), QStringLiteral("pkexec"), QStringLiteral("xdg-open"), QStringLiteral("gio"),
        QStringLiteral("env"),
    };
    if (kLaunchers.contains(base)) return true;
    // python, python3, python3.11
    if (base.startsWith(QLatin1String("python"))) {
        // The 6 is the length of "python". "python3.11" leaves "3.11", which passes; plain
        // "python" leaves an empty range, for which all_of is true; "python3-config" fails at the
        // '-' and counts as an ordinary program.
        return std::all_of(base.cbegin() + 6, base.cend(),
                           [](QChar c) { return c.isDigit() || c == QLatin1Char('.'); });
    }
    return false;
}

// The '=' needs at least one character before it, so "A=1" qualifies and "=1" does not.
bool isAssignment(const QString& arg) {
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    return eq > 0 && !arg.startsWith(QLatin1Char('-'));
}

// The program an Exec line starts: its first argument, after `env` with its options and
// assignments; for `flatpak run`, the --command= value when there is one.
QString programOf(const QStringList& args) {
    qsizetype i = 0;
    if (i < args.size() && fileNameOf(args[i]) == QLatin1String("env")) {
        ++i;
        // For `env -u LANG A=1 /usr/bin/foo`, i goes from 1 to 3 past the option and its value,
        // then to 4 past the assignment, and args[4] is the program.
        while (i < args.size() && (args[i].startsWith(QLatin1Char('-')) || isAssignment(args[i]))) {
            // -u NAME and -C DIR take the next argument
            const bool takesValue = args[i] == QLatin1String("-u") || args[i] == QLatin1String("--unset") ||
                                    args[i] == QLatin1String("-C") || args[i] == QLatin1String("--chdir");
            i += takesValue ? 2 : 1;
        }
    }
    // Reached with an empty line, with an `env` that starts nothing, or when the step of 2 above
    // went past the end.
    if (i >= args.size()) return {};
    if (fileNameOf(args[i]) == QLatin1String("flatpak")) {
        for (qsizetype j = i + 1; j < args.size(); ++j) {
            // The 10 is the length of "--command=". Without that option the result is flatpak
            // itself, which isLauncher() later keeps out of the name matching.
            if (args[j].startsWith(QLatin1String("--command="))) return args[j].mid(10);
        }
    }
    return args[i];
}

// An empty `a` equals nothing, not even an empty `b`; otherwise entries without a StartupWMClass
// would match processes whose name or path is missing.
bool equalsCi(const QString& a, const QString& b) {
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

QString stripDeleted(QString path) {
    // /proc/<pid>/exe of a program whose file was replaced (an upgrade) reads "<path> (deleted)".
    static const QString kDeleted = QStringLiteral(" (deleted)");
    if (path.endsWith(kDeleted)) path.chop(kDeleted.size());
    return path;
}

// canonicalFilePath() is empty for a path that does not exist, so a removed program falls back to
// a purely textual clean-up. Entry programs and process executables both pass through here, which
// lets a link and its target compare equal.
QString canonicalOrClean(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

std::optional<DesktopEntry> parseDesktopEntry(QByteArrayView text) {
    // Only the first [Desktop Entry] group counts; a broken header line inside it is passed over.
    const QList<platform::DesktopEntryGroup> groups = platform::parseDesktopEntryGroups(text);
    auto it = std::find_if(groups.cbegin(), groups.cend(), [](const platform::DesktopEntryGroup& g) {
        return g.wellFormed && g.name == u"Desktop Entry";
    });
    if (it == groups.cend()) return std::nullopt;
    // A copy, because keys that follow a broken header are added to it. They go to the end, so a
    // key already present keeps its first value.
    platform::DesktopEntryGroup main = *it;
    for (++it; it != groups.cend() && !it->wellFormed; ++it)
        main.keys += it->keys;
    // Of repeated keys the first one counts.
    const auto value = [&main](QStringView key) { return main.firstValue(key).value_or(QString()); };

    const QString type = value(u"Type");
    // A missing or empty Type is accepted as an application.
    if (!type.isEmpty() && type != QLatin1String("Application")) return std::nullopt;

    DesktopEntry e;
    const QString exec = unescapeDesktopValue(value(u"Exec"));
    // Unescaping comes before splitting, since the value's escapes wrap the quoting of the command
    // line. When the line cannot be split, program stays empty and the entry can still match by
    // TryExec, StartupWMClass or ID.
    if (const std::optional<QStringList> args = splitExecLine(exec)) e.program = programOf(*args);
    e.tryExec = unescapeDesktopValue(value(u"TryExec"));
    e.icon = unescapeDesktopValue(value(u"Icon")).trimmed();
    e.startupWMClass = unescapeDesktopValue(value(u"StartupWMClass")).trimmed();
    e.hidden = value(u"Hidden") == QLatin1String("true");
    e.noDisplay = value(u"NoDisplay") == QLatin1String("true");
    return e;
}

AppIconResolver::AppIconResolver(QStringList dataDirs, QStringList binDirs)
    : m_dataDirs(std::move(dataDirs)), m_binDirs(std::move(binDirs)) {}

QStringList AppIconResolver::defaultDataDirs(const QString& xdgDataHome, const QString& xdgDataDirs) {
    QStringList dirs;
    const auto addAbsolute = [&dirs](const QString& dir) {
        // Compared in cleaned form, so "/usr/share/" and "/usr/share" count once, at the place of
        // the first.
        if (dir.startsWith(QLatin1Char('/')) && !dirs.contains(QDir::cleanPath(dir)))
            dirs.append(QDir::cleanPath(dir));
    };
    addAbsolute(xdgDataHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : xdgDataHome);
    QString shared = xdgDataDirs;
    if (shared.isEmpty()) shared = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : shared.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        addAbsolute(dir);
    return dirs;
}

QStringList AppIconResolver::defaultBinDirs(const QString& path) {
    QStringList dirs;
    for (const QString& dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (dir.startsWith(QLatin1Char('/'))) dirs.append(dir);
    }
    return dirs;
}

// Gives an absolute path, or "" when the program cannot be located; rank() ignores empty paths.
QString AppIconResolver::resolveProgram(const QString& program) const {
    if (program.isEmpty()) return {};
    if (program.startsWith(QLatin1Char('/'))) return canonicalOrClean(program);
    if (program.contains(QLatin1Char('/'))) return {}; // relative to nothing we know
    // With an empty list findExecutable() would search this process's own PATH instead of finding
    // nothing.
    if (m_binDirs.isEmpty()) return {};
    const QString found = QStandardPaths::findExecutable(program, m_binDirs);
    return found.isEmpty() ? QString() : canonicalOrClean(found);
}

void AppIconResolver::ensureIndex() {
    if (m_indexed) return;
    // Set before the scan, so folders that are missing or empty are not searched again on every
    // lookup.
    m_indexed = true;
    QSet<QString> seenIds;
    for (const QString& dataDir : std::as_const(m_dataDirs)) {
        const QString appsDir = QDir::cleanPath(dataDir + QStringLiteral("/applications"));
        QStringList files;
        QDirIterator it(appsDir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        // The directory iterator promises no order. Sorting makes the choice between equal
        // matches, and between files sharing an ID, the same on every run.
        std::sort(files.begin(), files.end());
        for (const QString& path : std::as_const(files)) {
            // appsDir is cleaned and has no trailing slash, so the + 1 skips the separator:
            // "kde/foo.desktop" below it becomes the ID "kde-foo.desktop".
            QString id = path.mid(appsDir.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seenIds.contains(id)) continue; // an earlier folder's entry takes this ID
            // The ID is taken before the file is read, so an unreadable or non-application file in
            // an earlier folder still hides the same ID in later ones.
            seenIds.insert(id);
            QFile file(path);
            if (file.size() > kMaxDesktopFileBytes || !file.open(QIODevice::ReadOnly)) continue;
            std::optional<DesktopEntry> entry = parseDesktopEntry(file.read(kMaxDesktopFileBytes));
            if (!entry) continue;
            entry->id = id;
            entry->filePath = path;

            Indexed x;
            x.entry = std::move(*entry);
            const QString base = fileNameOf(x.entry.program);
            // For a launcher all three program fields stay empty, which rules out a match by path
            // as well as by name; TryExec, StartupWMClass and the ID remain.
            if (!isLauncher(base)) {
                x.programBase = base;
                x.programPath = resolveProgram(x.entry.program);
                x.programRealBase = fileNameOf(x.programPath);
                // A link with an ordinary name can lead to an interpreter, so the resolved name is
                // tested again.
                if (isLauncher(x.programRealBase)) x.programRealBase.clear();
            }
            const QString tryBase = fileNameOf(x.entry.tryExec);
            if (!isLauncher(tryBase)) {
                x.tryExecBase = tryBase;
                x.tryExecPath = resolveProgram(x.entry.tryExec);
            }
            // The 8 is the length of ".desktop".
            x.idBase = id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id;
            m_entries.append(std::move(x));
        }
    }
}

// Tests run from strongest to weakest and the first hit returns, so a new test must stand at the
// place its Rank value has.
int AppIconResolver::rank(const Indexed& e, const QString& exePath, const QString& exeBase,
                          const QString& name) const {
    if (!exePath.isEmpty() && ((!e.programPath.isEmpty() && e.programPath == exePath) ||
                               (!e.tryExecPath.isEmpty() && e.tryExecPath == exePath))) {
        return kPathMatch;
    }
    for (const QString& key : {exeBase, name}) {
        // Skipping empty keys matters: launcher entries have an empty programBase, which an empty
        // process name would otherwise equal.
        if (key.isEmpty()) continue;
        if (key == e.programBase || key == e.programRealBase || key == e.tryExecBase) return kNameMatch;
    }
    if (equalsCi(e.entry.startupWMClass, name) || equalsCi(e.entry.startupWMClass, exeBase))
        return kWmClassMatch;
    if (equalsCi(e.idBase, name) || equalsCi(e.idBase, exeBase)) return kIdMatch;
    // Only a name of exactly 15 characters may have been cut: "gnome-text-edit" can stand for
    // "gnome-text-editor", while a shorter name is complete and has to match in full above.
    if (name.size() == kKernelNameLength) {
        for (const QString& candidate : {e.programBase, e.programRealBase, e.tryExecBase}) {
            if (!candidate.isEmpty() && candidate.startsWith(name)) return kTruncatedMatch;
        }
        if (e.idBase.startsWith(name, Qt::CaseInsensitive)) return kTruncatedMatch;
    }
    return kNoMatch;
}

// Returns a position in m_entries, or -1 when nothing matches. Without an absolute executable path
// only the process name is compared.
int AppIconResolver::findBest(const QString& executablePath, const QString& processName) const {
    const QString exe = stripDeleted(executablePath.trimmed());
    const QString exePath = exe.startsWith(QLatin1Char('/')) ? canonicalOrClean(exe) : QString();
    const QString exeBase = exePath.isEmpty() ? QString() : fileNameOf(exePath);
    const QString name = processName.trimmed();
    if (exePath.isEmpty() && name.isEmpty()) return -1;

    int best = -1;
    int bestRank = kNoMatch;
    int bestTie = INT_MAX;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Indexed& e = m_entries[i];
        const int r = rank(e, exePath, exeBase, name);
        if (r == kNoMatch || r > bestRank) continue;
        // Lower is better: an icon first, then a visible entry.
        const int tie = (e.entry.icon.isEmpty() ? 2 : 0) + (e.entry.hidden || e.entry.noDisplay ? 1 : 0);
        // Here r is at most bestRank, so the tie value decides only between equal ranks: a hidden
        // entry with an icon (1) beats a visible one without (2). The strict comparison keeps the
        // earlier entry when both are equal.
        if (r < bestRank || tie < bestTie) {
            best = static_cast<int>(i);
            bestRank = r;
            bestTie = tie;
        }
    }
    return best;
}

int AppIconResolver::matchIndex(const QString& executablePath, const QString& processName) {
    ensureIndex();
    // The line break keeps the parts apart, so "/a" with "bc" and "/ab" with "c" get different
    // keys.
    const QString key = executablePath + QLatin1Char('\n') + processName;
    const auto it = m_matchCache.constFind(key);
    if (it != m_matchCache.constEnd()) return it.value();
    const int index = findBest(executablePath, processName);
    if (m_matchCache.size() >= kMaxCachedLookups) m_matchCache.clear();
    // A miss is stored too, as -1, so processes without an entry do not repeat the full scan.
    m_matchCache.insert(key, index);
    return index;
}

std::optional<DesktopEntry> AppIconResolver::match(const QString& executablePath,
                                                   const QString& processName) {
    const int index = matchIndex(executablePath, processName);
    if (index < 0) return std::nullopt;
    return m_entries[index].entry;
}

QIcon AppIconResolver::iconForValue(const QString& iconValue) const {
    const QString value = iconValue.trimmed();
    if (value.isEmpty()) return {};
    if (value.startsWith(QLatin1Char('/'))) {
        const QFileInfo info(value);
        return info.isFile() ? QIcon(value) : QIcon();
    }
    if (value.contains(QLatin1Char('/'))) return {};
    QString name = value;
    for (const char* ext : {".png", ".svg", ".xpm"}) {
        // Theme lookups take a name without extension. Each extension listed is four characters
        // long, and at most one is removed.
        if (name.endsWith(QLatin1String(ext))) {
            name.chop(4);
            break;
        }
    }
    QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull()) return themed;

    // The desktop's theme lacks it (or no theme is set): the fallback theme and pixmaps/ of our folders.
    static constexpr std::array<const char*, 11> kSizes = {"scalable", "512x512", "256x256", "128x128",
                                                           "96x96",    "64x64",   "48x48",   "32x32",
                                                           "24x24",    "22x22",   "16x16"};
    // Every size found in one data folder goes into a single icon, so Qt can pick the best fit
    // when painting. The search stops at the first folder with any file, even if a later folder
    // has larger ones.
    QIcon found;
    bool any = false;
    for (const QString& dataDir : m_dataDirs) {
        for (const char* size : kSizes) {
            for (const char* ext : {".svg", ".png"}) {
                const QString path = dataDir + QStringLiteral("/icons/hicolor/") + QLatin1String(size) +
                                     QStringLiteral("/apps/") + name + QLatin1String(ext);
                if (QFileInfo(path).isFile()) {
                    found.addFile(path);
                    any = true;
                }
            }
        }
        if (any) return found;
    }
    // Tried only after no data folder had a hicolor file; the first existing file is the answer.
    for (const QString& dataDir : m_dataDirs) {
        for (const char* ext : {".png", ".svg", ".xpm"}) {
            const QString path = dataDir + QStringLiteral("/pixmaps/") + name + QLatin1String(ext);
            if (QFileInfo(path).isFile()) return QIcon(path);
        }
    }
    return {};
}

QIcon AppIconResolver::icon(const QString& executablePath, const QString& processName) {
    const int index = matchIndex(executablePath, processName);
    if (index < 0) return genericAppIcon();
    const auto it = m_iconCache.constFind(index);
    if (it != m_iconCache.constEnd()) return it.value();
    QIcon result = iconForValue(m_entries[index].entry.icon);
    // The generic icon is cached in place of a null one, so a missing icon file is not searched
    // for on every refresh. This cache needs no limit, as it holds at most one icon per entry.
    if (result.isNull()) result = genericAppIcon();
    m_iconCache.insert(index, result);
    return result;
}

// Not const, because the first call may build the index.
qsizetype AppIconResolver::entryCount() {
    ensureIndex();
    return m_entries.size();
}

} // namespace tessal::ui
