#include "platform/linux/ProcProcessTable.h"

#include "base/Parse.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tessal::platform {
namespace {

constexpr quint64 kU64Max = std::numeric_limits<quint64>::max();
// A stat line is a few hundred bytes (a 64-byte name and 52 numbers of at most 20 digits each
// stay far below this); status is about 1.5 KB.
constexpr std::size_t kStatBuffer = 4096;
constexpr std::size_t kStatusBuffer = 8192;
// PATH_MAX; a link that fills the buffer was cut and is not used.
constexpr std::size_t kPathBuffer = 4096;
// "<pid>/<file>": ten digits, a slash and a short file name.
constexpr std::size_t kRelPathBuffer = 48;
// argv[0] is looked for in the first page of the command line.
constexpr std::size_t kCmdlineBuffer = 4096;
// The kernel keeps 15 bytes of a name (TASK_COMM_LEN less the NUL); a name of that length may
// have been cut.
constexpr qsizetype kCommCut = 15;
// argv[0], and for a script its interpreter's first two arguments.
constexpr int kArgsLookedAt = 3;
// Names are read into a 256-byte buffer: at most 255 bytes.
constexpr qsizetype kMaxNameBytes = 255;

// "<pid>/<file>" into out; false when it does not fit.
bool entryPath(qint32 pid, const char* file, char* out, std::size_t capacity) {
    char* const end = out + capacity;
    const auto r = std::to_chars(out, end, pid);
    if (r.ec != std::errc()) return false;
    char* p = r.ptr;
    const std::size_t len = std::strlen(file);
    if (static_cast<std::size_t>(end - p) < len + 2) return false;
    *p++ = '/';
    std::memcpy(p, file, len);
    p[len] = '\0';
    return true;
}

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t';
}

// An unsigned decimal, saturating at 2^64 - 1; false for an empty token or one with other bytes.
bool parseUnsigned(const char* begin, const char* end, quint64& out) {
    const auto v = parseDecimal<quint64>(std::string_view(begin, static_cast<std::size_t>(end - begin)),
                                         {.saturate = true});
    if (v) out = *v;
    return v.has_value();
}

// A signed decimal, saturating at the 64-bit bounds.
bool parseSigned(const char* begin, const char* end, qint64& out) {
    const auto v = parseDecimal<qint64>(std::string_view(begin, static_cast<std::size_t>(end - begin)),
                                        {.saturate = true});
    if (v) out = *v;
    return v.has_value();
}

quint64 saturatingAdd(quint64 a, quint64 b) {
    return a > kU64Max - b ? kU64Max : a + b;
}

// A canonical positive decimal pid (no sign, no leading zero) that fits 32 bits.
std::optional<qint32> pidFromName(const char* name) {
    if (name[0] < '1' || name[0] > '9') return std::nullopt;
    return parseDecimal<qint32>(name);
}

// The last path component of a path or argv[0].
QByteArray baseName(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// The longer name when candidate continues what the kernel cut, else nothing. Cut to
// kMaxNameBytes without splitting a UTF-8 sequence.
std::optional<QByteArray> continuation(const QByteArray& candidate, const QByteArray& comm) {
    if (candidate.size() <= comm.size() || !candidate.startsWith(comm)) return std::nullopt;
    if (candidate.size() <= kMaxNameBytes) return candidate;
    qsizetype end = kMaxNameBytes;
    while (end > comm.size() && (static_cast<unsigned char>(candidate.at(end)) & 0xc0) == 0x80)
        --end;
    return candidate.left(end);
}

// The CPU clock of a whole process (the run time of all its threads, in nanoseconds): the kernel's
// encoding of a process clock of the scheduler's kind, as glibc's clock_getcpuclockid() builds it,
// without the extra system call with which that checks the pid.
clockid_t processCpuClock(qint32 pid) {
    constexpr quint32 kSchedClock = 2;
    return static_cast<clockid_t>((~static_cast<quint32>(pid) << 3) | kSchedClock);
}

} // namespace

ProcProcessTable::ProcProcessTable(QString procRoot) : ProcProcessTable(std::move(procRoot), Options{}) {}

ProcProcessTable::ProcProcessTable(QString procRoot, Options options)
    : m_root(std::move(procRoot)), m_options(std::move(options)) {
    m_rootFd = ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_ownUid = m_options.ownUid.value_or(static_cast<quint32>(::geteuid()));
    m_ownPid = m_options.ownPid.value_or(static_cast<qint32>(::getpid()));
    const long tck = ::sysconf(_SC_CLK_TCK);
    m_ticksPerSecond = tck > 0 ? static_cast<quint64>(tck) : 100;
    m_cpuClocks = m_options.cpuClocks.value_or(m_root == QLatin1String("/proc"));
}

