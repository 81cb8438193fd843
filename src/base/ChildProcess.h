#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tessal {

struct ChildResult {
    bool started = false;      // false: refused (path not absolute, NUL in an argument) or exec failed
    bool timedOut = false;     // killed at the time limit; out holds what came before
    int exitCode = -1;         // the exit status when the child exited normally, else -1
    int termSignal = 0;        // the signal that ended the child (SIGKILL after a time limit), else 0
    QByteArray out;            // standard output, at most maxOutputBytes of it
    bool outTruncated = false; // the child wrote more than maxOutputBytes; the rest was read and dropped
};

// Runs the program at absolutePath with args, never through a shell and never searching PATH.
// Standard input is /dev/null; standard output is collected and standard error read and dropped,
// both while the child runs, so a chatty child cannot block on a full pipe. At timeoutMs the child
// (and whatever it started in its process group) is killed with SIGKILL. The child is always
// reaped before the call returns. Blocks the calling thread; needs no event loop and may run on
// any thread.
ChildResult runChild(const QString& absolutePath, const QStringList& args, int timeoutMs,
                     qsizetype maxOutputBytes = qsizetype{4} * 1024 * 1024);

} // namespace tessal
