#pragma once

#include "update/SignedManifest.h"
#include "update/UpdatePrompter.h"
#include "update/VersionManifest.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace tessal {
class HttpClient;
} // namespace tessal

namespace tessal::update {

// The update host of this build and its three addresses.
struct UpdateHost {
    static QString name();      // a build setting
    static QUrl checkUrl();     // https://<host>/tessal-vorn/version.json
    static QUrl pageUrl();      // https://<host>/tessal-vorn/
    static QUrl downloadBase(); // https://<host>/tessal-vorn/
    static QUrl forHost(const QString& host, const QString& path);
    // The largest update archive this build downloads (a build setting).
    static qint64 maxArchiveBytes();
};

// Fetches the checker's view of the signed manifest; done gets it, or nothing for any failure (no
// reply, a body that is not a manifest, a missing or foreign signature, an older manifest than the
// one accepted last). A body that verifies and decodes is used whatever the HTTP status. done runs
// on context's thread.
void fetchVersionInfo(const ManifestSource& source, QObject* context,
                      std::function<void(std::optional<VersionInfo>)> done);

// The folder of the update log and the result file: $XDG_STATE_HOME/tessalvorn (default
// ~/.local/state/tessalvorn), given the session's XDG_STATE_HOME.
QString updateStateDir(const QString& xdgStateHome);
// The files in that folder.
QString updateLogPath(const QString& stateDir);
QString updateResultPath(const QString& stateDir);
// The version the newest accepted manifest offers.
QString acceptedManifestPath(const QString& stateDir);
// A path as the user reads it: the home folder as "~".
QString homeRelative(const QString& path);

// What the application's menus ask of the updater: a reported check, and the product page in the
// browser.
class UpdateCommands {
public:
    virtual ~UpdateCommands() = default;
    virtual void checkManually() = 0;
    virtual void openWebsite() = 0;
};

// When the user is asked about a newer build: a silent check at launch, a reported check on
// demand, and at launch the report of a previous attempt that did not finish. One offer at a
// time: while an offer is on screen or its install runs, no second offer is made. Main thread.
class UpdateChecker final : public QObject, public UpdateCommands {
    Q_OBJECT
public:
    struct Deps {
        HttpClient* client = nullptr;
        UpdatePrompter* prompter = nullptr;
        QUrl checkUrl;
        HttpLimits limits = defaultManifestLimits();
        QByteArray publicKey; // the manifest's signer
        QString acceptedManifestFile;
        QUrl pageUrl;
        QString hostName;
        QString currentVersion;
        QString resultFile;
        QString logFile;
        // Starts the install of the accepted version; it calls installFinished() when it ends.
        std::function<void(const QString& remoteVersion)> install;
        // For a copy that does not replace itself: the sentence that says how to update it. The
        // offer then opens the website instead of installing.
        std::optional<QString> manualUpdate;
        std::function<void(const QUrl&)> openUrl;
        // The pause before the previous attempt's report, in ms.
        int reportDelayMs = 600;
    };

    explicit UpdateChecker(Deps deps, QObject* parent = nullptr);

    // The previous attempt's report, then the silent check.
    void checkOnLaunch();
    // Offers a newer build when there is one; says nothing otherwise.
    void checkSilently();
    void checkManually() override;
    // The product page, in the browser.
    void openWebsite() override;
    // Reads and deletes the result file; reports an attempt that did not end in "ok".
    void checkPendingUpdateResult();
    void installFinished() { m_busy = false; }
    bool isBusy() const { return m_busy; }

    // The texts of the alerts.
    static UpdateAlert offerAlert(const QString& current, const QString& remote);
    static UpdateAlert manualOfferAlert(const QString& current, const QString& remote, const QString& how);
    static UpdateAlert upToDateAlert(const QString& current);
    static UpdateAlert couldNotCheckAlert(const QString& host);
    static UpdateAlert previousFailedAlert(const QString& message, const QString& logPath,
                                           const QString& host);
    // The message of a result file's text, or nothing when it reports success or is empty.
    static std::optional<QString> failureMessage(const QString& resultText);

private:
    void fetch(std::function<void(std::optional<VersionInfo>)> done);
    void evaluate(const VersionInfo& info, bool manual);

    Deps m_deps;
    bool m_busy = false;
};

} // namespace tessal::update
