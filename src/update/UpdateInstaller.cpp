/*
 * Takes one update from the request to the relaunch as a chain of callbacks: the manifest's reply
 * names the archive, the finished download starts the file work on a pool thread, and its outcome
 * is posted back to the main thread. Success, failure and cancelling finish in endAttempt, which
 * drops the requests and the private folder. m_running spans the whole attempt, and m_applying the
 * file work, which cannot be cancelled. The worker gets a copy of its inputs and does not read the
 * installer's members.
 */
#include "update/UpdateInstaller.h"

#include "net/HttpClient.h"
#include "update/BundleArchive.h"
#include "update/BundleSignature.h"
#include "update/DownloadCheck.h"
#include "update/UpdateChecker.h"
#include "update/UpdateFiles.h"
#include "update/VersionCompare.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>

namespace tessal::update {
namespace {

// The attempt's private folder goes whole, at any depth (QTemporaryDir's own removal stops at
// paths past PATH_MAX).
void removeAttemptFolder(std::unique_ptr<QTemporaryDir>& folder) {
    // Callable twice: the pointer is null after the first call. An invalid folder was never made,
    // so it has no path to remove.
    if (folder && folder->isValid()) removeTree(folder->path());
    folder.reset();
}

} // namespace

QString progressDetail(qint64 received, qint64 expected, const QString& version) {
    if (expected < 1) return formatBytes(received) + QStringLiteral(" downloaded \u00B7 ") + version;
    // 1,500,000 of 3,600,000 bytes gives 41. The cap matters when more arrives than was announced:
    // 4,000,000 of 3,600,000 would give 111.
    const qint64 percent = std::min<qint64>(100, received * 100 / expected);
    return QString::number(percent) + QStringLiteral("% \u00B7 ") + formatBytes(received) +
           QStringLiteral(" of ") + formatBytes(expected);
}

std::optional<QString> applyDownloadedUpdate(const ApplyInput& in) {
    if (const auto error = extractArchive(in.archivePath, in.extractDir))
        return QStringLiteral("Could not extract ") + in.archiveName + QStringLiteral(": ") + *error;
    const auto found = findAppBundle(in.extractDir);
    if (!found) return QStringLiteral("Tessal.app not found inside ") + in.archiveName + QLatin1Char('.');
    appendUpdateLog(in.logFile, QStringLiteral("Installing to ") + in.place.bundlePath);
    const Staged staged = stageBeside(*found, in.place.bundlePath);
    if (staged.error) return staged.error;
    // What is verified is exactly what is swapped in.
    if (const auto error = verifyBundle(staged.path, in.publicKey, in.acceptedVersion, in.runningVersion)) {
        // The staged copy lies beside the installed bundle, outside the attempt's folder, so the
        // cleanup in endAttempt would not reach it.
        removeTree(staged.path);
        return error;
    }
    if (const auto error = swapIn(staged.path, in.place.bundlePath, in.place.previousPath, in.swap)) {
        removeTree(staged.path);
        return error;
    }
    // The swap is done by now, so a result file that cannot be written does not turn the update
    // into a failure.
    writeUpdateResult(in.resultFile, QStringLiteral("ok"));
    return std::nullopt;
}

UpdateInstaller::UpdateInstaller(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {}

UpdateInstaller::~UpdateInstaller() {
    delete m_attempt.data();
    removeAttemptFolder(m_folder);
}

QString UpdateInstaller::installedText(const QString& remote) {
    return QStringLiteral("Tessal will restart now to finish applying ") + displayLabel(remote) +
           QLatin1Char('.');
}

void UpdateInstaller::cleanUpAfterUpdate(const InstallPlace& place) {
    if (!place.selfUpdating) return;
    removeTree(place.previousPath);
    const QDir parent = QFileInfo(place.bundlePath).absoluteDir();
    for (const QString& name : parent.entryList({QLatin1String(kIncomingBundlePrefix) + QLatin1Char('*')},
                                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        removeTree(parent.filePath(name));
}

void UpdateInstaller::log(const QString& message) const {
    appendUpdateLog(m_deps.logFile, message);
}

void UpdateInstaller::install(const QString& remote) {
    if (m_running) return;
    m_running = true;
    log(QStringLiteral("Update requested for ") + remote + QStringLiteral(" from ") + m_deps.runningVersion);
    m_attempt = new QObject(this);
    if (m_deps.progress) m_deps.progress->begin(remote, m_deps.hostName, [this] { cancel(); });
    // Everything of this attempt lives in a private folder made for it (0700).
    m_folder = std::make_unique<QTemporaryDir>();
    m_folder->setAutoRemove(false);
    // fail ends the attempt on the spot, so finished can be emitted before install returns.
    if (!m_folder->isValid()) return fail(QStringLiteral("Could not make a folder for the update."));
    // A manifest that is not signed, or older than the one accepted, counts as none: the default name.
    fetchSignedManifest({.client = m_deps.client,
                         .url = m_deps.checkUrl,
                         .limits = m_deps.manifestLimits,
                         .publicKey = m_deps.publicKey,
                         .acceptedFile = m_deps.acceptedManifestFile},
                        m_attempt,
                        [this, remote](const std::optional<QByteArray>& body) { fetched(remote, body); });
}

void UpdateInstaller::fetched(const QString& remote, const std::optional<QByteArray>& manifestBody) {
    const auto manifest = manifestBody ? decodeVersionManifest(*manifestBody) : std::nullopt;
    const auto name = archiveName(manifest, remote);
    if (!name) return fail(QStringLiteral("The update's archive name is not valid; nothing was downloaded."));
    log(QStringLiteral("Resolved zip: ") + *name);
    QUrl url = m_deps.downloadBase;
    // The name is joined as it is, so the base path must end in a slash: "/dl/" and "a.zip" give
    // "/dl/a.zip", but "/dl" gives "/dla.zip", which the next check refuses. That check also
    // refuses a name holding a slash, before the name is used as a path inside the attempt's
    // folder.
    url.setPath(url.path() + *name);
    if (!url.isValid() || url.fileName() != *name)
        return fail(QStringLiteral("The download address of ") + *name + QStringLiteral(" is not valid."));
    const QString path = m_folder->filePath(*name);
    HttpRequest request(HttpMethod::Get, url,
                        HttpLimits(m_deps.downloadIdle, m_deps.downloadDeadline, m_deps.maxArchiveBytes));
    m_deps.client->download(
        request, path, m_attempt,
        [this, remote](qint64 received, qint64 expected) {
            if (!m_deps.progress) return;
            m_deps.progress->setProgress(received, expected);
            m_deps.progress->setDetail(progressDetail(received, expected, remote));
        },
        [this, remote, name = *name, path](const HttpResult& r) { downloaded(remote, name, path, r); });
}

void UpdateInstaller::downloaded(const QString& remote, const QString& name, const QString& path,
                                 const HttpResult& result) {
    if (const auto error = checkDownload(result, name, path, m_deps.hostName)) return fail(*error);
    log(QStringLiteral("Downloaded ") + name + QStringLiteral(": ") +
        QString::number(QFileInfo(path).size()) + QStringLiteral(" bytes"));
    if (m_deps.progress) {
        m_deps.progress->setDetail(QStringLiteral("Installing ") + remote + QStringLiteral("\u2026"));
        m_deps.progress->setProgress(0, 0);
        m_deps.progress->setCancellable(false);
    }
    ApplyInput in;
    in.archivePath = path;
    in.archiveName = name;
    in.extractDir = m_folder->filePath(QStringLiteral("extract"));
    in.place = m_deps.place;
    in.publicKey = m_deps.publicKey;
    in.acceptedVersion = remote;
    in.runningVersion = m_deps.runningVersion;
    in.logFile = m_deps.logFile;
    in.resultFile = m_deps.resultFile;
    in.swap = m_deps.swap;
    // Set before the worker starts, so that cancel cannot remove the folder it reads from.
    m_applying = true;
    QPointer<UpdateInstaller> self(this);
    QThreadPool::globalInstance()->start([in, self, remote] {
        const auto error = applyDownloadedUpdate(in);
        // The installer may be destroyed while the worker runs, so the call is posted to the
        // application object. self is tested on the main thread, where the installer lives, so it
        // cannot vanish between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, remote, error] {
                if (self) self->applied(remote, error);
            },
            Qt::QueuedConnection);
    });
}

void UpdateInstaller::applied(const QString& remote, const std::optional<QString>& error) {
    m_applying = false;
    if (error) return fail(*error);
    log(QStringLiteral("Installed ") + remote);
    if (m_deps.progress) m_deps.progress->end();
    m_deps.prompter->ask({QStringLiteral("Update Installed"),
                          installedText(remote),
                          UpdateAlert::Style::informational,
                          {QStringLiteral("OK")}});
    // The attempt is closed before the relaunch, since relaunch ends this process and nothing
    // after it can be counted on. Until here m_running is set, so an install called while the
    // alert is open is ignored.
    endAttempt(true);
    if (m_deps.relaunch) m_deps.relaunch(m_deps.place.bundlePath + QStringLiteral("/bin/tessalvorn"));
}

void UpdateInstaller::cancel() {
    // File work under way is left to finish; stopping it here would take the archive from under
    // the worker.
    if (!m_running || m_applying) return;
    log(QStringLiteral("Update cancelled"));
    if (m_deps.progress) m_deps.progress->end();
    endAttempt(false);
}

void UpdateInstaller::fail(const QString& message) {
    log(QStringLiteral("Update failed: ") + message);
    if (m_deps.progress) m_deps.progress->end();
    // Index 0 is "Open Website"; "Cancel" gives 1 and closing the alert -1, and both just end the
    // attempt.
    const bool website =
        m_deps.prompter->ask({QStringLiteral("Update Failed"),
                              message,
                              UpdateAlert::Style::warning,
                              {QStringLiteral("Open Website"), QStringLiteral("Cancel")}}) == 0;
    if (website && m_deps.openUrl) m_deps.openUrl(m_deps.pageUrl);
    endAttempt(false);
}

void UpdateInstaller::endAttempt(bool installed) {
    // Deleting the context first stops callbacks that would use the folder. The QPointer then
    // reads null, so the destructor can delete it again without harm.
    delete m_attempt.data();
    removeAttemptFolder(m_folder);
    m_running = false;
    Q_EMIT finished(installed);
}

} // namespace tessal::update
