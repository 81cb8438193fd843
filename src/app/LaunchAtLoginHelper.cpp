#include "app/LaunchAtLoginHelper.h"

#include "base/Constants.h"

#include <QtGlobal>

namespace tessal {

using platform::LoginItemStatus;

bool LaunchAtLoginHelper::isEnabled(const Service& service) {
    return service.status() == LoginItemStatus::enabled && service.startsThisCopy();
}

void LaunchAtLoginHelper::setEnabled(bool on, Service& service, Settings& settings) {
    settings.setBool(kLaunchAtLogin, on);
    apply(on, service);
}

void LaunchAtLoginHelper::apply(bool on, Service& service) {
    const bool enabled = service.status() == LoginItemStatus::enabled;
    if (on == enabled && (!on || service.startsThisCopy())) return;
    const std::optional<QString> error = on ? service.registerItem() : service.unregisterItem();
    if (error) qWarning("Tessal LaunchAtLogin: %s", qUtf8Printable(*error));
}

} // namespace tessal
