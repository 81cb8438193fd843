/*
 * Connects the application to a Linux desktop in three independent parts: opening the desktop's
 * settings programs, managing an autostart entry, and following the colour scheme. The launcher
 * turns the desktop list into candidate commands through a fixed table and keeps those whose
 * program passes the executable check. The login item holds no state about the entry itself:
 * status queries read the file again, so outside edits are noticed. The colour scheme subscribes
 * to the portal first and then asks for the current value, and a signalled change wins over a late
 * answer.
 */
#include "platform/linux/LinuxDesktopIntegration.h"

#include "base/AtomicFile.h"
#include "base/Constants.h"
#include "platform/DesktopEntry.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace tessal::platform {

namespace {

// One desktop and the commands that open its settings. XDG_CURRENT_DESKTOP names are matched in
// lower case.
struct DesktopFamily {
    // Names here must be written in lower case, since the desktop list is lowered before the
    // comparison and this side is not.
    QStringList names;
    QList<LaunchCommand> power;
    QList<LaunchCommand> settingsApp;
};

// The program is read as Latin-1, so the table's paths have to stay plain ASCII or Latin-1
// literals.
LaunchCommand command(const char* program, QStringList args = {}) {
    return LaunchCommand{QString::fromLatin1(program), std::move(args)};
}

// Built once on first use and never changed afterwards, which lets familiesFor() hand out pointers
// into it. The order of commands within a family is the order in which they are offered.
const QList<DesktopFamily>& families() {
    static const QList<DesktopFamily> table = [] {
        const QString powerdevil = QStringLiteral("kcm_powerdevilprofilesconfig");
        QList<DesktopFamily> t;
        t.append({{QStringLiteral("gnome"), QStringLiteral("unity"), QStringLiteral("ubuntu")},
                  {command("/usr/bin/gnome-control-center", {QStringLiteral("power")})},
                  {command("/usr/bin/gnome-control-center")}});
        // Budgie ships a fork of the GNOME settings; older releases used GNOME's own.
        t.append({{QStringLiteral("budgie")},
                  {command("/usr/bin/budgie-control-center", {QStringLiteral("power")}),
                   command("/usr/bin/gnome-control-center", {QStringLiteral("power")})},
                  {command("/usr/bin/budgie-control-center"), command("/usr/bin/gnome-control-center")}});
        // The same module name goes to each of the three programs; which of them are present is
        // sorted out later by existing().
        t.append({{QStringLiteral("kde")},
                  {command("/usr/bin/systemsettings", {powerdevil}),
                   command("/usr/bin/kcmshell6", {powerdevil}), command("/usr/bin/kcmshell5", {powerdevil})},
                  {command("/usr/bin/systemsettings"), command("/usr/bin/systemsettings5")}});
        t.append({{QStringLiteral("xfce")},
                  {command("/usr/bin/xfce4-power-manager-settings")},
                  {command("/usr/bin/xfce4-settings-manager")}});
        t.append({{QStringLiteral("mate")},
                  {command("/usr/bin/mate-power-preferences")},
                  {command("/usr/bin/mate-control-center")}});
        t.append({{QStringLiteral("x-cinnamon"), QStringLiteral("cinnamon")},
                  {command("/usr/bin/cinnamon-settings", {QStringLiteral("power")})},
                  {command("/usr/bin/cinnamon-settings")}});
        t.append({{QStringLiteral("lxqt")},
                  {command("/usr/bin/lxqt-config-powermanagement")},
                  {command("/usr/bin/lxqt-config")}});
        return t;
    }();
    return table;
}

// The families the desktop list names, in its order; none when it names none we know (another
// desktop's settings tool may start that desktop's own daemons).
QList<const DesktopFamily*> familiesFor(QStringView currentDesktop) {
    QList<const DesktopFamily*> out;
    for (QStringView part : currentDesktop.split(QLatin1Char(':'))) {
        const QString name = part.trimmed().toString().toLower();
        if (name.isEmpty()) continue;
        for (const DesktopFamily& family : families()) {
            // Several names can belong to one family: "ubuntu:GNOME" matches the first family
            // twice but adds it once.
            if (family.names.contains(name) && !out.contains(&family)) out.append(&family);
        }
    }
    return out;
}

// The member pointer selects which list of each family is gathered, so power and settings commands
// share the same order and duplicate rules.
QList<LaunchCommand> collect(QStringView currentDesktop, QList<LaunchCommand> DesktopFamily::*commands) {
    QList<LaunchCommand> out;
    for (const DesktopFamily* family : familiesFor(currentDesktop)) {
        for (const LaunchCommand& c : family->*commands) {
            // Families may share a command. "Budgie:GNOME" reaches the GNOME power command through
            // both families, and it is kept only at its first place.
            if (!out.contains(c)) out.append(c);
        }
    }
    return out;
}

// The file test matters because a folder usually carries the execute bit as well.
bool isUserExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Characters that make an Exec argument need quotes.
bool isReserved(QChar c) {
    // The percent sign is not in this set: it is doubled in execValue(), with or without quotes.
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Control characters other than tab and line breaks have no escape in a desktop entry.
bool hasUnwritableCharacter(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return pass because execValue() has escapes for them; 0x7f
        // is the delete character, which lies outside the low control range.
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7f) return true;
    }
    return false;
}

