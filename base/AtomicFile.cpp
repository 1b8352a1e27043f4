#include "base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "base/Paths.h"
#include "base/Text.h"

namespace kadrello {

namespace {

// The process's umask, read without changing it: umask(2) can only be read by
// setting it, which would race with other threads creating files.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    return 022;
}

void syncFolderOf(const std::string &path) {
    const int folder = ::open(folderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    // The new file is in place already; a folder that cannot be synced only
    // weakens the guarantee after a power cut, so it is not a failure.
    ::fsync(folder);
    ::close(folder);
}

// The temporary files held now, readable from a signal handler: a slot is
// free (0), being filled (1) or holds a path (2), with the path of the
// file's owner record where it has one ("" otherwise). Paths longer than a
// slot are not tracked.
constexpr int kSlots = 256;
struct Slot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
    char owner[PATH_MAX];
};
Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

int track(const std::string &path, const std::string &owner) {
    if (path.size() >= PATH_MAX || owner.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!g_slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
        std::memcpy(g_slots[i].owner, owner.c_str(), owner.size() + 1);
        g_slots[i].state.store(2);
        return i;
    }
    return -1;
}

void untrack(int slot) {
    if (slot >= 0) g_slots[slot].state.store(0);
}

// The temporary files that AtomicFiles of this process hold, by device and
// inode. Another process's file of the same target is waited for; this
// process's own is not: the process orders its own writers of one target,
// and one waiting for the other on the thread that would finish it would
// wait forever.
std::mutex g_heldMutex;
std::set<std::pair<unsigned long long, unsigned long long>> g_held;

std::pair<unsigned long long, unsigned long long> idOf(const struct stat &st) {
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

bool heldHere(const struct stat &st) {
    const std::lock_guard lock(g_heldMutex);
    return g_held.count(idOf(st)) > 0;
}

// Temporary files take the first free one of these names ("000000" to
// "000007" after their prefix); a later run looks for leftovers there.
constexpr int kTemporarySlots = 8;

std::string slotName(int slot) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%06d", slot);
    return buffer;
}

// The longest file name the folder takes.
std::size_t nameMaxOf(const std::string &folder) {
    const long max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : 255;
}

bool sameInode(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `fd` is still the file that `path` names.
bool stillNamedBy(int fd, const std::string &path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && sameInode(held, named);
}

// flock's answers that mean the file system keeps no locks at all (NFS
// without its lock manager, Lustre mounted without flock), as opposed to a
// lock that someone holds.
bool locksUnsupported(int error) {
    return error == ENOLCK || error == ENOSYS || error == EOPNOTSUPP;
}

enum class Lock { Taken, Unsupported, Failed };

// Takes the exclusive lock of `fd`, waiting for it.
Lock lockFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return locksUnsupported(errno) ? Lock::Unsupported : Lock::Failed;
    }
    return Lock::Taken;
}

// ------------------------------------------------------------ owner records
//
// Where the file system keeps no locks, a temporary file is held by its
// exclusive creation alone, and a hidden record beside it names its maker,
// so that another process can tell a live maker's file from a killed one's.
// A maker is provably gone only on the same machine (host name, boot and
// process-id namespace alike) when no process with its id runs or the one
// that does started at another time; a file of another machine is never
// taken for a leftover.

constexpr std::string_view kOwnerHeading = "kadrello temporary file owner";

