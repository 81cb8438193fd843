#pragma once

#include "update/UpdatePrompter.h"

#include <memory>

class QMessageBox;

namespace tessal {

// The update's alerts as the desktop's message boxes, plain text only (manifest strings and error
// texts come from outside).
class MessageBoxPrompter final : public update::UpdatePrompter {
public:
    // The box of one alert, its buttons in the alert's order.
    static std::unique_ptr<QMessageBox> makeBox(const update::UpdateAlert& alert);
    void activate() override;
    int ask(const update::UpdateAlert& alert) override;
};

} // namespace tessal
