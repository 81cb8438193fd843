#pragma once

#include "platform/DesktopEntry.h"

#include <QByteArrayView>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessal::ui {

// The keys of one desktop entry's [Desktop Entry] group that tell which program it starts and which
// icon it has. Nothing in an entry is ever run; it is only read.
struct DesktopEntry {
    QString id; // desktop file ID: the path below applications/ with '/' turned into '-'
    QString filePath;
    QString program; // the program Exec starts (after an `env` prefix; flatpak's --command)
    QString tryExec;
    QString icon;
    QString startupWMClass;
    bool hidden = false;
    bool noDisplay = false;
};

using platform::splitExecLine;
using platform::unescapeDesktopValue;

// Reads the [Desktop Entry] group of a desktop file. nullopt when the group is missing or the entry
// has a Type other than Application. Localised keys are ignored; the first of repeated keys counts.
std::optional<DesktopEntry> parseDesktopEntry(QByteArrayView text);

// Finds the desktop entry of a running program and its icon. The entries of every data folder's
// applications/ tree (earlier folders win for the same ID) are indexed once, on the first lookup, and
// lookups are cached, so a panel refreshing twice a second costs a hash lookup. An entry matches,
// best first: its program or TryExec resolved to the executable's absolute path; the program's or
// TryExec's file name equal to the executable's file name or to the process name; its
// StartupWMClass, then its desktop file name, equal to the process name or the executable's file
// name (case-insensitive); for a 15-character process name (the kernel cuts names there), a program
// or desktop file name that starts with it. Among equal matches an entry with an icon wins, then a
// visible one (Hidden and NoDisplay entries still count), then the first in folder order. Shells
// and interpreters (sh, bash, python3, …) named as the program never match by that name, since
// every script they run would match. Main thread.
class AppIconResolver final {
public:
    // dataDirs: the XDG data folders, most important first; binDirs: where bare program names of
    // Exec and TryExec are looked for (only checked for existence, never run).
    AppIconResolver(QStringList dataDirs, QStringList binDirs);

    // Given the session's values: $XDG_DATA_HOME (default ~/.local/share), then $XDG_DATA_DIRS
    // (default /usr/local/share:/usr/share); relative entries are ignored.
    static QStringList defaultDataDirs(const QString& xdgDataHome, const QString& xdgDataDirs);
    // The absolute folders of a $PATH value.
    static QStringList defaultBinDirs(const QString& path);

    // The entry matched for a process (executable path may be empty when unreadable).
    std::optional<DesktopEntry> match(const QString& executablePath, const QString& processName);

    // The matched entry's icon: Icon= as an absolute file, else from the icon theme, else from the
    // data folders' hicolor theme and pixmaps/; the generic application icon when nothing is found.
    QIcon icon(const QString& executablePath, const QString& processName);

    // The icon named by an Icon= value, or a null icon.
    QIcon iconForValue(const QString& iconValue) const;

    qsizetype entryCount();

private:
    struct Indexed {
        DesktopEntry entry;
        QString programPath;     // absolute and canonical when it could be resolved
        QString programBase;     // file name as written; empty for shells and interpreters
        QString programRealBase; // file name after resolving links
        QString tryExecPath;
        QString tryExecBase;
        QString idBase; // ID without ".desktop"
    };

    void ensureIndex();
    int matchIndex(const QString& executablePath, const QString& processName);
    QString resolveProgram(const QString& program) const;
    int rank(const Indexed& e, const QString& exePath, const QString& exeBase, const QString& name) const;
    int findBest(const QString& executablePath, const QString& processName) const;

    QStringList m_dataDirs;
    QStringList m_binDirs;
    bool m_indexed = false;
    QList<Indexed> m_entries;
    QHash<QString, int> m_matchCache;
    QHash<int, QIcon> m_iconCache;
};

} // namespace tessal::ui