struct Owner {
    std::string host;
    std::string boot;      // the kernel's boot id
    std::string pidSpace;  // the process-id namespace, as /proc/self/ns/pid names it
    long long pid = 0;
    unsigned long long start = 0;  // the process's start, in clock ticks after boot
    // The temporary file the record is about.
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

enum class OwnerState { Alive, Gone, Unknown };

std::string firstLineOf(const char *path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The start of process `pid` (field 22 of its /proc stat); nullopt with errno
// ENOENT or ESRCH when no such process runs, another errno when it cannot be
// read.
std::optional<unsigned long long> processStart(long long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    const int error = errno;
    ::close(fd);
    if (n <= 0) {
        errno = n < 0 ? error : ESRCH;
        return std::nullopt;
    }
    buffer[n] = '\0';
    // The command name before the fields, in parentheses, may hold spaces
    // and parentheses of its own.
    const char *afterName = std::strrchr(buffer, ')');
    std::istringstream fields(afterName != nullptr ? afterName + 1 : "");
    std::string field;
    for (int i = 3; i <= 22 && fields >> field;) ++i;
    unsigned long long start = 0;
    if (!fields || !(std::istringstream(field) >> start)) {
        errno = EIO;
        return std::nullopt;
    }
    return start;
}

std::optional<Owner> thisProcess() {
    Owner me;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return std::nullopt;
    me.host = host;
    me.boot = firstLineOf("/proc/sys/kernel/random/boot_id");
    char space[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", space, sizeof space - 1);
    if (n > 0) me.pidSpace.assign(space, static_cast<std::size_t>(n));
    me.pid = ::getpid();
    const std::optional<unsigned long long> start = processStart(me.pid);
    if (me.host.empty() || me.boot.empty() || me.pidSpace.empty() || !start) return std::nullopt;
    me.start = *start;
    return me;
}

std::string ownerText(const Owner &owner) {
    std::ostringstream text;
    text << kOwnerHeading << "\nhost " << owner.host << "\nboot " << owner.boot << "\npidns "
         << owner.pidSpace << "\npid " << owner.pid << "\nstart " << owner.start << "\nfile "
         << owner.device << ' ' << owner.inode << '\n';
    return text.str();
}

// The owner a record's text names; nullopt for anything else, a record
// still being written included.
std::optional<Owner> parseOwner(const std::string &text) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kOwnerHeading) return std::nullopt;
    Owner owner;
    unsigned seen = 0;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) return std::nullopt;
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        std::istringstream number(value);
        bool ok = true;
        if (key == "host") {
            owner.host = value;
            seen |= 1u;
        } else if (key == "boot") {
            owner.boot = value;
            seen |= 2u;
        } else if (key == "pidns") {
            owner.pidSpace = value;
            seen |= 4u;
        } else if (key == "pid") {
            ok = static_cast<bool>(number >> owner.pid);
            seen |= 8u;
        } else if (key == "start") {
            ok = static_cast<bool>(number >> owner.start);
            seen |= 16u;
        } else if (key == "file") {
            ok = static_cast<bool>(number >> owner.device >> owner.inode);
            seen |= 32u;
        }
        if (!ok) return std::nullopt;
    }
    if (seen != 63u) return std::nullopt;
    return owner;
}

OwnerState stateOf(const Owner &owner) {
    const std::optional<Owner> me = thisProcess();
    if (!me || owner.host != me->host || owner.boot != me->boot || owner.pidSpace != me->pidSpace)
        return OwnerState::Unknown;
    const std::optional<unsigned long long> start = processStart(owner.pid);
    if (!start) return errno == ENOENT || errno == ESRCH ? OwnerState::Gone : OwnerState::Unknown;
    // The id taken by a later process: the maker is gone all the same.
    return *start == owner.start ? OwnerState::Alive : OwnerState::Gone;
}

// The owner record of the temporary file of `target` with `tag` whose name
// ends in `suffix`: the same name with the tag "<tag>owner".
std::string ownerPathOf(const std::string &target, std::string_view tag, std::string_view suffix) {
    const std::string folder = folderPrefixOf(target);
    std::string path =
        folder + temporaryPrefix(fileNameOf(target), std::string(tag) + "owner", nameMaxOf(folder));
    path.append(suffix);
    return path;
}

