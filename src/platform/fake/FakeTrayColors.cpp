/*
 * Stores new tray colours before emitting changed(), so listeners calling colors() see them.
 */
#include "platform/fake/FakeTrayColors.h"

namespace tessal::platform {

void FakeTrayColors::set(const std::optional<TrayColors>& colors) {
    if (m_colors == colors) return;
    m_colors = colors;
    Q_EMIT changed(m_colors);
}

} // namespace tessal::platform
