/*
 * Serves the battery item on the session bus and turns the host's calls into click signals. The
 * item holds the state, and an adaptor attached to it exposes that state as D-Bus properties,
 * passes host calls in and sends change signals out. Setters store a new value before they signal,
 * because hosts answer a signal by reading the property again. Construction exports the object,
 * claims a bus name and then registers with the watcher; withdrawing undoes the export and the
 * name once.
 */
#include "shell/StatusNotifierItem.h"

#include "base/Constants.h"
#include "shell/DBusMenuExporter.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QtEndian>

#include <atomic>
#include <unistd.h>

namespace tessal {

Q_LOGGING_CATEGORY(lcSni, "tessal.sni")

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap) {
    arg.beginStructure();
    // The order of the fields is the wire signature (iiay), and the reading operator must take
    // them in the same order.
    arg << pixmap.width << pixmap.height << pixmap.bytes;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap) {
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip) {
    arg.beginStructure();
    // Gives (sa(iiay)ss); the list in the middle is written through the SniPixmap operator.
    arg << tip.iconName << tip.pixmaps << tip.title << tip.body;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip) {
    arg.beginStructure();
    arg >> tip.iconName >> tip.pixmaps >> tip.title >> tip.body;
    arg.endStructure();
    return arg;
}

namespace {

// The wire face of the item: org.kde.StatusNotifierItem with the Ayatana label.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(tessal::SniPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(tessal::SniPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(tessal::SniPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(tessal::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ orderingIndex)
public:
    // Being a child of the item is what lets ExportAdaptors find the adaptor, and it is deleted
    // with the item.
    explicit StatusNotifierItemAdaptor(SniStatusItem* item) : QDBusAbstractAdaptor(item), m_item(item) {
        // Automatic relaying matches signals by name, and the item's newIcon differs from the
        // wire's NewIcon, so the three are connected by hand.
        setAutoRelaySignals(false);
        connect(item, &SniStatusItem::newIcon, this, &StatusNotifierItemAdaptor::NewIcon);
        connect(item, &SniStatusItem::newToolTip, this, &StatusNotifierItemAdaptor::NewToolTip);
        connect(item, &SniStatusItem::newLabel, this, &StatusNotifierItemAdaptor::XAyatanaNewLabel);
    }

    QString category() const { return QStringLiteral("Hardware"); }
    QString id() const { return kAppId; } // the application id, as hosts that remember items expect
    QString title() const { return m_item->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Shared by the icon name properties: with no name to look up in a theme, a host has the
    // images in IconPixmap to draw from.
    QString empty() const { return {}; }
    SniPixmapList iconPixmap() const { return m_item->iconPixmaps(); }
    SniPixmapList noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return m_item->toolTip(); }
    // False tells the host that a primary click should call Activate rather than just open the
    // menu.
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QString::fromLatin1(SniStatusItem::kMenuPath)); }
    QString label() const { return m_item->label(); }
    QString labelGuide() const { return QString::fromLatin1(SniStatusItem::kLabelGuide); }
    uint orderingIndex() const { return 0; }

public Q_SLOTS:
    void Activate(int x, int y) { m_item->activate(x, y); }
    void SecondaryActivate(int x, int y) { m_item->secondaryActivate(x, y); }
    void ContextMenu(int x, int y) { m_item->contextMenu(x, y); }
    // Accepted and ignored, so a host that forwards the wheel gets a normal reply instead of an
    // unknown method error.
    void Scroll(int delta, const QString& orientation) {
        Q_UNUSED(delta)
        Q_UNUSED(orientation)
    }
    void ProvideXdgActivationToken(const QString& token) { Q_UNUSED(token) }

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void NewMenu();
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    SniStatusItem* m_item;
};

// Counts the items of this process and is raised before use: with pid 4242 the first two names end
// in -4242-1 and -4242-2.
std::atomic<int> g_itemCount{0};

} // namespace

void SniStatusItem::registerTypes() {
    // The static's initializer runs once per process, however many items are made. The types must
    // be known to QtDBus before the adaptor's properties can be sent.
    static const bool done = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    (void)done;
}

SniStatusItem::SniStatusItem(QDBusConnection bus, Clock& clock, QObject* parent)
    : StatusItem(parent), m_bus(std::move(bus)), m_pairing(clock) {
    registerTypes();
    new StatusNotifierItemAdaptor(this);
    m_menu = std::make_unique<DBusMenuExporter>(m_bus, QString::fromLatin1(kMenuPath));
    // A name of its own for every item: a rebuilt item is a new one to the watcher.
    m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++g_itemCount);
    // The order matters: the object is exported before the name is claimed, so whoever sees the
    // name finds the object behind it. A failed step skips the ones after it.
    m_served = m_bus.isConnected() &&
               m_bus.registerObject(QString::fromLatin1(kItemPath), this, QDBusConnection::ExportAdaptors) &&
               m_bus.registerService(m_serviceName);
    if (!m_served) {
        qCWarning(lcSni) << "cannot serve the status item on the session bus:" << m_bus.lastError().message();
        return;
    }
    // A watcher that starts later, or starts again, gets the item anew.
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), m_bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    // An empty new owner means the watcher left; a new one knows nothing of earlier registrations,
    // so the flag is cleared in both cases.
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                m_registered = false;
                if (!newOwner.isEmpty()) registerWithWatcher();
            });
    // The service watcher reports only later changes, so a watcher that is already running needs
    // this first call.
    registerWithWatcher();
}