ProcProcessTable::~ProcProcessTable() {
    if (m_rootFd >= 0) ::close(m_rootFd);
}

quint64 ProcProcessTable::ticksToNanos(quint64 ticks, quint64 ticksPerSecond) {
    constexpr quint64 kNanos = 1'000'000'000;
    if (ticksPerSecond == 0) return 0;
    const quint64 whole = ticks / ticksPerSecond;
    const quint64 rest = ticks % ticksPerSecond;
    if (whole > kU64Max / kNanos) return kU64Max;
    // rest < ticksPerSecond, so rest * kNanos fits unless the tick rate itself is absurd.
    const quint64 fraction = ticksPerSecond <= kU64Max / kNanos ? rest * kNanos / ticksPerSecond
                                                                : rest / (ticksPerSecond / kNanos);
    return saturatingAdd(whole * kNanos, fraction);
}

std::optional<ProcProcessTable::StatLine> ProcProcessTable::parseStatLine(const char* data,
                                                                          std::size_t size) {
    StatFields f;
    if (!parseStatFields(data, size, f)) return std::nullopt;
    StatLine line;
    static_cast<StatNumbers&>(line) = f;
    line.comm = QByteArray(f.comm, static_cast<qsizetype>(f.commSize));
    return line;
}

bool ProcProcessTable::parseStatFields(const char* data, std::size_t size, StatFields& line) {
    if (!data || size == 0) return false;
    const char* const end = data + size;
    const char* open = static_cast<const char*>(std::memchr(data, '(', size));
    const char* close = nullptr;
    for (const char* p = end; p != data; --p) {
        if (p[-1] == ')') {
            close = p - 1;
            break;
        }
    }
    if (!open || !close || close < open) return false;

    line.comm = open + 1;
    line.commSize = static_cast<std::size_t>(close - open - 1);

    // Fields after the name, numbered as in proc(5): 3 is the state, 22 the start time.
    const char* p = close + 1;
    int field = 2;
    while (field < 22) {
        while (p != end && isSpace(*p))
            ++p;
        if (p == end) return false;
        const char* tokenEnd = p;
        while (tokenEnd != end && !isSpace(*tokenEnd))
            ++tokenEnd;
        ++field;
        bool ok = true;
        switch (field) {
        case 3:
            if (tokenEnd - p != 1) return false;
            line.state = *p;
            break;
        case 4:
            ok = parseSigned(p, tokenEnd, line.ppid);
            break;
        case 9:
            ok = parseUnsigned(p, tokenEnd, line.flags);
            break;
        case 14:
            ok = parseUnsigned(p, tokenEnd, line.utime);
            break;
        case 15:
            ok = parseUnsigned(p, tokenEnd, line.stime);
            break;
        case 22:
            ok = parseUnsigned(p, tokenEnd, line.startTime);
            break;
        default: {
            qint64 ignored = 0;
            ok = parseSigned(p, tokenEnd, ignored);
            break;
        }
        }
        if (!ok) return false;
        p = tokenEnd;
    }
    return true;
}

std::optional<QString> ProcProcessTable::decodeName(const QByteArray& comm) {
    const qsizetype nul = comm.indexOf('\0');
    const QByteArray bytes = nul >= 0 ? comm.left(nul) : comm;
    if (bytes.isEmpty()) return std::nullopt;
    return QString::fromUtf8(bytes);
}

std::optional<quint32> ProcProcessTable::parseStatusUid(const char* data, std::size_t size) {
    if (!data) return std::nullopt;
    constexpr std::string_view kKey = "Uid:";
    constexpr std::size_t kKeyLen = kKey.size();
    const char* const end = data + size;
    for (const char* line = data; line < end;) {
        const char* lineEnd =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        if (!lineEnd) lineEnd = end;
        if (static_cast<std::size_t>(lineEnd - line) > kKeyLen &&
            std::memcmp(line, kKey.data(), kKeyLen) == 0) {
            // Real, effective, saved and filesystem uid; the second one is wanted.
            const char* p = line + kKeyLen;
            for (int i = 0; i < 2; ++i) {
                while (p != lineEnd && isSpace(*p))
                    ++p;
                const char* tokenEnd = p;
                while (tokenEnd != lineEnd && !isSpace(*tokenEnd))
                    ++tokenEnd;
                quint64 v = 0;
                if (!parseUnsigned(p, tokenEnd, v) || v > std::numeric_limits<quint32>::max())
                    return std::nullopt;
                if (i == 1) return static_cast<quint32>(v);
                p = tokenEnd;
            }
        }
        line = lineEnd + 1;
    }
    return std::nullopt;
}

