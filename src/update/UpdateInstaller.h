#pragma once

#include "update/BundleSwap.h"
#include "update/InstallPlace.h"
#include "update/SignedManifest.h"
#include "update/UpdateProgress.h"
#include "update/UpdatePrompter.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace tessal {
class HttpClient;
class HttpResult;
} // namespace tessal

namespace tessal::update {

// The detail line of a download's progress: "1.5 MB downloaded · v0.2" while the size is not
// known, else "42% · 1.5 MB of 3.6 MB" (truncated, at most 100 %).
QString progressDetail(qint64 received, qint64 expected, const QString& version);

// What the file work of an attempt needs, once the archive is on disk.
struct ApplyInput {
    QString archivePath;
    QString archiveName;
    QString extractDir; // inside the attempt's private folder
    InstallPlace place;
    QByteArray publicKey;
    QString acceptedVersion;
    QString runningVersion;
    QString logFile;
    QString resultFile;
    SwapOptions swap;
};
// Extracts the archive, finds the bundle, stages it beside the installed one, verifies the staged
// copy and swaps it in, then records "ok" in the result file. Any thread. Nothing on success, else
// the user's message (the installed bundle is then as it was).
std::optional<QString> applyDownloadedUpdate(const ApplyInput& in);

// One update attempt at a time, from the accepted version to the relaunch: the manifest again (for
// the archive's name), the download with progress into a private folder made for the attempt, the
// checks of the file, then the file work on a worker thread, then "Update Installed" (and the new
// copy starts) or "Update Failed". Main thread.
class UpdateInstaller final : public QObject {
    Q_OBJECT
public:
    struct Deps {
        HttpClient* client = nullptr;
        UpdatePrompter* prompter = nullptr;
        UpdateProgress* progress = nullptr;
        QUrl checkUrl;
        HttpLimits manifestLimits = defaultManifestLimits();
        QString acceptedManifestFile;
        QUrl downloadBase;
        QUrl pageUrl;
        QString hostName;
        QString runningVersion;
        InstallPlace place;
        QByteArray publicKey; // signs the manifest and the bundle
        QString logFile;
        QString resultFile;
        qint64 maxArchiveBytes = 0;
        std::chrono::milliseconds downloadIdle{180000};
        std::chrono::milliseconds downloadDeadline{1800000};
        SwapOptions swap;
        std::function<void(const QUrl&)> openUrl;
        // Starts the new copy (told to wait for this process) and ends this one.
        std::function<void(const QString& executable)> relaunch;
    };

    explicit UpdateInstaller(Deps deps, QObject* parent = nullptr);
    ~UpdateInstaller() override;

    // Starts an attempt; ignored while one runs.
    void install(const QString& remoteVersion);
    // Stops an attempt that is still fetching or downloading.
    void cancel();
    bool isRunning() const { return m_running; }

    static QString installedText(const QString& remote);
    // At start: the copy an update replaced, and staged copies an interrupted attempt left beside
    // the bundle, are removed.
    static void cleanUpAfterUpdate(const InstallPlace& place);

Q_SIGNALS:
    // The attempt ended: installed (the relaunch follows), failed or cancelled.
    void finished(bool installed);

private:
    void log(const QString& message) const;
    void fetched(const QString& remote, const std::optional<QByteArray>& manifestBody);
    void downloaded(const QString& remote, const QString& name, const QString& path,
                    const HttpResult& result);
    void applied(const QString& remote, const std::optional<QString>& error);
    void fail(const QString& message);
    void endAttempt(bool installed);

    Deps m_deps;
    bool m_running = false;
    bool m_applying = false;
    QPointer<QObject> m_attempt; // the requests of the attempt under way die with it
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace tessal::update
