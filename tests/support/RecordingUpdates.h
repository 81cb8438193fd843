#pragma once

#include "update/UpdateChecker.h"

#include <QStringList>

namespace tessal {

// The updater's side of the menus, recorded: "checkManually" and "website", in call order.
class RecordingUpdates final : public update::UpdateCommands {
public:
    QStringList calls;
    void checkManually() override { calls << QStringLiteral("checkManually"); }
    void openWebsite() override { calls << QStringLiteral("website"); }
};

} // namespace tessal