SniStatusItem::~SniStatusItem() {
    withdraw();
}

void SniStatusItem::withdraw() {
    // Makes a second call do nothing: a replaced item is withdrawn at once and comes through here
    // again from its destructor.
    if (!m_served) return;
    m_served = false;
    m_registered = false;
    // The watcher drops the item when its name goes.
    m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(QString::fromLatin1(kItemPath));
    m_menu.reset();
}

void SniStatusItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QString::fromLatin1(kWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
    call << QString::fromLatin1(kItemPath);
    // Asynchronous, so a slow watcher does not block the main thread. The call watcher is a child
    // of the item, so no reply reaches an item that has been destroyed.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        if (reply.isError()) {
            // No watcher (yet): the owner watch registers once one is there.
            if (reply.error().type() != QDBusError::ServiceUnknown)
                qCWarning(lcSni) << "the status notifier watcher refused the item:"
                                 << reply.error().message();
            return;
        }
        m_registered = true;
        Q_EMIT registered();
    });
}

void SniStatusItem::setMenu(QMenu* menu) {
    // The exporter is gone after withdraw().
    if (m_menu) m_menu->setMenu(menu);
}

QString SniStatusItem::title() const {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Tessal Vorn") : name;
}

SniToolTip SniStatusItem::toolTip() const {
    // The status title heads the tooltip, so a host that draws no label still shows it.
    SniToolTip tip;
    // With the label "57% 2h 03m" that text is the heading; before a label is set, the
    // application's name stands in.
    tip.title = m_label.isEmpty() ? title() : m_label;
    tip.body = m_toolTip;
    return tip;
}

void SniStatusItem::setGlyph(const BatteryGlyphState& glyph) {
    // An unset glyph equals no state, so the first call gets through even with a default one.
    if (m_glyph == glyph) return;
    m_glyph = glyph;
    updateIcon();
}

void SniStatusItem::setInk(const GlyphInk& ink) {
    if (m_ink == ink) return;
    m_ink = ink;
    // Ink may arrive before any glyph; it is then just kept for the first setGlyph(), as
    // updateIcon() needs a glyph to draw.
    if (m_glyph) updateIcon();
}

void SniStatusItem::updateIcon() {
    m_pixmaps = pixmapsOf(*m_glyph, m_ink);
    Q_EMIT newIcon();
}

void SniStatusItem::setLabel(const QString& label) {
    if (m_label == label) return;
    m_label = label;
    // The label is also the tooltip's title, so a change to it has to announce both.
    Q_EMIT newLabel(m_label, QString::fromLatin1(kLabelGuide));
    Q_EMIT newToolTip();
}

void SniStatusItem::setToolTip(const QString& toolTip) {
    if (m_toolTip == toolTip) return;
    m_toolTip = toolTip;
    Q_EMIT newToolTip();
}

void SniStatusItem::activate(int x, int y) {
    // Set before the signals go out, so their receivers can read clickPoint(). Only (0, 0) counts
    // as no point; (0, 5) is kept.
    setClickPoint(x == 0 && y == 0 ? std::nullopt : std::optional<QPoint>(QPoint(x, y)));
    const ActivationPairing::Result result = m_pairing.trigger();
    if (result == ActivationPairing::Result::click) Q_EMIT clicked();
    if (result == ActivationPairing::Result::doubleClick) Q_EMIT doubleClicked();
}

void SniStatusItem::secondaryActivate(int x, int y) {
    setClickPoint(x == 0 && y == 0 ? std::nullopt : std::optional<QPoint>(QPoint(x, y)));
    // A secondary activation is a double click by itself, so it skips trigger() and resets the
    // pairing.
    m_pairing.reset();
    Q_EMIT doubleClicked();
}

void SniStatusItem::contextMenu(int x, int y) {
    const std::optional<QPoint> at = x == 0 && y == 0 ? std::nullopt : std::optional<QPoint>(QPoint(x, y));
    setClickPoint(at);
    m_pairing.reset();
    // Without a point the signal carries a null QPoint, while clickPoint() stays empty.
    Q_EMIT rightClicked(at.value_or(QPoint()));
}

SniPixmap SniStatusItem::pixmapOf(const QImage& image) {
    // Makes every pixel one 32-bit 0xAARRGGBB value with plain, not premultiplied, alpha, whatever
    // format came in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniPixmap out;
    out.width = argb.width();
    out.height = argb.height();
    // Four bytes a pixel: 22 by 22 takes 1936. A null image gives 0 by 0 and no bytes.
    out.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto* dest = reinterpret_cast<uchar*>(out.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // Fixes the byte order on any machine: 0xFF102030 is written as FF 10 20 30.
            qToBigEndian(line[x], dest);
            dest += 4;
        }
    }
    return out;
}

SniPixmapList SniStatusItem::pixmapsOf(const BatteryGlyphState& glyph, const GlyphInk& ink) {
    SniPixmapList out;
    // One image per tray size, so the host can pick the closest instead of scaling a single one.
    for (int size : MenuBarBatteryIcon::trayIconSizes())
        out << pixmapOf(MenuBarBatteryIcon::trayImage(size, glyph, ink));
    return out;
}

} // namespace tessal

#include "StatusNotifierItem.moc"
