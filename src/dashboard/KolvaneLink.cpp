/*
 * Finds a way to start Kolvane, or failing that to open its web page, and launches it. target()
 * tries the routes in a fixed order: a desktop entry, the user's AppImage, the system-wide one,
 * then the page through xdg-open. The constructor empties a malformed bundle id or page, which
 * switches off just that route. Nothing found is cached, so each query looks at the disk again.
 */
#include "dashboard/KolvaneLink.h"

#include "base/SmallFile.h"
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#ifndef TESSAL_KOLVANE_BUNDLE_ID
#error "TESSAL_KOLVANE_BUNDLE_ID is a setting of the build"
#endif
#ifndef TESSAL_KOLVANE_SITE_HOST
#error "TESSAL_KOLVANE_SITE_HOST is a setting of the build"
#endif

namespace tessal::dashboard {

using platform::LaunchCommand;

namespace {

// 256 * 1024 = 262144 bytes, handed to readSmallFile() as the limit for a desktop entry.
constexpr qsizetype kMaxEntryBytes = qsizetype{256} * 1024;

// Relative paths are refused, since their meaning would depend on the working directory.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

// Needs at least two parts joined by dots: "org.example.App" passes, while "App" and "a/b.c" do
// not. The id becomes a file name in desktopEntryCommand(), so a slash must not get through.
bool isReverseDnsName(const QString& id) {
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)+$"));
    return kName.match(id).hasMatch();
}

} // namespace

QString ProcessProgramStarter::findExecutable(const QString& name) const {
    return QStandardPaths::findExecutable(name);
}

bool ProcessProgramStarter::start(const LaunchCommand& command) {
    return m_launcher.open(command.program, command.arguments);
}

KolvanePlaces KolvanePlaces::standard() {
    KolvanePlaces places;
    places.applicationFolders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    places.userCopy = QDir::homePath() + QStringLiteral("/Applications/Kolvane.AppImage");
    places.systemCopy = QStringLiteral("/opt/Kolvane/Kolvane.AppImage");
    return places;
}

QString KolvaneLink::buildBundleId() {
    return QStringLiteral(TESSAL_KOLVANE_BUNDLE_ID);
}

QUrl KolvaneLink::buildSitePage() {
    QUrl page;
    page.setScheme(QStringLiteral("https"));
    // A host that fails strict parsing leaves a URL that the constructor turns into an empty one.
    page.setHost(QStringLiteral(TESSAL_KOLVANE_SITE_HOST), QUrl::StrictMode);
    page.setPath(QStringLiteral("/kolvane/"));
    return page;
}

// Each condition is evaluated before its branch moves from the parameter, so the checks see the
// intact value.
KolvaneLink::KolvaneLink(QString bundleId, QUrl sitePage, KolvanePlaces places, ProgramStarter& starter)
    : m_bundleId(isReverseDnsName(bundleId) ? std::move(bundleId) : QString()),
      m_sitePage(sitePage.isValid() && sitePage.scheme() == QLatin1String("https") &&
                         !sitePage.host().isEmpty()
                     ? std::move(sitePage)
                     : QUrl()),
      m_places(std::move(places)), m_starter(starter) {}

// Accepts an absolute path to an executable file or a bare name found by the starter. A relative
// path with a slash, such as "bin/tool", is refused.
bool KolvaneLink::canRun(const QString& program) const {
    if (program.isEmpty()) return false;
    if (QDir::isAbsolutePath(program)) return isExecutableFile(program);
    return !program.contains(u'/') && !m_starter.findExecutable(program).isEmpty();
}

