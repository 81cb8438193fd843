/*
 * Plays a GeoClue2 location service on D-Bus for tests. One virtual object takes the calls for the
 * whole path tree, and a single function picks the reply from path, interface and member. Test
 * thread and service thread meet in one shared, mutex-guarded struct: setState() changes what
 * later calls get, while desktopId() and starts() read back what the client did. Start and Stop
 * flip a flag that decides whether the client has a location to offer.
 */
#include "FakeGeoClue.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

namespace tessal::test {

// Held through shared_ptr by both the FakeGeoClue and the object on the bus, so neither depends on
// the other's lifetime. Once the object is served, the mutex must be held for each access to these
// fields.
struct FakeGeoClue::Shared {
    GeoClueState state;
    mutable QMutex mutex;
    QString desktopId;
    int starts = 0;
    bool started = false;
};

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/GeoClue2");
const QString kManagerPath = kRoot + QStringLiteral("/Manager");
const QString kClientPath = kRoot + QStringLiteral("/Client/1");
const QString kLocationPath = kRoot + QStringLiteral("/Client/1/Location/1");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kAccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

// Every object under the service's root.
class GeoClueObjects final : public QDBusVirtualObject {
public:
    explicit GeoClueObjects(std::shared_ptr<FakeGeoClue::Shared> shared) : m_shared(std::move(shared)) {}

    // Returns true for refused and unknown calls as well, since answer() produces an error reply
    // for those.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        connection.send(answer(message));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    // Keeps the lock until the reply is built, so a concurrent setState() can't mix old and new
    // values in one answer. property() runs under this lock and must not take it again, because
    // QMutex is not recursive.
    QDBusMessage answer(const QDBusMessage& message) {
        QMutexLocker lock(&m_shared->mutex);
        const GeoClueState& s = m_shared->state;
        const QString path = message.path();
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (path == kManagerPath && member == QLatin1String("GetClient")) {
            if (s.refuseClient) return message.createErrorReply(kAccessDenied, QStringLiteral("not allowed"));
            return message.createReply(QVariant::fromValue(QDBusObjectPath(kClientPath)));
        }
        if (path == kClientPath && member == QLatin1String("Start")) {
            // A refused Start returns before the counter, so starts() counts accepted calls and
            // Location stays "/".
            if (s.refuseStart) return message.createErrorReply(kAccessDenied, QStringLiteral("not allowed"));
            ++m_shared->starts;
            m_shared->started = true;
            return message.createReply();
        }
        if (path == kClientPath && member == QLatin1String("Stop")) {
            // The count of starts is kept, so Start, Stop, Start gives 2.
            m_shared->started = false;
            return message.createReply();
        }
        // Arguments are interface, property name and value. Setting a property other than
        // DesktopId succeeds too, but its value is dropped. The value travels as a D-Bus variant
        // and has to be unwrapped before it is text.
        if (message.interface() == kProperties && member == QLatin1String("Set") && args.size() == 3) {
            if (args.at(1).toString() == QLatin1String("DesktopId"))
                m_shared->desktopId = args.at(2).value<QDBusVariant>().variant().toString();
            return message.createReply();
        }
        if (message.interface() == kProperties && member == QLatin1String("Get") && args.size() == 2) {
            // An invalid QVariant means the property is unknown at that path; the call then falls
            // through to the error reply below.
            const QVariant value = property(path, args.at(1).toString());
            if (value.isValid()) return message.createReply(QVariant::fromValue(QDBusVariant(value)));
        }
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                        QStringLiteral("not served by the fake"));
    }

    QVariant property(const QString& path, const QString& name) const {
        const GeoClueState& s = m_shared->state;
        // Needs both an accepted Start and hasLocation. With hasLocation true the answer is "/"
        // before Start, kLocationPath after it, and "/" again after Stop.
        if (path == kClientPath && name == QLatin1String("Location"))
            return QVariant::fromValue(
                QDBusObjectPath(m_shared->started && s.hasLocation ? kLocationPath : QStringLiteral("/")));
        if (path == kClientPath && name == QLatin1String("Active")) return m_shared->started;
        // What follows belongs to the location object, which answers whether or not the client is
        // started.
        if (path != kLocationPath) return {};
        if (name == QLatin1String("Latitude")) return s.latitude;
        if (name == QLatin1String("Longitude")) return s.longitude;
        if (name == QLatin1String("Accuracy")) return s.accuracy;
        if (name == QLatin1String("Altitude")) return -1.7976931348623157e308;
        if (name == QLatin1String("Speed") || name == QLatin1String("Heading")) return -1.0;
        return {};
    }

    std::shared_ptr<FakeGeoClue::Shared> m_shared;
};

} // namespace

FakeGeoClue::FakeGeoClue(const QString& address, const GeoClueState& state)
    : m_shared(std::make_shared<Shared>()), m_host(address, QStringLiteral("fake-geoclue")) {
    // Needs no lock: the object that shares this struct is not on the bus yet.
    m_shared->state = state;
    // The name is claimed last, so a client that sees the service appear already finds its
    // objects. A failing step skips the rest and leaves ok() false.
    m_ok = m_host.isConnected() &&
           m_host.serve(kRoot, new GeoClueObjects(m_shared), QDBusConnection::SubPath) &&
           m_host.registerService(QStringLiteral("org.freedesktop.GeoClue2"));
}

void FakeGeoClue::setState(const GeoClueState& state) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->state = state;
}

QString FakeGeoClue::desktopId() const {
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->desktopId;
}

int FakeGeoClue::starts() const {
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->starts;
}

} // namespace tessal::test
