#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <span>

namespace tessal::platform {

// One colour as the X tray protocol states it: 16 bits a channel.
struct TrayColor {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;

    bool operator==(const TrayColor&) const = default;
};

// The colours a system tray asks its icons to draw in: the panel's foreground, and the colours it
// uses for errors, warnings and success where it names them.
struct TrayColors {
    TrayColor foreground;
    std::optional<TrayColor> error;
    std::optional<TrayColor> warning;
    std::optional<TrayColor> success;

    bool operator==(const TrayColors&) const = default;

    // From the X tray's property: 16-bit red, green, blue of the foreground, then of the error,
    // warning and success colours (twelve values). Nothing unless the three foreground values are
    // there; a later colour that is cut short is left out. Values beyond 16 bits are held to 0xFFFF.
    static std::optional<TrayColors> fromCardinals(std::span<const std::uint32_t> values);
};

// Where the tray's colours come from. Trays that say nothing of their colours report none; a tray
// that appears, leaves or changes its colours is followed, and each change arrives as changed().
class TrayColorSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayColorSource() override = default;

    virtual std::optional<TrayColors> colors() const = 0;

Q_SIGNALS:
    void changed(const std::optional<tessal::platform::TrayColors>& colors);
};

} // namespace tessal::platform