// Writes the owner record of the temporary file `fd` at `ownerPath`, in the
// place of any older one there: that can only be of a maker that is gone,
// since the temporary file itself was free to create. Returns the record's
// descriptor, kept open so that the record can be told from a newer one
// (whose inode could otherwise be the same), or -1 when it could not be
// written.
int writeOwnerRecord(const std::string &ownerPath, int fd) {
    std::optional<Owner> me = thisProcess();
    struct stat held {};
    if (!me || ::fstat(fd, &held) != 0) return -1;
    me->device = held.st_dev;
    me->inode = held.st_ino;
    ::unlink(ownerPath.c_str());
    const int out =
        ::open(ownerPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    if (writeAllTo(out, ownerText(*me))) return out;
    ::unlink(ownerPath.c_str());
    ::close(out);
    return -1;
}

// Removes the owner record at `ownerPath` when it is still the one written,
// open as `recordFd` (closed here): once its temporary file is gone, another
// maker may have written its own there.
void removeOwnerRecord(const std::string &ownerPath, int recordFd) {
    if (recordFd < 0) return;
    if (stillNamedBy(recordFd, ownerPath)) ::unlink(ownerPath.c_str());
    ::close(recordFd);
}

// Takes the record at `ownerPath`, open as `recordFd`, away from every other
// process judging the same leftover, by renaming it to a name of its own
// (`claimed`). True when the record renamed is the one judged.
bool claimRecord(int recordFd, const std::string &ownerPath, std::string &claimed) {
    const std::string folder = folderPrefixOf(ownerPath);
    claimed = folder + temporaryPrefix(fileNameOf(ownerPath), "gone", nameMaxOf(folder)) + "XXXXXX";
    const int fd = ::mkostemp(claimed.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    if (::rename(ownerPath.c_str(), claimed.c_str()) == 0) {
        if (stillNamedBy(recordFd, claimed)) return true;
        // A newer maker's record came in meanwhile: it goes back, unless an
        // even newer one is there (then that one stays).
        [[maybe_unused]] const int restored = ::link(claimed.c_str(), ownerPath.c_str());
    }
    ::unlink(claimed.c_str());
    claimed.clear();
    return false;
}

// ------------------------------------------------------------ leftovers

// True when `entry` is ".<name>.<tag>-XXXXXX" for a tag of lower-case
// letters, with the name whole or cut short by temporaryPrefix.
bool isTemporaryName(const std::string &entry, const std::string &name, std::size_t nameMax) {
    constexpr std::size_t kRandom = 6;
    if (entry.size() < 1 + 1 + 1 + 1 + kRandom || entry[0] != '.') return false;
    const std::size_t dash = entry.size() - kRandom - 1;
    if (entry[dash] != '-') return false;
    for (std::size_t i = dash + 1; i < entry.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
    std::size_t dot = dash;
    while (dot > 1 && entry[dot - 1] >= 'a' && entry[dot - 1] <= 'z') --dot;
    if (dot == dash || dot < 2 || entry[--dot] != '.') return false;
    const std::string_view kept(entry.data() + 1, dot - 1);
    if (kept == name) return true;
    // A cut name: a true beginning of the name, in a name that had to be cut.
    return !kept.empty() && kept.size() < name.size() && name.compare(0, kept.size(), kept) == 0 &&
           entry.size() + 3 >= nameMax;
}

// Removes `path`, a regular file of the running user, when nobody holds its
// lock, or, with `withoutLocks`, also where the file system keeps no locks
// at all. True when it did.
bool removeWhenFree(const std::string &path, bool withoutLocks) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool removed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        const bool unheld =
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 || (withoutLocks && locksUnsupported(errno));
        removed = unheld && stillNamedBy(fd, path) && ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

// What another process's temporary file is.
enum class Found { Nothing, Leftover, Busy, Kept };

// Judges the temporary file open as `fd` (at `path`, `st`), with its owner
// record at `ownerPath` open as `recordFd` (-1 when there is none) and read
// as `record`, and removes it when it is a leftover of the running user's.
Found judgeTemporary(int fd, const std::string &path, const struct stat &st, int recordFd,
                     const std::optional<Owner> &record, const std::string &ownerPath) {
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked && !locksUnsupported(errno))
        return errno == EWOULDBLOCK && !heldHere(st) ? Found::Busy : Found::Kept;
    // A maker that could not lock its file named itself in the record; a
    // file without a record about it is a leftover when its lock is free.
    bool gone = locked;
    if (record && record->device == static_cast<unsigned long long>(st.st_dev) &&
        record->inode == static_cast<unsigned long long>(st.st_ino)) {
        switch (stateOf(*record)) {
        case OwnerState::Alive: return heldHere(st) ? Found::Kept : Found::Busy;
        case OwnerState::Unknown: return Found::Kept;
        case OwnerState::Gone: gone = true; break;
        }
    }
    if (!gone || st.st_uid != ::geteuid()) return Found::Kept;
    // The record goes first and under a name of this process's own, so that
    // no other process removing the same leftover can take a newer maker's
    // file that came in its place.
    std::string claimed;
    if (recordFd >= 0 && !claimRecord(recordFd, ownerPath, claimed)) return Found::Kept;
    const bool removed = stillNamedBy(fd, path) && ::unlink(path.c_str()) == 0;
    if (!claimed.empty()) ::unlink(claimed.c_str());
    return removed ? Found::Leftover : Found::Kept;
}

// What the temporary file at `path` is to a process that did not make it;
// a leftover of the running user's is removed, with its owner record.
Found removeIfLeftover(const std::string &path, const std::string &ownerPath) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Found::Nothing : Found::Kept;
    struct stat st {};
    Found found = Found::Kept;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The record stays open while it is judged, so that a newer one
        // cannot pass for it.
        const int recordFd =
            ::open(ownerPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        std::optional<Owner> record;
        struct stat recordStat {};
        if (recordFd >= 0 && ::fstat(recordFd, &recordStat) == 0 && S_ISREG(recordStat.st_mode) &&
            recordStat.st_size <= 4096) {
            std::string text(static_cast<std::size_t>(recordStat.st_size), '\0');
            if (::pread(recordFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
                record = parseOwner(text);
        }
        found = judgeTemporary(fd, path, st, recordFd, record, ownerPath);
        if (recordFd >= 0) ::close(recordFd);
    }
    ::close(fd);
    return found;
}

// The names in `folder` of temporary files of `name`, with any tag.
std::vector<std::string> temporaryNamesOf(const std::string &folder, const std::string &name,
                                          std::size_t nameMax) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.' || name.empty() || entry->d_name[1] != name[0]) continue;
        std::string candidate = entry->d_name;
        if (isTemporaryName(candidate, name, nameMax)) names.push_back(std::move(candidate));
    }
    ::closedir(dir);
    return names;
}

// A new temporary file beside `target`, held by this process: locked, or
// where the file system keeps no locks, held by its exclusive creation and,
// with `recordOwner`, named in an owner record (`ownerPath`, open as
// `ownerFd`; "" and -1 when there is none).
int createTemporary(const std::string &target, std::string_view tag, bool recordOwner,
                    std::string &tmpPath, std::string &ownerPath, int &ownerFd) {
    const std::string folder = folderPrefixOf(target);
    const std::string prefix = folder + temporaryPrefix(fileNameOf(target), tag, nameMaxOf(folder));
    // The first free one of a few fixed names, so that leftovers can be found
    // by name without reading the folder; a random name when all are taken.
    // A file can be taken for a leftover between its creation and its lock
    // (or its record): then it is gone and the next name is tried.
    int error = 0;
    for (int slot = 0; slot < kTemporarySlots + 4; ++slot) {
        std::string path = prefix + (slot < kTemporarySlots ? slotName(slot) : "XXXXXX");
        const int fd = slot < kTemporarySlots
                           ? ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)
                           : ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) {
            if (errno == EEXIST && slot < kTemporarySlots) continue;
            return -1;
        }
        const Lock lock = lockFile(fd);
        error = errno;
        std::string record;
        int recordFd = -1;
        if (lock == Lock::Unsupported && recordOwner) {
            record = ownerPathOf(target, tag, std::string_view(path).substr(prefix.size()));
            recordFd = writeOwnerRecord(record, fd);
        }
        if (lock != Lock::Failed && stillNamedBy(fd, path)) {
            tmpPath = std::move(path);
            ownerPath = recordFd >= 0 ? record : std::string();
            ownerFd = recordFd;
            return fd;
        }
        removeOwnerRecord(record, recordFd);
        if (lock != Lock::Failed) {
            error = ENOENT;
        } else if (stillNamedBy(fd, path)) {
            // Nobody holds it: it is not left behind.
            ::unlink(path.c_str());
        }
        ::close(fd);
        if (lock == Lock::Failed) break;
    }
    errno = error;
    return -1;
}

