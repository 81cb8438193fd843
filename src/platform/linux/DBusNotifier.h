#pragma once

#include "base/Constants.h"
#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace tessal::platform {

// Notifications through the desktop's notification server (org.freedesktop.Notifications) on the
// session bus. Every call is asynchronous, so the main thread never waits on the server.
//
// Many servers read the body as markup. The server's capabilities are asked once (the answer is
// kept once it came): when it lists "body-markup" the body is escaped, so outside text such as a
// process name is shown as written; a server without markup gets the text as it is. While the
// capabilities are unknown (the question failed or timed out) the body is escaped, the safe side.
//
// There is no permission to ask for: authorisation is granted when the server answers.
// The request identifier has no counterpart in the protocol; every post is a new notification.
class DBusNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 5000;
    static QString defaultService() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString objectPath() { return QStringLiteral("/org/freedesktop/Notifications"); }
    // The name the desktop entry gives the application, its desktop id and its icon (named by the id
    // in the icon theme).
    static QString appName() { return QStringLiteral("Tessal Vorn"); }
    static QString desktopEntry() { return kAppId; }
    static QString appIcon() { return kAppId; }

    explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                          QString service = defaultService(), QObject* parent = nullptr);
    ~DBusNotifier() override;

    void requestAuthorization(bool alert, bool sound, std::function<void(bool granted)> done = {}) override;
    void post(const QString& identifier, const QString& title, const QString& body, bool sound) override;

    // &, <, >, " and ' as character entities, for a body the server reads as markup.
    static QString escapeMarkup(const QString& text);
    // The Notify hints: the default message sound (or none), and our desktop entry.
    static QVariantMap hints(bool sound);

private:
    enum class Markup { Unknown, Yes, No };

    // Asks for the capabilities unless a question is already out; then runs every waiter with
    // whether the server answered.
    void whenCapabilitiesKnown(std::function<void(bool answered)> waiter);
    void capabilitiesArrived(bool answered, const QStringList& capabilities);
    void sendNotify(const QString& title, const QString& body, bool sound);

    QDBusConnection m_bus;
    QString m_service;
    Markup m_markup = Markup::Unknown;
    bool m_asking = false;
    std::vector<std::function<void(bool answered)>> m_waiters;
};

} // namespace tessal::platform
