/*
 * Decides when the user hears about a newer build and what the answer starts. A check goes through
 * fetch() to the signed manifest and, if that yields a version, to evaluate(), which compares it
 * with the running one and asks. m_busy ties an offer to its install: it is set before the
 * question and cleared once that ends without an install or, after one starts, by
 * installFinished(). The result file carries the outcome of an earlier attempt into the next
 * start. The first button of an offer or failure report is the one acted on, as answer 0, so
 * button order matters.
 */
#include "update/UpdateChecker.h"

#include "base/Constants.h"
#include "net/HttpClient.h"
#include "net/Utf8.h"
#include "update/VersionCompare.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace tessal::update {

QString UpdateHost::name() {
    return QStringLiteral(TESSAL_UPDATE_HOST);
}

// The path must start with a slash: QUrl treats a host followed by a relative path as invalid.
QUrl UpdateHost::forHost(const QString& host, const QString& path) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(path);
    return url;
}

// Widening to 64 bits before multiplying keeps the product out of int: a setting of 2048 would
// give 2147483648, one past the largest 32-bit int.
qint64 UpdateHost::maxArchiveBytes() {
    return qint64{TESSAL_UPDATE_MAX_ARCHIVE_MB} * 1024 * 1024;
}

QUrl UpdateHost::checkUrl() {
    return forHost(name(), QStringLiteral("/tessal-vorn/version.json"));
}

QUrl UpdateHost::pageUrl() {
    return forHost(name(), QStringLiteral("/tessal-vorn/"));
}

QUrl UpdateHost::downloadBase() {
    return forHost(name(), QStringLiteral("/tessal-vorn/"));
}

void fetchVersionInfo(const ManifestSource& source, QObject* context,
                      std::function<void(std::optional<VersionInfo>)> done) {
    fetchSignedManifest(source, context, [done = std::move(done)](std::optional<QByteArray> body) {
        done(body ? decodeVersionInfo(*body) : std::nullopt);
    });
}

// An empty or relative value falls back to the home folder: "state" gives
// ~/.local/state/tessalvorn, while "/data/state" gives /data/state/tessalvorn.
QString updateStateDir(const QString& xdgStateHome) {
    QString base = xdgStateHome;
    // The base directory rules: only an absolute path counts.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/tessalvorn");
}

QString updateLogPath(const QString& stateDir) {
    return stateDir + QStringLiteral("/update.log");
}

QString updateResultPath(const QString& stateDir) {
    return stateDir + QStringLiteral("/update-result.txt");
}

QString acceptedManifestPath(const QString& stateDir) {
    return stateDir + QStringLiteral("/manifest-version");
}

QString homeRelative(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home) return QStringLiteral("~");
    // The slash in the prefix keeps sibling folders apart: with home /home/u, /home/u/x becomes
    // ~/x and /home/u2/x stays as it is.
    if (path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
    return path;
}

