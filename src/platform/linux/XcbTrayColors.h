#pragma once

#include "platform/TrayColors.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace tessal::platform {

// The XEmbed tray's colours: the _NET_SYSTEM_TRAY_COLORS property of the tray manager, the window
// that owns the selection _NET_SYSTEM_TRAY_S<screen>. The source keeps a connection of its own to
// the X server (Qt's connection hands its events to Qt), watches the manager's property, and follows
// a manager that leaves or a new one that announces itself on the root window. Without an X server,
// or with a tray that does not set the property, it reports nothing.
class XcbTrayColors final : public TrayColorSource {
    Q_OBJECT
public:
    // displayName as in $DISPLAY; empty means $DISPLAY itself.
    explicit XcbTrayColors(const QByteArray& displayName, QObject* parent = nullptr);
    ~XcbTrayColors() override;

    std::optional<TrayColors> colors() const override { return m_colors; }
    // Whether the X server could be reached (and still can).
    bool isConnected() const;
    // The tray manager's window, 0 while there is none.
    std::uint32_t managerWindow() const { return m_manager; }

private:
    void readEvents();
    // One event (an xcb_generic_event_t, whose type cannot be declared ahead).
    void handle(const void* event);
    // Looks up the selection's owner, watches it, and reads its colours.
    void findManager();
    void readColors();
    void set(const std::optional<TrayColors>& colors);
    void disconnectFromServer();

    struct Connection;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::uint32_t m_root = 0;
    std::uint32_t m_manager = 0;
    std::uint32_t m_selectionAtom = 0;
    std::uint32_t m_colorsAtom = 0;
    std::uint32_t m_managerAtom = 0;
    std::optional<TrayColors> m_colors;
};

} // namespace tessal::platform