// The permission bits of a file that replaces `target`: those of the file it
// replaces when that is a regular file of the running user's, else
// `newFileMode` less the umask. A link is not followed, and a file someone
// else put there passes nothing on: in a shared folder a stranger's file, or
// a link to one, would otherwise open the new file to everybody.
mode_t replacementMode(const std::string &target, mode_t newFileMode) {
    struct stat old {};
    if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_uid == ::geteuid())
        return old.st_mode & 0777;
    return newFileMode & ~currentUmask();
}

constexpr auto kBusyPoll = std::chrono::milliseconds(100);

}  // namespace

void removeTemporaryFilesNow() noexcept {
    for (Slot &slot : g_slots) {
        if (slot.state.load() != 2) continue;
        ::unlink(slot.path);
        if (slot.owner[0] != '\0') ::unlink(slot.owner);
    }
}

std::string temporaryPrefix(std::string_view name, std::string_view tag, std::size_t nameMax) {
    constexpr std::size_t kFixed = 3 + 6;  // the dots, the dash and the random characters
    std::size_t keep = name.size();
    if (keep + tag.size() + kFixed > nameMax) {
        keep = nameMax > tag.size() + kFixed ? nameMax - tag.size() - kFixed : 0;
        // Not inside a character: back to the first byte of the one cut.
        keep = utf8CutBefore(name, keep);
    }
    std::string prefix = ".";
    prefix.append(name.substr(0, keep)).append(".").append(tag).append("-");
    return prefix;
}