UpdateChecker::UpdateChecker(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {}

UpdateAlert UpdateChecker::offerAlert(const QString& current, const QString& remote) {
    return {QStringLiteral("Tessal Update Available"),
            QStringLiteral("You're running ") + displayLabel(current) + QStringLiteral(".\n\n") +
                displayLabel(remote) +
                QStringLiteral(" is available.\n\nDownload and install now? Tessal will restart when done."),
            UpdateAlert::Style::informational,
            {QStringLiteral("Install Update"), QStringLiteral("Later")}};
}

UpdateAlert UpdateChecker::manualOfferAlert(const QString& current, const QString& remote,
                                            const QString& how) {
    return {QStringLiteral("Tessal Update Available"),
            QStringLiteral("You're running ") + displayLabel(current) + QStringLiteral(".\n\n") +
                displayLabel(remote) + QStringLiteral(" is available.\n\n") + how,
            UpdateAlert::Style::informational,
            {QStringLiteral("Open Website"), QStringLiteral("Later")}};
}

UpdateAlert UpdateChecker::upToDateAlert(const QString& current) {
    return {QStringLiteral("You're Up to Date"),
            QStringLiteral("Tessal ") + displayLabel(current) +
                QStringLiteral(" is the newest build available."),
            UpdateAlert::Style::informational,
            {QStringLiteral("OK")}};
}

UpdateAlert UpdateChecker::couldNotCheckAlert(const QString& host) {
    return {QStringLiteral("Could Not Check for Updates"),
            QStringLiteral("Could not reach ") + host +
                QStringLiteral(". Check your internet connection and try again."),
            UpdateAlert::Style::warning,
            {QStringLiteral("OK")}};
}

UpdateAlert UpdateChecker::previousFailedAlert(const QString& message, const QString& logPath,
                                               const QString& host) {
    return {QStringLiteral("Previous Update Did Not Complete"),
            message + QStringLiteral("\n\nCheck ") + homeRelative(logPath) +
                QStringLiteral(" or reinstall from ") + host + QStringLiteral("/tessal."),
            UpdateAlert::Style::warning,
            {QStringLiteral("Open Website"), QStringLiteral("OK")}};
}

// The text is a status, then optionally a bar and a message. "ok" or "ok|done" gives nothing,
// "failed|Disk full|retry" gives "Disk full|retry" since only the first bar splits, and a bare
// "failed" gets the general sentence.
std::optional<QString> UpdateChecker::failureMessage(const QString& resultText) {
    const QString text = resultText.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    const QString status = bar < 0 ? text : text.left(bar);
    if (status == QLatin1String("ok")) return std::nullopt;
    if (bar < 0) return QStringLiteral("The update helper did not finish successfully.");
    return text.mid(bar + 1);
}

// Neither call waits for its alert: the report comes after a timer and the offer after the fetch,
// so this order does not settle which is shown first.
void UpdateChecker::checkOnLaunch() {
    checkPendingUpdateResult();
    checkSilently();
}

void UpdateChecker::fetch(std::function<void(std::optional<VersionInfo>)> done) {
    fetchVersionInfo({.client = m_deps.client,
                      .url = m_deps.checkUrl,
                      .limits = m_deps.limits,
                      .publicKey = m_deps.publicKey,
                      .acceptedFile = m_deps.acceptedManifestFile},
                     this, std::move(done));
}

void UpdateChecker::checkSilently() {
    fetch([this](std::optional<VersionInfo> info) {
        // Silent at launch: nothing unless a newer build is there.
        if (info && isNewer(remoteVersion(*info), m_deps.currentVersion)) evaluate(*info, false);
    });
}

void UpdateChecker::checkManually() {
    fetch([this](std::optional<VersionInfo> info) {
        // The user asked for this check, so a failed fetch gets an alert here, where
        // checkSilently() drops it.
        if (!info) {
            m_deps.prompter->ask(couldNotCheckAlert(m_deps.hostName));
            return;
        }
        evaluate(*info, true);
    });
}

void UpdateChecker::openWebsite() {
    // An unset openUrl makes this do nothing; calling an empty std::function would throw.
    if (m_deps.openUrl) m_deps.openUrl(m_deps.pageUrl);
}

void UpdateChecker::evaluate(const VersionInfo& info, bool manual) {
    const QString remote = remoteVersion(info);
    // Comes before the busy test, so a manual check that finds nothing newer is still answered
    // during an install.
    if (!isNewer(remote, m_deps.currentVersion)) {
        if (manual) m_deps.prompter->ask(upToDateAlert(m_deps.currentVersion));
        return;
    }
    // One offer at a time: a second check while one is on screen or installing offers nothing.
    if (m_busy) return;
    // Set ahead of the prompter calls, so a check that lands while the question is open stops at
    // the test above.
    m_busy = true;
    m_deps.prompter->activate();
    if (m_deps.manualUpdate) {
        if (m_deps.prompter->ask(manualOfferAlert(m_deps.currentVersion, remote, *m_deps.manualUpdate)) == 0)
            openWebsite();
        m_busy = false;
        return;
    }
    if (m_deps.prompter->ask(offerAlert(m_deps.currentVersion, remote)) == 0 && m_deps.install) {
        // m_busy stays true past the return below; until installFinished() is called, later checks
        // make no offer.
        m_deps.install(remote); // as the manifest gave it; installFinished() ends the attempt
        return;
    }
    m_busy = false;
}

void UpdateChecker::checkPendingUpdateResult() {
    QFile file(m_deps.resultFile);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.read(kManifestMaxBytes); // a result line is far shorter
    file.close();
    const auto text = decodeUtf8Strict(bytes);
    if (!text) return; // not ours to read: left in place
    // Removed before the text is judged, for success and failure alike, so the next start does not
    // report the same attempt again.
    QFile::remove(m_deps.resultFile);
    const auto message = failureMessage(*text);
    if (!message) return;
    const UpdateAlert alert = previousFailedAlert(*message, m_deps.logFile, m_deps.hostName);
    // The alert is captured by value and the timer is tied to this object, so a checker destroyed
    // during the pause shows nothing.
    QTimer::singleShot(m_deps.reportDelayMs, this, [this, alert] {
        if (m_deps.prompter->ask(alert) == 0) openWebsite();
    });
}

} // namespace tessal::update
