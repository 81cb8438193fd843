#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tessal::platform {

// One process's accounting, as the energy sampler reads it.
struct TaskInfo {
    // User plus system CPU time since the process started, in nanoseconds.
    quint64 cpuNanos = 0;
    // When the process started, in the table's own units. Together with the pid it tells a process
    // from a later one that got the same pid.
    quint64 startTime = 0;
    // The process's effective user.
    quint32 uid = 0;
    bool isKernelThread = false;
};

// The machine's process table. Readers are called from one thread at a time (the sampler's
// queue); a process that is gone or cannot be read gives nullopt and nothing else.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Every process identifier in the table, in the table's order.
    virtual QList<qint32> listPids() = 0;
    virtual std::optional<TaskInfo> taskInfo(qint32 pid) = 0;
    // The short process name; nullopt when it cannot be read or is empty.
    virtual std::optional<QString> name(qint32 pid) = 0;
    // The executable's path; nullopt when it cannot be read.
    virtual std::optional<QString> path(qint32 pid) = 0;

    virtual qint32 ownPid() const = 0;
    // The effective user of this process; only that user's processes are sampled.
    virtual quint32 ownUid() const = 0;
};

} // namespace tessal::platform