int createTemporaryBeside(const std::string &target, std::string_view tag, std::string &tmpPath) {
    std::string ownerPath;
    int ownerFd = -1;
    return createTemporary(target, tag, false, tmpPath, ownerPath, ownerFd);
}

TemporaryScan clearTemporaries(const std::string &target, std::string_view tag,
                               std::chrono::milliseconds wait) {
    const std::string folder = folderOfPath(target);
    const std::string name = fileNameOf(target);
    const std::size_t nameMax = nameMaxOf(folder);
    const std::string base = folderPrefixOf(target);
    const std::string prefix = temporaryPrefix(name, tag, nameMax);
    const auto until = std::chrono::steady_clock::now() + wait;

    TemporaryScan scan;
    for (;;) {
        scan.busy.clear();
        for (int slot = 0; slot < kTemporarySlots; ++slot) {
            const std::string entry = prefix + slotName(slot);
            switch (removeIfLeftover(base + entry, ownerPathOf(target, tag, slotName(slot)))) {
            case Found::Busy: scan.busy.push_back(entry); break;
            case Found::Leftover:
                scan.removed.push_back(entry);
                // Temporary files of a leftover (a band being drawn onto it)
                // are left with it; only then is the folder read.
                for (const std::string &inner : temporaryNamesOf(folder, entry, nameMax))
                    if (removeWhenFree(base + inner, true)) scan.removed.push_back(inner);
                break;
            case Found::Nothing:
            case Found::Kept: break;
            }
        }
        if (scan.busy.empty() || std::chrono::steady_clock::now() >= until) return scan;
        std::this_thread::sleep_for(kBusyPoll);
    }
}

std::vector<std::string> removeLeftoverTemporaries(const std::string &target,
                                                   std::string_view tag) {
    return clearTemporaries(target, tag, std::chrono::milliseconds(0)).removed;
}

