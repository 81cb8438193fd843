#include "platform/linux/DBusNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace tessal::platform {
namespace {

QString notificationsInterface() {
    return QStringLiteral("org.freedesktop.Notifications");
}

// The sound theme's name for an incoming message (freedesktop sound naming).
QString messageSound() {
    return QStringLiteral("message-new-instant");
}

// Let the server choose how long the notification stays.
constexpr int kServerDefaultExpiry = -1;

} // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(std::move(service)) {}

DBusNotifier::~DBusNotifier() = default;

QString DBusNotifier::escapeMarkup(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

QVariantMap DBusNotifier::hints(bool sound) {
    QVariantMap h;
    if (sound)
        h.insert(QStringLiteral("sound-name"), messageSound());
    else
        h.insert(QStringLiteral("suppress-sound"), true);
    h.insert(QStringLiteral("desktop-entry"), desktopEntry());
    return h;
}

void DBusNotifier::requestAuthorization(bool alert, bool sound, std::function<void(bool granted)> done) {
    // Nothing to ask the user for: the answer is whether a server is there.
    Q_UNUSED(alert)
    Q_UNUSED(sound)
    // Ask afresh even when the capabilities are known: the server may have gone since.
    m_markup = Markup::Unknown;
    whenCapabilitiesKnown([done = std::move(done)](bool answered) {
        if (done) done(answered);
    });
}

void DBusNotifier::post(const QString& identifier, const QString& title, const QString& body, bool sound) {
    Q_UNUSED(identifier)
    if (m_markup != Markup::Unknown) {
        sendNotify(title, body, sound);
        return;
    }
    whenCapabilitiesKnown([this, title, body, sound](bool) { sendNotify(title, body, sound); });
}

void DBusNotifier::whenCapabilitiesKnown(std::function<void(bool answered)> waiter) {
    m_waiters.push_back(std::move(waiter));
    if (m_asking) return;
    m_asking = true;
    if (!m_bus.isConnected()) {
        // No bus at all: answer from the event loop all the same, as a failed call would.
        QMetaObject::invokeMethod(
            this, [this] { capabilitiesArrived(false, {}); }, Qt::QueuedConnection);
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        m_service, objectPath(), notificationsInterface(), QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isValid())
            capabilitiesArrived(true, reply.value());
        else
            capabilitiesArrived(false, {});
    });
}

void DBusNotifier::capabilitiesArrived(bool answered, const QStringList& capabilities) {
    m_asking = false;
    if (answered)
        m_markup = capabilities.contains(QStringLiteral("body-markup")) ? Markup::Yes : Markup::No;
    else
        m_markup = Markup::Unknown; // asked again next time
    // A waiter may post again; that lands in a fresh list.
    std::vector<std::function<void(bool)>> waiters;
    waiters.swap(m_waiters);
    for (auto& w : waiters)
        w(answered);
}

void DBusNotifier::sendNotify(const QString& title, const QString& body, bool sound) {
    if (!m_bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, objectPath(), notificationsInterface(),
                                                       QStringLiteral("Notify"));
    call << appName() << 0u << appIcon() << title << (m_markup == Markup::No ? body : escapeMarkup(body))
         << QStringList() << hints(sound) << kServerDefaultExpiry;
    // The id in the reply is not needed; the reply (or error) is dropped.
    m_bus.asyncCall(call, kCallTimeoutMs);
}

} // namespace tessal::platform
