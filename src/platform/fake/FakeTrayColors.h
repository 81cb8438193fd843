#pragma once

#include "platform/TrayColors.h"

namespace tessal::platform {

// A tray whose colours are whatever the test or scenario sets; none to begin with.
class FakeTrayColors final : public TrayColorSource {
    Q_OBJECT
public:
    using TrayColorSource::TrayColorSource;

    std::optional<TrayColors> colors() const override { return m_colors; }
    // Emits changed() when the colours differ from the current ones.
    void set(const std::optional<TrayColors>& colors);

private:
    std::optional<TrayColors> m_colors;
};

} // namespace tessal::platform
