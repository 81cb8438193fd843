#pragma once

#include "ServiceHost.h"

#include <QDBusVirtualObject>
#include <QMutex>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace tessal::test {

// A recording org.freedesktop.Notifications server: GetCapabilities and Notify.
class FakeNotificationsObject final : public QDBusVirtualObject {
public:
    struct Notify {
        QString appName;
        QVariant replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QVariant actions;
        QVariantMap hints;
        QVariant expireTimeout;
        QString signature;
    };

    void setCapabilities(const QStringList& caps);
    // GetCapabilities answers with an error.
    void setCapabilitiesFail(bool fail);
    int capabilityQuestions() const;
    QList<Notify> notifications() const;
    qsizetype notificationCount() const;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

private:
    mutable QMutex m_mutex;
    QStringList m_capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};
    bool m_capabilitiesFail = false;
    int m_capabilityQuestions = 0;
    QList<Notify> m_notifications;
};

// The notification server on the bus at an address, served from a thread of its own.
class FakeNotifications {
public:
    explicit FakeNotifications(const QString& address);

    bool ok() const { return m_ok; }
    FakeNotificationsObject& server() { return *m_object; }

private:
    ServiceHost m_host;
    FakeNotificationsObject* m_object; // owned by m_host
    bool m_ok = false;
};

} // namespace tessal::test
