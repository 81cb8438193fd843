#pragma once

#include "base/BuildInfo.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace tessal {

class SingleInstance;

// What the first copy exports on the bus.
class ShowPanelAdaptor final : public QObject {
    Q_OBJECT
    // moc needs the name written out; SingleInstance checks it is the application id.
    Q_CLASSINFO("D-Bus Interface", "io.tessalvorn.TessalVorn")
public:
    explicit ShowPanelAdaptor(SingleInstance* owner);

public Q_SLOTS:
    Q_SCRIPTABLE void ShowPanel();

private:
    SingleInstance* m_owner;
};

// One copy of the application per user session. The first copy owns a well-known name on the
// session bus and answers ShowPanel there; a later copy finds the name taken, asks the owner to
// show its panel and leaves. Without a session bus the copies meet at a lock file in the runtime
// folder instead (the later one cannot show the first one's panel then, it only leaves).
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // The application id, as the bus name, the interface and (in path form) the object path.
    static constexpr const char* kServiceName = TESSAL_APP_ID;
    static constexpr const char* kObjectPath = "/io/tessalvorn/TessalVorn";
    static constexpr const char* kInterface = TESSAL_APP_ID;
    static constexpr int kCallTimeoutMs = 3000;

    // bus may be a disconnected connection; lockFolder is where the lock file goes without a bus
    // (lockFolderFor the session's runtime folder).
    SingleInstance(QDBusConnection bus, QString lockFolder, QObject* parent = nullptr);

    // The session's XDG_RUNTIME_DIR when it is an absolute folder that exists, else the temporary folder.
    static QString lockFolderFor(const QString& xdgRuntimeDir);
    ~SingleInstance() override;

    // True when this copy is the one that runs: it holds the name (or the lock) until destroyed.
    // False when another copy runs; it has been asked to show its panel.
    bool claim();
    bool isPrimary() const { return m_primary; }
    QString lockFilePath() const;

Q_SIGNALS:
    // Another copy was started: show the panel.
    void showRequested();

private:
    bool claimName();
    bool claimLockFile();
    void askOwnerToShow();

    QDBusConnection m_bus;
    QString m_lockFolder;
    QObject* m_exported = nullptr;
    int m_lockFd = -1;
    bool m_primary = false;
    bool m_ownsName = false;
};

} // namespace tessal
