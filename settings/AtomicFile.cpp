/*
 * Writes a file by way of a temporary file created beside it, which is filled, flushed, given its
 * mode and then renamed over the target. An AtomicFile is used in the order: construct (creates
 * and tracks the temporary), write any number of times, then commit; discard or the destructor
 * removes a temporary that was never committed. Every live temporary path is also kept in a fixed
 * table of slots, so that removeTemporaryFilesNow can unlink them from a signal handler.
 */
#include "settings/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace kadrello {

namespace {

// The process's umask, read without changing it: umask(2) can only be read by
// setting it, which would race with other threads creating files.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // A prefix test; strtoul skips the tab and reads the octal digits, so "Umask:\t0022" gives
        // 022.
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    // Used when /proc cannot be read or has no Umask line.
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

// The compare-exchange from 0 to 1 lets only one thread claim a slot, and the path is copied
// before the state becomes 2, so a handler never reads a half-written path. Returns -1 when the
// path is too long or all 256 slots are taken; such a file is then not removed by the handler.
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

}  // namespace

// Uses only atomic loads and unlink, with no allocation, so it can run inside a signal handler.
void removeTemporaryFilesNow() noexcept {
    for (Slot &slot : g_slots)
        if (slot.state.load() == 2) ::unlink(slot.path);
}

// "a/b" gives "a", "/x" gives "/", and "x" gives ".".
std::string folderOfPath(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int createTemporaryBeside(const std::string &target, std::string_view tag, std::string &tmpPath) {
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A target of "/c/settings.reg" with tag "tmp" gives "/c/.settings.reg.tmp-XXXXXX". Keeping it
    // in the target's folder lets the later rename stay on one filesystem.
    std::string pattern = folder + "." + name + "." + std::string(tag) + "-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) tmpPath = std::move(pattern);
    return fd;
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
    if (fd < 0) fd = ::open(tmpPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
    } else {
        struct stat old {};
        // An existing target keeps its permission bits; otherwise, for example, 0600 & ~022 stays
        // 0600.
        const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777)
                                                              : (newFileMode & ~currentUmask());
        // The data is flushed before the rename, so the target's name never points at unflushed
        // content.
        if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
    }
    // The first error is saved and restored into errno after unlink, because unlink may overwrite
    // it.
    if (error == 0 && ::rename(tmpPath.c_str(), target.c_str()) != 0) error = errno;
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

// The moved-from object is left with fd -1, slot -1 and an empty path, so its destructor removes
// nothing.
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
        // The object's own temporary is dropped first so that it is not leaked.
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

bool AtomicFile::commit() {
    if (!ok()) {
        if (m_error == 0) m_error = ENOENT;
        return false;
    }
    const bool replaced =
        replaceWithTemporary(std::exchange(m_fd, -1), m_tmpPath, m_target, m_newFileMode);
    // Untracked whatever the outcome: after a rename the path names nothing, and after a failure
    // the file is already removed.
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
    // After a commit the temporary name no longer exists, so it is not unlinked.
    if (!m_tmpPath.empty() && !m_committed) ::unlink(m_tmpPath.c_str());
    untrack(std::exchange(m_slot, -1));
    m_tmpPath.clear();
}

}  // namespace kadrello
