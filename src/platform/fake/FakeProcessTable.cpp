/*
 * A pid list gives the listing order and a hash holds the details; both change together under one
 * mutex. Queries count themselves before the lookup, so questions about unknown pids are counted
 * as well. Results are returned as copies, which stay valid when another thread changes the table.
 */
#include "platform/fake/FakeProcessTable.h"

#include <algorithm>
#include <cmath>

namespace tessal::platform {

void FakeProcessTable::setProcess(qint32 pid, const Process& process) {
    std::lock_guard lock(m_mutex);
    if (!m_processes.contains(pid)) m_order.append(pid);
    m_processes.insert(pid, process);
}

void FakeProcessTable::addProcess(qint32 pid, double cpuSeconds, const QString& name, quint64 startTime) {
    Process p;
    p.info.startTime = startTime;
    p.name = name;
    // The mutex is not recursive and both calls lock it, so it must not be held here. Another
    // thread may briefly see the process with no CPU time.
    setProcess(pid, p);
    addCpuSeconds(pid, cpuSeconds);
}

void FakeProcessTable::addCpuSeconds(qint32 pid, double seconds) {
    std::lock_guard lock(m_mutex);
    auto it = m_processes.find(pid);
    if (it == m_processes.end()) return;
    // Clamped before the cast, so a negative amount adds nothing and the counter never runs
    // backwards; 0.25 seconds adds 250000000.
    const double nanos = std::clamp(std::round(seconds * 1e9), 0.0, 9.0e18);
    it->info.cpuNanos += static_cast<quint64>(nanos);
}

void FakeProcessTable::remove(qint32 pid) {
    std::lock_guard lock(m_mutex);
    m_processes.remove(pid);
    // Forgetting the position means that a pid set again later is listed last.
    m_order.removeAll(pid);
}

void FakeProcessTable::clear() {
    // The call counts and logs survive.
    std::lock_guard lock(m_mutex);
    m_processes.clear();
    m_order.clear();
}

int FakeProcessTable::listCalls() const {
    std::lock_guard lock(m_mutex);
    return m_listCalls;
}

int FakeProcessTable::taskInfoCalls() const {
    std::lock_guard lock(m_mutex);
    return m_taskInfoCalls;
}

QList<qint32> FakeProcessTable::nameCalls() const {
    std::lock_guard lock(m_mutex);
    return m_nameCalls;
}

QList<qint32> FakeProcessTable::pathCalls() const {
    std::lock_guard lock(m_mutex);
    return m_pathCalls;
}

QList<qint32> FakeProcessTable::listPids() {
    std::lock_guard lock(m_mutex);
    ++m_listCalls;
    return m_order;
}

std::optional<TaskInfo> FakeProcessTable::taskInfo(qint32 pid) {
    std::lock_guard lock(m_mutex);
    ++m_taskInfoCalls;
    const auto it = m_processes.constFind(pid);
    // An unreadable process still answers name and path.
    if (it == m_processes.constEnd() || it->unreadable) return std::nullopt;
    return it->info;
}

std::optional<QString> FakeProcessTable::name(qint32 pid) {
    std::lock_guard lock(m_mutex);
    m_nameCalls.append(pid);
    const auto it = m_processes.constFind(pid);
    if (it == m_processes.constEnd()) return std::nullopt;
    return it->name;
}

std::optional<QString> FakeProcessTable::path(qint32 pid) {
    std::lock_guard lock(m_mutex);
    m_pathCalls.append(pid);
    const auto it = m_processes.constFind(pid);
    if (it == m_processes.constEnd()) return std::nullopt;
    return it->path;
}

} // namespace tessal::platform
