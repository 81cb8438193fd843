#pragma once

#include "platform/ProcessTable.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tessal::platform {

// The process table from procfs: the numeric entries of the root folder, <pid>/stat for CPU
// times, start time, flags and the name, <pid>/exe for the path. The kernel keeps only 15 bytes
// of a name ("gnome-control-c"); a name of exactly that length is taken whole from the
// executable's file name, else from the last component of argv[0] (or, for a script, of the
// interpreter's first or second argument), when one of them continues it. A process owned by someone else
// is reported with that owner's uid (the sampler skips it). A pid that goes away between the
// listing and the read is simply absent.
//
// The owner of /proc/<pid> is the process's effective uid, except for a process that made itself
// non-dumpable (ssh-agent, set-id programs, some sandboxes), whose entries belong to
// root. For those, while we are not root ourselves, the effective uid is taken from the "Uid:"
// line of <pid>/status instead, so the user's own non-dumpable processes still count.
//
// A pass costs little per process. What a process is (its start time, owner, whether it is a
// kernel thread) is read once per process: a pid listed again with the same /proc entry (the
// folder's inode number, which a later process of that pid does not share) is the same process.
// So a kernel thread or another user's process costs one read of its stat the first time it is
// listed and nothing after that (its figures stay as first read). The user's own processes have
// their CPU time read on every call: on the live /proc from the process's CPU clock (one system
// call, in nanoseconds, the same total that stat gives in ticks), on any other root from its stat,
// with one openat on the root's descriptor into a fixed buffer.
class ProcProcessTable final : public ProcessTable {
public:
    // Who owns /proc/<pid>; nullopt when that cannot be told.
    using OwnerSource = std::function<std::optional<quint32>(qint32 pid)>;

    struct Options {
        OwnerSource ownerOf;           // empty: the owner of the opened stat file
        std::optional<quint32> ownUid; // empty: geteuid()
        std::optional<qint32> ownPid;  // empty: getpid()
        // CPU times from the processes' CPU clocks rather than from stat; empty: when the root is
        // "/proc", whose pids are the pids of this process's namespace.
        std::optional<bool> cpuClocks;
    };

    // The numeric fields of one stat line that the sampler uses; times are in clock ticks.
    struct StatNumbers {
        char state = '?';
        qint64 ppid = 0;
        quint64 flags = 0;
        quint64 utime = 0;
        quint64 stime = 0;
        quint64 startTime = 0;
    };
    struct StatLine : StatNumbers {
        QByteArray comm; // between the first '(' and the last ')', as the kernel wrote it
    };

    // Set in the flags of a kernel thread.
    static constexpr quint64 kKernelThreadFlag = 0x00200000;

    explicit ProcProcessTable(QString procRoot = QStringLiteral("/proc"));
    ProcProcessTable(QString procRoot, Options options);
    ~ProcProcessTable() override;
    ProcProcessTable(const ProcProcessTable&) = delete;
    ProcProcessTable& operator=(const ProcProcessTable&) = delete;

    QList<qint32> listPids() override;
    std::optional<TaskInfo> taskInfo(qint32 pid) override;
    std::optional<QString> name(qint32 pid) override;
    std::optional<QString> path(qint32 pid) override;
    qint32 ownPid() const override { return m_ownPid; }
    quint32 ownUid() const override { return m_ownUid; }

    // One /proc/<pid>/stat text. The name may hold anything but NUL, including spaces, ')' and
    // newlines, so the numeric fields are read after the last ')'. nullopt when the text has no
    // name in parentheses, ends before the start time, or has a field that is not a number.
    // Numbers too large for 64 bits saturate.
    static std::optional<StatLine> parseStatLine(const char* data, std::size_t size);
    // The name as shown: the bytes before the first NUL, invalid UTF-8 replaced; nullopt if empty.
    static std::optional<QString> decodeName(const QByteArray& comm);
    // The effective uid (second figure) of the "Uid:" line of a status text.
    static std::optional<quint32> parseStatusUid(const char* data, std::size_t size);

    // Clock ticks to nanoseconds at ticksPerSecond, saturating.
    static quint64 ticksToNanos(quint64 ticks, quint64 ticksPerSecond);

    // Whether CPU times come from the processes' CPU clocks.
    bool readsCpuClocks() const { return m_cpuClocks; }

private:
    // The numeric fields of a stat line, parsed without copying the name.
    struct StatFields : StatNumbers {
        const char* comm = nullptr;
        std::size_t commSize = 0;
    };
    static bool parseStatFields(const char* data, std::size_t size, StatFields& out);
    // Reads <pid>/stat into buffer and parses it; out points into buffer.
    bool readStatFields(qint32 pid, char* buffer, std::size_t capacity, StatFields& out,
                        std::optional<quint32>* ownerOut) const;

    // A process of the last listing and what is known of it.
    struct Known {
        qint32 pid = 0;
        quint64 entryIno = 0; // the inode number of its /proc entry
        bool read = false;    // the rest below has been read
        bool kernelThread = false;
        quint32 uid = 0;
        quint64 startTime = 0;
        quint64 cpuNanos = 0; // as first read; kept for the processes that are not read again
    };
    Known* known(qint32 pid);
    // Reads the process afresh: stat (with its owner) and, for a root-owned one, status.
    std::optional<TaskInfo> readTask(qint32 pid);
    // The CPU time of one of the user's own processes.
    std::optional<quint64> cpuNanos(qint32 pid) const;

    // Reads <pid>/<file> relative to the root into buffer with one read; -1 on failure.
    // ownerOut, when given, receives the file's owner.
    long readEntry(qint32 pid, const char* file, char* buffer, std::size_t capacity,
                   std::optional<quint32>* ownerOut) const;
    // The target of <pid>/exe; nullopt when unreadable or longer than a path can be.
    std::optional<QByteArray> readExeLink(qint32 pid) const;
    // The uncut name of a process whose name the kernel may have cut to comm; nullopt when
    // neither the executable nor the first arguments continue comm.
    std::optional<QByteArray> fullName(qint32 pid, const QByteArray& comm) const;

    QString m_root;
    int m_rootFd = -1;
    Options m_options;
    quint32 m_ownUid = 0;
    qint32 m_ownPid = 0;
    quint64 m_ticksPerSecond = 100;
    bool m_cpuClocks = false;
    std::vector<Known> m_known;   // sorted by pid
    std::vector<Known> m_listing; // the next listing, built in place (its storage is kept)
};

} // namespace tessal::platform
