#pragma once

#include "platform/ToolRunner.h"

namespace tessal::platform {

// Runs real processes through the base child-process runner. A tool that is not installed is
// skipped (started = false) without trying to launch it.
class ProcessToolRunner final : public ToolRunner {
public:
    ToolResult run(const QString& absolutePath, const QStringList& arguments, int timeoutMs) override;
};

} // namespace tessal::platform