// applicationFilePath() needs an application object, so without one the kernel's link to the
// running program is used. If that link cannot be resolved the result is empty, and
// programToStart() reports the path as unknown.
QString executablePathOfThisProcess() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

// Arguments are joined without quoting, so one that contains a space cannot be told apart from
// two. The text does not round-trip into a command.
QString LaunchCommand::toString() const {
    QStringList parts{program};
    parts += arguments;
    return parts.join(QLatin1Char(' '));
}

// ---- Settings launcher ----

LinuxSettingsLauncher::LinuxSettingsLauncher(QString currentDesktop, ExecutableCheck isExecutable)
    : m_desktop(std::move(currentDesktop)),
      m_isExecutable(isExecutable ? std::move(isExecutable) : ExecutableCheck(isUserExecutableFile)) {}

QList<LaunchCommand> LinuxSettingsLauncher::powerSettingsCandidates(QStringView currentDesktop) {
    return collect(currentDesktop, &DesktopFamily::power);
}

QList<LaunchCommand> LinuxSettingsLauncher::settingsAppCandidates(QStringView currentDesktop) {
    return collect(currentDesktop, &DesktopFamily::settingsApp);
}

// Keeps the order of the candidates, so a preferred command stays ahead of its fallbacks.
QList<LaunchCommand> LinuxSettingsLauncher::existing(const QList<LaunchCommand>& commands) const {
    QList<LaunchCommand> out;
    for (const LaunchCommand& c : commands) {
        if (m_isExecutable(c.program)) out.append(c);
    }
    return out;
}

QList<LaunchCommand> LinuxSettingsLauncher::batterySettingsCommands() const {
    return existing(powerSettingsCandidates(m_desktop));
}

QList<LaunchCommand> LinuxSettingsLauncher::settingsAppCommands() const {
    return existing(settingsAppCandidates(m_desktop));
}

// A relative name is refused because starting it could search PATH and run another program.
// Arguments go to the program as a list, with no shell between. True means that the process was
// started, not that a window appeared.
bool LinuxSettingsLauncher::open(const QString& absolutePath, const QStringList& args) {
    if (!QDir::isAbsolutePath(absolutePath)) return false;
    QProcess process;
    process.setProgram(absolutePath);
    process.setArguments(args);
    // The detached program can outlive us, so its streams are not tied to our terminal or pipes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

// ---- Autostart entry ----

XdgAutostartLoginItem::XdgAutostartLoginItem(QString configFolder, QString executablePath,
                                             QString noProgramReason)
    : m_configFolder(std::move(configFolder)), m_executablePath(std::move(executablePath)),
      m_noProgramReason(std::move(noProgramReason)) {}

// An unset variable arrives as an empty string, which is not an absolute path and so takes the
// fallback as well.
QString XdgAutostartLoginItem::defaultConfigFolder(const QString& xdgConfigHome) {
    if (QDir::isAbsolutePath(xdgConfigHome)) return xdgConfigHome;
    return QDir::homePath() + QStringLiteral("/.config");
}

// Escapes in two layers, in the reverse order of reading. The path /opt/a$b is quoted and becomes
// "/opt/a\$b", then the string layer doubles the backslash to give "/opt/a\\$b". Swapping the
// layers would give a different program path when the entry is read.
QString XdgAutostartLoginItem::execValue(const QString& executablePath) {
    bool quote = false;
    for (QChar c : executablePath)
        quote = quote || isReserved(c);

    // The argument as the command line sees it.
    QString arg;
    // Whether to quote is settled over the whole path beforehand, because a reserved character
    // near the end also changes how earlier ones are written. The percent sign introduces a field
    // code in Exec, so 50% is written as 50%%.
    for (QChar c : executablePath) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) arg += u'\\';
        if (c == u'%') arg += u'%';
        arg += c;
    }
    if (quote) arg = u'"' + arg + u'"';

    // Exec is a string value: its own escapes are undone before the command line is split.
    QString value;
    // A backslash in the path is already two characters here and ends up as four. A line break has
    // to become an escape, or it would end the Exec line and start a new one.
    for (QChar c : std::as_const(arg)) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

