#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tessal::platform {

struct ToolResult {
    bool started = false;  // false: the tool is missing or could not be started
    bool timedOut = false; // killed after the time limit; the output is not to be used
    int exitCode = -1;
    QByteArray output; // standard output (standard error is drained and dropped)
};

// Runs a system tool by absolute path with an argument list, never through a shell.
class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    virtual ToolResult run(const QString& absolutePath, const QStringList& arguments, int timeoutMs) = 0;
};

} // namespace tessal::platform