// Returns nullopt when no entry is usable, and target() then goes on to the AppImage copies.
std::optional<LaunchCommand> KolvaneLink::desktopEntryCommand() const {
    if (m_bundleId.isEmpty()) return std::nullopt;
    const QString id = m_bundleId + QStringLiteral(".desktop");
    // Folder order is precedence: an entry in an earlier folder hides one of the same name further
    // on, even if the earlier one is unusable.
    for (const QString& folder : m_places.applicationFolders) {
        if (!QDir::isAbsolutePath(folder)) continue;
        const QString path = QDir(folder).filePath(id);
        if (!QFileInfo(path).isFile()) continue;

        // The first file of this name decides, whatever it holds.
        const std::optional<QByteArray> text = readSmallFile(path, kMaxEntryBytes);
        if (!text) return std::nullopt;
        const QList<platform::DesktopEntryGroup> groups = platform::parseDesktopEntryGroups(*text);
        const auto main =
            std::find_if(groups.begin(), groups.end(), [](const platform::DesktopEntryGroup& g) {
                return g.wellFormed && g.name == QLatin1String("Desktop Entry");
            });
        if (main == groups.end()) return std::nullopt;
        // A missing Type also fails here, because an empty optional does not equal the string.
        if (main->lastValue(u"Type") != QStringLiteral("Application")) return std::nullopt;
        if (platform::desktopBool(main->lastValue(u"Hidden").value_or(QString())) == true)
            return std::nullopt;
        // TryExec is checked only if present, whereas Exec is checked in every case.
        if (const auto tryExec = main->lastValue(u"TryExec"))
            if (!canRun(platform::unescapeDesktopValue(*tryExec))) return std::nullopt;
        if (!canRun(platform::execProgram(main->lastValue(u"Exec").value_or(QString())))) return std::nullopt;

        // The desktop's own tool starts it, so field codes, Terminal= and the like are honoured.
        const QString gio = m_starter.findExecutable(QStringLiteral("gio"));
        if (!gio.isEmpty()) return LaunchCommand{gio, {QStringLiteral("launch"), path}};
        // Takes the desktop file's id, unlike gio and kioclient, which get its full path.
        const QString gtkLaunch = m_starter.findExecutable(QStringLiteral("gtk-launch"));
        if (!gtkLaunch.isEmpty()) return LaunchCommand{gtkLaunch, {id}};
        for (const QString& name : {QStringLiteral("kioclient5"), QStringLiteral("kioclient")}) {
            const QString kioclient = m_starter.findExecutable(name);
            if (!kioclient.isEmpty()) return LaunchCommand{kioclient, {QStringLiteral("exec"), path}};
        }
        // The entry is fine but no tool can launch it, so the search ends without trying later
        // folders.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<platform::LaunchCommand> webPageCommand(const ProgramStarter& starter, const QUrl& page) {
    if (!page.isValid()) return std::nullopt;
    const QString xdgOpen = starter.findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) return std::nullopt;
    // Fully encoded, so the argument holds no raw spaces or non-ASCII characters.
    return platform::LaunchCommand{xdgOpen, {page.toString(QUrl::FullyEncoded)}};
}

// The order is the preference: if both AppImage copies exist, the user's wins, and the page is
// used only when no copy can be started.
KolvaneLink::Target KolvaneLink::target() const {
    if (auto command = desktopEntryCommand()) return {Found::desktopEntry, *command};
    if (isExecutableFile(m_places.userCopy)) return {Found::userCopy, {m_places.userCopy, {}}};
    if (isExecutableFile(m_places.systemCopy)) return {Found::systemCopy, {m_places.systemCopy, {}}};
    if (auto command = webPageCommand(m_starter, m_sitePage)) return {Found::webPage, *command};
    return {};
}

// The web page is a target but not an installation, so it does not count.
bool KolvaneLink::isInstalled() const {
    const Found found = target().found;
    return found == Found::desktopEntry || found == Found::userCopy || found == Found::systemCopy;
}

void KolvaneLink::openOrInstall() {
    // Resolved at the moment of the call, so a copy installed or removed since the last query is
    // taken into account.
    const Target now = target();
    if (now.found != Found::nothing) m_starter.start(now.command);
}

} // namespace tessal::dashboard