// A bare name depends on the PATH of this process, so the answer can differ between sessions.
bool XdgAutostartLoginItem::canStart(const QString& program) {
    if (program.isEmpty()) return false;
    const QString path = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QByteArray XdgAutostartLoginItem::entryText(const QString& executablePath) {
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=TessalVorn\n"
                                  "Comment=Battery and energy monitor\n");
    // The path goes in only through execValue(); added raw, a space or line break in it would
    // alter the command or the entry.
    text += QStringLiteral("Exec=") + execValue(executablePath) + u'\n';
    text += QStringLiteral("Terminal=false\n"
                           "NoDisplay=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

// Reading, writing and removing go through this one path, so they cannot drift apart to different
// files.
QString XdgAutostartLoginItem::entryPath() const {
    return m_configFolder + QStringLiteral("/autostart/tessalvorn.desktop");
}

XdgAutostartLoginItem::EntryState XdgAutostartLoginItem::readEntry() const {
    EntryState state;
    QFile file(entryPath());
    // A file that cannot be opened looks the same as a missing one: the default state says that no
    // entry exists.
    if (!file.open(QIODevice::ReadOnly)) return state;
    state.exists = true;
    // Every [Desktop Entry] group counts, and of repeated keys the last one.
    for (const DesktopEntryGroup& group : parseDesktopEntryGroups(file.readAll())) {
        if (!group.wellFormed || group.name != u"Desktop Entry") continue;
        for (const DesktopEntryKey& k : group.keys) {
            // A translated variant of a key, such as one with a language suffix, must not override
            // the plain key.
            if (k.localised) continue;
            // A value that is not a valid boolean falls back to the harmless reading: not hidden
            // here, and not switched off for the key below. Each match overwrites the earlier one,
            // which makes the last key win.
            if (k.key == u"Hidden")
                state.hidden = desktopBool(k.value).value_or(false);
            else if (k.key == u"X-GNOME-Autostart-enabled")
                state.switchedOff = !desktopBool(k.value).value_or(true);
            else if (k.key == u"Exec")
                state.program = execProgram(k.value);
        }
    }
    return state;
}

// The entry is judged by whether its own program can start, even when that is another copy;
// startsThisCopy() answers that separate question.
LoginItemStatus XdgAutostartLoginItem::status() const {
    const EntryState entry = readEntry();
    if (!entry.exists)
        return QDir::isAbsolutePath(m_executablePath) ? LoginItemStatus::notRegistered
                                                      : LoginItemStatus::notFound;
    // An entry whose program is gone (the application moved or was removed) starts nothing.
    if (entry.hidden || entry.switchedOff || !canStart(entry.program)) return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

namespace {

QString unknownPathReason() {
    return QStringLiteral("The application's own path is unknown, so it cannot be started at login.");
}

// The file a program name stands for: a bare name is looked up on PATH; links are resolved.
QString resolvedProgram(const QString& program) {
    // An empty result means that the name was not found. A path whose file is missing has no
    // canonical form, so it is only tidied: /opt/x/../y becomes /opt/y and can still be compared.
    const QString path = QDir::isAbsolutePath(program) ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) return {};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Tessal.app/bin/<program> with the marker file the release puts at the bundle's top.
bool inSelfContainedBundle(const QFileInfo& exe) {
    QDir bundle = exe.absoluteDir();
    // cdUp() moves the same QDir, so the next check sees the folder above bin. For
    // /home/u/Tessal.app/bin/x that is Tessal.app, where the marker must be a regular file and not
    // a link.
    if (bundle.dirName() != QLatin1String("bin") || !bundle.cdUp()) return false;
    if (bundle.dirName() != QLatin1String("Tessal.app")) return false;
    const QFileInfo marker(bundle.filePath(QStringLiteral("tessal-bundle")));
    return marker.isFile() && !marker.isSymLink();
}

// Looks in the program's folder and one level up, so build/x and build/bin/x are both recognised,
// but build/a/b/x is not.
bool inBuildTree(const QFileInfo& exe) {
    QDir dir = exe.absoluteDir();
    if (QFileInfo::exists(dir.filePath(QStringLiteral("CMakeCache.txt")))) return true;
    return dir.cdUp() && QFileInfo::exists(dir.filePath(QStringLiteral("CMakeCache.txt")));
}

// The program of the first desktop entry named desktopFileName in the folders, when it can start.
QString installedProgram(const QStringList& applicationFolders, const QString& desktopFileName) {
    // Folder order is precedence. A file that cannot be opened is passed over, but the first one
    // opened decides the result, and a broken one hides any good entry further down.
    for (const QString& folder : applicationFolders) {
        QFile file(folder + QLatin1Char('/') + desktopFileName);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // The first entry found is the one the desktop uses, even when it is broken.
        QString program;
        for (const DesktopEntryGroup& group : parseDesktopEntryGroups(file.readAll())) {
            if (!group.wellFormed || group.name != u"Desktop Entry") continue;
            if (const std::optional<QString> exec = group.lastValue(u"Exec")) program = execProgram(*exec);
        }
        // Empty tells programToStart() that there is no usable installed copy, so it moves on to
        // its next choice.
        if (!XdgAutostartLoginItem::canStart(program)) return {};
        return resolvedProgram(program);
    }
    return {};
}

} // namespace

XdgAutostartLoginItem::Program XdgAutostartLoginItem::programToStart(const QString& executablePath,
                                                                     const QStringList& applicationFolders,
                                                                     const QString& desktopFileName) {
    if (!QDir::isAbsolutePath(executablePath)) return {{}, unknownPathReason()};
    const QFileInfo exe(executablePath);
    // The order of these checks decides the result. A bundle comes before an installed copy, so it
    // keeps starting itself, and the build tree test comes last, so a developer's copy can still
    // register the installed program.
    if (inSelfContainedBundle(exe)) return {exe.absoluteFilePath(), {}};
    if (const QString installed = installedProgram(applicationFolders, desktopFileName); !installed.isEmpty())
        return {installed, {}};
    if (!inBuildTree(exe)) return {exe.absoluteFilePath(), {}};
    return {
        {},
        QStringLiteral("This copy runs from its build folder, which a login item must not start: install "
                       "Tessal Vorn (its package, or make install) and switch Launch at Login on there.")};
}

// Without a known path, an entry or a readable program there is nothing to compare, so the answer
// is true. Links are resolved on both sides, so /usr/bin/x linking to /opt/x/x counts as the same
// program.
bool XdgAutostartLoginItem::startsThisCopy() const {
    if (!QDir::isAbsolutePath(m_executablePath)) return true;
    const EntryState entry = readEntry();
    if (!entry.exists || entry.program.isEmpty()) return true;
    return resolvedProgram(entry.program) == resolvedProgram(m_executablePath);
}

// Returns nothing on success and a sentence for the user on failure. The path checks come before
// the folder is created, so a refused path leaves no trace on disk.
std::optional<QString> XdgAutostartLoginItem::registerItem() {
    if (!QDir::isAbsolutePath(m_executablePath)) {
        return m_noProgramReason.isEmpty() ? unknownPathReason() : m_noProgramReason;
    }
    if (hasUnwritableCharacter(m_executablePath))
        return QStringLiteral("The application's path holds control characters that an autostart entry "
                              "cannot express.");

    const QString folder = m_configFolder + QStringLiteral("/autostart");
    // mkpath() also succeeds when the folder is already there, so registering again is no error.
    if (!QDir().mkpath(folder)) return QStringLiteral("Cannot create the folder %1.").arg(folder);

    QString error;
    // The text written has no Hidden key and sets the autostart key to true, so status() finds
    // neither switch against it.
    if (!writeFileAtomically(entryPath(), entryText(m_executablePath), &error))
        return QStringLiteral("Cannot write %1: %2.").arg(entryPath(), error);
    return std::nullopt;
}

std::optional<QString> XdgAutostartLoginItem::unregisterItem() {
    const QFileInfo info(entryPath());
    // An entry that is already gone counts as success. exists() follows links and is false for a
    // dangling one, so the link test is needed to have that removed too.
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    QFile file(entryPath());
    if (!file.remove()) return QStringLiteral("Cannot remove %1: %2.").arg(entryPath(), file.errorString());
    return std::nullopt;
}

// ---- PortalColorScheme ----

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QObject* parent)
    : ColorSchemeSource(parent), m_bus(std::move(bus)) {}

ColorScheme PortalColorScheme::fromValue(const QVariant& value) {
    // Each pass removes one D-Bus variant wrapper, and the limit of four keeps odd nesting from
    // running on. A uint 1 wrapped twice takes two passes and then reads as dark.
    QVariant v = value;
    for (int depth = 0;
         depth < 4 && v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        v = qvariant_cast<QDBusVariant>(v).variant();
    // The type is checked before converting because toUInt() would also accept a string such as
    // "1" or a boolean.
    if (v.metaType() != QMetaType::fromType<uint>() && v.metaType() != QMetaType::fromType<int>())
        return ColorScheme::noPreference;
    switch (v.toUInt()) {
    case 1:
        return ColorScheme::dark;
    case 2:
        return ColorScheme::light;
    default:
        return ColorScheme::noPreference;
    }
}

void PortalColorScheme::start() {
    // Without a bus connection m_started stays false, so a later call can try again; after a
    // successful start further calls do nothing and the signal is not connected twice.
    if (m_started || !m_bus.isConnected()) return;
    m_started = true;
    // Subscribing before reading leaves no gap in which a change could be missed. The slot is
    // named by its text signature, so renaming it or altering its parameters breaks the connection
    // at run time, not at compile time.
    m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

void PortalColorScheme::read(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), method);
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    // The watcher is a child of this object and the handler is bound to it, so no answer reaches a
    // destroyed object.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // Only an unknown ReadOne leads to a second call, so there are at most two. After another
        // error the scheme stays as it was, and the subscription still delivers later changes.
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Portals before version 2 know only Read.
            if (method == QLatin1String("ReadOne") &&
                reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                read(QStringLiteral("Read"));
            return;
        }
        // A change signalled meanwhile is newer than this answer.
        if (!m_sawChange && !reply.arguments().isEmpty()) set(fromValue(reply.arguments().constFirst()));
    });
}

void PortalColorScheme::onSettingChanged(const QString& nameSpace, const QString& key,
                                         const QDBusVariant& value) {
    // The portal sends this signal for other settings too; without the filter an unrelated value
    // would be read as a colour scheme.
    if (nameSpace != QLatin1String(kNamespace) || key != QLatin1String(kKey)) return;
    // Set even when the value equals the current one, since it still outdates a read that has not
    // been answered.
    m_sawChange = true;
    set(fromValue(value.variant()));
}

void PortalColorScheme::set(ColorScheme scheme) {
    if (scheme == m_scheme) return;
    // Stored before the signal, so a handler that calls scheme() sees the new value.
    m_scheme = scheme;
    Q_EMIT changed(scheme);
}

// An object is returned even when there is no program to start. Its path is then empty and
// registerItem() gives the reason found here, while an existing entry can still be read and
// removed.
std::unique_ptr<XdgAutostartLoginItem> XdgAutostartLoginItem::forThisProcess(const QString& configFolder) {
    const Program program =
        programToStart(executablePathOfThisProcess(),
                       QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
                       QString(kAppId) + QStringLiteral(".desktop"));
    return std::make_unique<XdgAutostartLoginItem>(configFolder, program.path, program.reason);
}

} // namespace tessal::platform