bool writeAllTo(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool replaceWithTemporary(int fd, const std::string &tmpPath, const std::string &target,
                          mode_t newFileMode) {
    int error = 0;
    if (fd < 0) {
        fd = ::open(tmpPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const Lock lock = lockFile(fd);
            if (lock == Lock::Failed || !stillNamedBy(fd, tmpPath))
                error = lock == Lock::Failed ? errno : ENOENT;
            if (error != 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    if (fd < 0) {
        if (error == 0) error = errno;
    } else {
        // Set-user and set-group bits are never passed on: a sheet written
        // over a set-user program must not become one.
        if (::fchmod(fd, replacementMode(target, newFileMode)) != 0 || ::fsync(fd) != 0)
            error = errno;
        // The lock stays until the file is in place, so that nobody takes
        // it for a leftover on its way.
        if (error == 0 && ::rename(tmpPath.c_str(), target.c_str()) != 0) error = errno;
        ::close(fd);
    }
    if (error != 0) {
        ::unlink(tmpPath.c_str());
        errno = error;
        return false;
    }
    syncFolderOf(target);
    return true;
}

AtomicFile::AtomicFile(std::string target, std::string_view tag, mode_t newFileMode)
    : m_target(std::move(target)), m_newFileMode(newFileMode) {
    m_fd = createTemporary(m_target, tag, true, m_tmpPath, m_ownerPath, m_ownerFd);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    m_slot = track(m_tmpPath, m_ownerPath);
    hold();
}

void AtomicFile::hold() {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return;
    const std::lock_guard lock(g_heldMutex);
    g_held.insert(idOf(st));
    m_heldDevice = st.st_dev;
    m_heldInode = st.st_ino;
    m_held = true;
}

void AtomicFile::release() {
    if (!std::exchange(m_held, false)) return;
    const std::lock_guard lock(g_heldMutex);
    g_held.erase({m_heldDevice, m_heldInode});
}

AtomicFile::~AtomicFile() { discard(); }

AtomicFile::AtomicFile(AtomicFile &&other) noexcept
    : m_target(std::move(other.m_target)),
      m_tmpPath(std::exchange(other.m_tmpPath, std::string())),
      m_ownerPath(std::exchange(other.m_ownerPath, std::string())),
      m_ownerFd(std::exchange(other.m_ownerFd, -1)),
      m_heldDevice(other.m_heldDevice),
      m_heldInode(other.m_heldInode),
      m_held(std::exchange(other.m_held, false)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_slot(std::exchange(other.m_slot, -1)),
      m_newFileMode(other.m_newFileMode),
      m_error(other.m_error),
      m_committed(other.m_committed) {}

AtomicFile &AtomicFile::operator=(AtomicFile &&other) noexcept {
    if (this != &other) {
        discard();
        m_target = std::move(other.m_target);
        m_tmpPath = std::exchange(other.m_tmpPath, std::string());
        m_ownerPath = std::exchange(other.m_ownerPath, std::string());
        m_ownerFd = std::exchange(other.m_ownerFd, -1);
        m_heldDevice = other.m_heldDevice;
        m_heldInode = other.m_heldInode;
        m_held = std::exchange(other.m_held, false);
        m_fd = std::exchange(other.m_fd, -1);
        m_slot = std::exchange(other.m_slot, -1);
        m_newFileMode = other.m_newFileMode;
        m_error = other.m_error;
        m_committed = other.m_committed;
    }
    return *this;
}

bool AtomicFile::write(std::string_view data) {
    if (m_fd < 0) {
        if (m_error == 0) m_error = EBADF;
        return false;
    }
    if (writeAllTo(m_fd, data)) return true;
    m_error = errno;
    return false;
}

void AtomicFile::closeDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool AtomicFile::reopen() {
    if (m_tmpPath.empty() || m_committed) {
        m_error = ENOENT;
        return false;
    }
    // Still the file locked: nothing to do, and no moment without the lock.
    if (m_fd >= 0 && stillNamedBy(m_fd, m_tmpPath)) return true;
    closeDescriptor();
    release();
    m_fd = ::open(m_tmpPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd >= 0) {
        const Lock lock = lockFile(m_fd);
        // The record names the file it is about: the new one now.
        if (lock == Lock::Unsupported && !m_ownerPath.empty()) {
            removeOwnerRecord(m_ownerPath, std::exchange(m_ownerFd, -1));
            m_ownerFd = writeOwnerRecord(m_ownerPath, m_fd);
        }
        if (lock != Lock::Failed && stillNamedBy(m_fd, m_tmpPath)) {
            hold();
            return true;
        }
        if (lock != Lock::Failed) errno = ENOENT;
    }
    m_error = errno;
    closeDescriptor();
    return false;
}

bool AtomicFile::commit() {
    if (!ok()) {
        if (m_error == 0) m_error = ENOENT;
        return false;
    }
    const bool replaced =
        replaceWithTemporary(std::exchange(m_fd, -1), m_tmpPath, m_target, m_newFileMode);
    const int error = errno;
    removeOwnerRecord(std::exchange(m_ownerPath, std::string()), std::exchange(m_ownerFd, -1));
    untrack(std::exchange(m_slot, -1));
    release();
    if (!replaced) {
        m_error = error;
        m_tmpPath.clear();  // removed by replaceWithTemporary
        return false;
    }
    m_committed = true;
    return true;
}

void AtomicFile::discard() {
    if (!m_tmpPath.empty() && !m_committed) {
        // Only this object's file goes. Its writer may have removed it (the
        // engine does when it fails), and the name may be another run's file
        // by now; a writer that replaced it for this object (a band drawn
        // onto it) left it unlocked.
        if (m_fd < 0 || stillNamedBy(m_fd, m_tmpPath))
            ::unlink(m_tmpPath.c_str());
        else
            removeWhenFree(m_tmpPath, false);
    }
    closeDescriptor();
    removeOwnerRecord(std::exchange(m_ownerPath, std::string()), std::exchange(m_ownerFd, -1));
    untrack(std::exchange(m_slot, -1));
    release();
    m_tmpPath.clear();
}

}  // namespace kadrello
