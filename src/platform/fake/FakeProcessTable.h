#pragma once

#include "platform/ProcessTable.h"

#include <QHash>
#include <QList>

#include <mutex>

namespace tessal::platform {

// A scripted process table: processes are listed in the order they were first set, answer with
// what was set, and count the calls. Safe to script from one thread while a reader calls from
// another.
class FakeProcessTable final : public ProcessTable {
public:
    static constexpr quint32 kDefaultUid = 1000;
    static constexpr qint32 kDefaultOwnPid = 999999;

    struct Process {
        TaskInfo info{0, 1, kDefaultUid, false};
        std::optional<QString> name;
        std::optional<QString> path;
        // Listed, but the task information cannot be read (gone, not permitted).
        bool unreadable = false;
    };

    // Adds or replaces a process; a new pid is listed after the others.
    void setProcess(qint32 pid, const Process& process);
    // A readable process of the default user with the given CPU seconds and name.
    void addProcess(qint32 pid, double cpuSeconds, const QString& name, quint64 startTime = 1);
    void addCpuSeconds(qint32 pid, double seconds);
    void remove(qint32 pid);
    void clear();

    void setOwnPid(qint32 pid) { m_ownPid = pid; }
    void setOwnUid(quint32 uid) { m_ownUid = uid; }

    int listCalls() const;
    int taskInfoCalls() const;
    // Pids whose name or path was asked for, in call order.
    QList<qint32> nameCalls() const;
    QList<qint32> pathCalls() const;

    QList<qint32> listPids() override;
    std::optional<TaskInfo> taskInfo(qint32 pid) override;
    std::optional<QString> name(qint32 pid) override;
    std::optional<QString> path(qint32 pid) override;
    qint32 ownPid() const override { return m_ownPid; }
    quint32 ownUid() const override { return m_ownUid; }

private:
    mutable std::mutex m_mutex;
    QList<qint32> m_order;
    QHash<qint32, Process> m_processes;
    qint32 m_ownPid = kDefaultOwnPid;
    quint32 m_ownUid = kDefaultUid;
    int m_listCalls = 0;
    int m_taskInfoCalls = 0;
    QList<qint32> m_nameCalls;
    QList<qint32> m_pathCalls;
};

} // namespace tessal::platform
