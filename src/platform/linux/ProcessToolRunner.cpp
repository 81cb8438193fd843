#include "platform/linux/ProcessToolRunner.h"

#include "base/ChildProcess.h"

#include <QFile>

#include <unistd.h>

namespace tessal::platform {

ToolResult ProcessToolRunner::run(const QString& absolutePath, const QStringList& arguments, int timeoutMs) {
    ToolResult result;
    // Most tools the readers know of exist on one platform only: checking first saves a spawn per poll.
    if (::access(QFile::encodeName(absolutePath).constData(), X_OK) != 0) return result;
    const ChildResult child = runChild(absolutePath, arguments, timeoutMs);
    result.started = child.started;
    result.timedOut = child.timedOut;
    result.exitCode = child.exitCode;
    if (child.started && !child.timedOut) result.output = child.out;
    return result;
}

} // namespace tessal::platform
