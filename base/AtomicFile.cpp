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
// free (0), being filled (1) or holds a path (2). Paths longer than a slot
// are not tracked.
constexpr int kSlots = 256;
struct Slot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

int track(const std::string &path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!g_slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
        g_slots[i].state.store(2);
        return i;
    }
    return -1;
}

void untrack(int slot) {
    if (slot >= 0) g_slots[slot].state.store(0);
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

// Locks `fd` and checks that `path` still names it. A process cleaning up
// leftovers removes a file only while it holds its lock and sees the same
// file under the name, so once this succeeds the file stays.
bool lockAsNamed(int fd, const std::string &path) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    if (stillNamedBy(fd, path)) return true;
    errno = ENOENT;
    return false;
}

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

// Removes `path` when nobody holds its lock; true when it did.
bool removeWhenUnlocked(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool removed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        stillNamedBy(fd, path))
        removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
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

}  // namespace

void removeTemporaryFilesNow() noexcept {
    for (Slot &slot : g_slots)
        if (slot.state.load() == 2) ::unlink(slot.path);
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
    const std::string folder = folderPrefixOf(target);
    const std::string prefix = folder + temporaryPrefix(fileNameOf(target), tag, nameMaxOf(folder));
    // The first free one of a few fixed names, so that leftovers can be found
    // by name without reading the folder; a random name when all are taken.
    // A file can be taken for a leftover between its creation and its lock:
    // then it is gone and the next name is tried.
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
        if (lockAsNamed(fd, path)) {
            tmpPath = std::move(path);
            return fd;
        }
        error = errno;
        ::close(fd);
    }
    errno = error;
    return -1;
}

std::vector<std::string> removeLeftoverTemporaries(const std::string &target,
                                                   std::string_view tag) {
    const std::string folder = folderOfPath(target);
    const std::string name = fileNameOf(target);
    const std::size_t nameMax = nameMaxOf(folder);
    const std::string base = folderPrefixOf(target);

    std::vector<std::string> removed;
    const std::string prefix = temporaryPrefix(name, tag, nameMax);
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        const std::string entry = prefix + slotName(slot);
        if (!removeWhenUnlocked(base + entry)) continue;
        removed.push_back(entry);
        // Temporary files of a leftover (a band being drawn onto it) are left
        // with it; only then is the folder read.
        for (const std::string &inner : temporaryNamesOf(folder, entry, nameMax))
            if (removeWhenUnlocked(base + inner)) removed.push_back(inner);
    }
    return removed;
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
        if (fd >= 0 && !lockAsNamed(fd, tmpPath)) {
            error = errno;
            ::close(fd);
            fd = -1;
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
    m_fd = createTemporaryBeside(m_target, tag, m_tmpPath);
    if (m_fd < 0)
        m_error = errno;
    else
        m_slot = track(m_tmpPath);
}

AtomicFile::~AtomicFile() { discard(); }

AtomicFile::AtomicFile(AtomicFile &&other) noexcept
    : m_target(std::move(other.m_target)),
      m_tmpPath(std::exchange(other.m_tmpPath, std::string())),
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
    m_fd = ::open(m_tmpPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd >= 0 && lockAsNamed(m_fd, m_tmpPath)) return true;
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
    untrack(std::exchange(m_slot, -1));
    if (!replaced) {
        m_error = errno;
        m_tmpPath.clear();  // removed by replaceWithTemporary
        return false;
    }
    m_committed = true;
    return true;
}

void AtomicFile::discard() {
    closeDescriptor();
    if (!m_tmpPath.empty() && !m_committed) ::unlink(m_tmpPath.c_str());
    untrack(std::exchange(m_slot, -1));
    m_tmpPath.clear();
}

}  // namespace kadrello