long ProcProcessTable::readEntry(qint32 pid, const char* file, char* buffer, std::size_t capacity,
                                 std::optional<quint32>* ownerOut) const {
    if (m_rootFd < 0 || pid <= 0) return -1;
    std::array<char, kRelPathBuffer> rel;
    if (!entryPath(pid, file, rel.data(), rel.size())) return -1;
    const int fd = ::openat(m_rootFd, rel.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    ssize_t n;
    do {
        n = ::read(fd, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    if (ownerOut) {
        struct stat st {};
        if (n >= 0 && ::fstat(fd, &st) == 0) *ownerOut = static_cast<quint32>(st.st_uid);
    }
    ::close(fd);
    return static_cast<long>(n);
}

bool ProcProcessTable::readStatFields(qint32 pid, char* buffer, std::size_t capacity, StatFields& out,
                                      std::optional<quint32>* ownerOut) const {
    const long n = readEntry(pid, "stat", buffer, capacity, ownerOut);
    return n > 0 && parseStatFields(buffer, static_cast<std::size_t>(n), out);
}

QList<qint32> ProcProcessTable::listPids() {
    QList<qint32> pids;
    if (m_rootFd < 0) return pids;
    const int fd = ::openat(m_rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return pids;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return pids;
    }
    pids.reserve(static_cast<qsizetype>(std::max<std::size_t>(m_known.size() + 64, 512)));
    m_listing.clear();
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        if (const auto pid = pidFromName(entry->d_name)) {
            pids.append(*pid);
            Known k;
            k.pid = *pid;
            k.entryIno = static_cast<quint64>(entry->d_ino);
            m_listing.push_back(k);
        }
    }
    ::closedir(dir);

    // The live /proc lists pids in ascending order; another tree is sorted here.
    auto byPid = [](const Known& a, const Known& b) { return a.pid < b.pid; };
    if (!std::is_sorted(m_listing.begin(), m_listing.end(), byPid))
        std::sort(m_listing.begin(), m_listing.end(), byPid);
    // What is known of a process carries over while its entry is the same one.
    auto old = m_known.cbegin();
    for (Known& k : m_listing) {
        while (old != m_known.cend() && old->pid < k.pid)
            ++old;
        if (old != m_known.cend() && old->pid == k.pid && old->entryIno == k.entryIno) k = *old;
    }
    m_known.swap(m_listing);
    return pids;
}

ProcProcessTable::Known* ProcProcessTable::known(qint32 pid) {
    const auto it = std::lower_bound(m_known.begin(), m_known.end(), pid,
                                     [](const Known& k, qint32 p) { return k.pid < p; });
    return it != m_known.end() && it->pid == pid ? &*it : nullptr;
}

std::optional<quint64> ProcProcessTable::cpuNanos(qint32 pid) const {
    timespec ts{};
    if (::clock_gettime(processCpuClock(pid), &ts) != 0 || ts.tv_sec < 0 || ts.tv_nsec < 0)
        return std::nullopt; // gone
    constexpr quint64 kNanos = 1'000'000'000;
    const auto sec = static_cast<quint64>(ts.tv_sec);
    if (sec > kU64Max / kNanos) return kU64Max;
    return saturatingAdd(sec * kNanos, static_cast<quint64>(ts.tv_nsec));
}

std::optional<TaskInfo> ProcProcessTable::taskInfo(qint32 pid) {
    Known* k = known(pid);
    if (k && k->read && (k->kernelThread || k->uid != m_ownUid)) {
        // Not the user's: known once, never read again.
        return TaskInfo{k->cpuNanos, k->startTime, k->uid, k->kernelThread};
    }
    if (k && k->read && m_cpuClocks) {
        const std::optional<quint64> cpu = cpuNanos(pid);
        if (!cpu) return std::nullopt;
        return TaskInfo{*cpu, k->startTime, k->uid, false};
    }
    if (k && k->read) {
        // The times from stat; the owner is known while the start time stays.
        std::array<char, kStatBuffer> buffer;
        StatFields line;
        if (!readStatFields(pid, buffer.data(), buffer.size(), line, nullptr)) return std::nullopt;
        if (line.startTime == k->startTime)
            return TaskInfo{ticksToNanos(saturatingAdd(line.utime, line.stime), m_ticksPerSecond),
                            k->startTime, k->uid, false};
    }
    const std::optional<TaskInfo> info = readTask(pid);
    if (k) {
        k->read = info.has_value();
        if (info) {
            k->kernelThread = info->isKernelThread;
            k->uid = info->uid;
            k->startTime = info->startTime;
            k->cpuNanos = info->cpuNanos;
        }
    }
    return info;
}

std::optional<TaskInfo> ProcProcessTable::readTask(qint32 pid) {
    std::array<char, kStatBuffer> buffer;
    std::optional<quint32> owner;
    const bool askOwner = !m_options.ownerOf;
    StatFields line;
    if (!readStatFields(pid, buffer.data(), buffer.size(), line, askOwner ? &owner : nullptr))
        return std::nullopt;
    if (!askOwner) owner = m_options.ownerOf(pid);
    if (!owner) return std::nullopt;

    TaskInfo info;
    info.startTime = line.startTime;
    info.isKernelThread = (line.flags & kKernelThreadFlag) != 0 || pid == 2 || line.ppid == 2;
    info.uid = *owner;
    if (info.uid == 0 && m_ownUid != 0 && !info.isKernelThread) {
        // Possibly one of ours that is not dumpable; status has its real credentials.
        std::array<char, kStatusBuffer> status;
        const long sn = readEntry(pid, "status", status.data(), status.size(), nullptr);
        if (sn > 0) {
            if (const auto uid = parseStatusUid(status.data(), static_cast<std::size_t>(sn))) info.uid = *uid;
        }
    }
    if (m_cpuClocks && !info.isKernelThread && info.uid == m_ownUid) {
        // The same clock as every later read, so the first difference is a true one.
        const std::optional<quint64> cpu = cpuNanos(pid);
        if (!cpu) return std::nullopt;
        info.cpuNanos = *cpu;
    } else {
        info.cpuNanos = ticksToNanos(saturatingAdd(line.utime, line.stime), m_ticksPerSecond);
    }
    return info;
}

std::optional<QString> ProcProcessTable::name(qint32 pid) {
    std::array<char, kStatBuffer> buffer;
    StatFields line;
    if (!readStatFields(pid, buffer.data(), buffer.size(), line, nullptr)) return std::nullopt;
    const auto* nul = static_cast<const char*>(std::memchr(line.comm, '\0', line.commSize));
    const QByteArray comm(line.comm, static_cast<qsizetype>(nul ? nul - line.comm : line.commSize));
    if (comm.size() == kCommCut) {
        if (const auto full = fullName(pid, comm)) return decodeName(*full);
    }
    return decodeName(comm);
}

std::optional<QByteArray> ProcProcessTable::fullName(qint32 pid, const QByteArray& comm) const {
    // The executable's file name, unless it was replaced or deleted since the start.
    if (auto exe = readExeLink(pid)) {
        static constexpr QByteArrayView kDeleted = " (deleted)";
        if (exe->endsWith(kDeleted)) exe->chop(kDeleted.size());
        if (auto full = continuation(baseName(*exe), comm)) return full;
    }
    // The name it was started under: argv[0] (a link to the executable), or for a script the
    // interpreter's next argument or the one after a shebang option.
    std::array<char, kCmdlineBuffer> buffer;
    const long n = readEntry(pid, "cmdline", buffer.data(), buffer.size(), nullptr);
    if (n <= 0) return std::nullopt;
    const char* p = buffer.data();
    const char* const end = p + n;
    for (int arg = 0; arg < kArgsLookedAt && p < end; ++arg) {
        const auto* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
        const char* argEnd = nul ? nul : end;
        if (auto full = continuation(baseName(QByteArray(p, static_cast<qsizetype>(argEnd - p))), comm))
            return full;
        p = argEnd + 1;
    }
    return std::nullopt;
}

std::optional<QByteArray> ProcProcessTable::readExeLink(qint32 pid) const {
    if (m_rootFd < 0 || pid <= 0) return std::nullopt;
    std::array<char, kRelPathBuffer> rel;
    if (!entryPath(pid, "exe", rel.data(), rel.size())) return std::nullopt;
    std::array<char, kPathBuffer> buffer;
    const ssize_t n = ::readlinkat(m_rootFd, rel.data(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    return QByteArray(buffer.data(), static_cast<qsizetype>(n));
}

std::optional<QString> ProcProcessTable::path(qint32 pid) {
    const auto exe = readExeLink(pid);
    if (!exe) return std::nullopt;
    return decodeName(*exe);
}

} // namespace tessal::platform
