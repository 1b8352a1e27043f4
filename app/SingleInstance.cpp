#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kadrello {

namespace {

bool isOwnPrivateFolder(const std::string &path) {
    struct stat st {};
    // lstat: a link planted in /tmp must not lead the marker elsewhere.
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string instanceMarkerFolder() {
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
    }
    const std::string folder = "/tmp/kadrello-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // A folder that someone else made, or that others can write, is not used.
    return isOwnPrivateFolder(folder) ? folder : std::string();
}

SingleInstanceLock::SingleInstanceLock(std::string name, std::string folder)
    : m_name(std::move(name)), m_folder(std::move(folder)) {}

SingleInstanceLock::~SingleInstanceLock() { release(); }

SingleInstanceLock::Result SingleInstanceLock::acquire() {
    if (m_fd >= 0) return Result::Acquired;
    if (m_folder.empty()) m_folder = instanceMarkerFolder();
    if (m_folder.empty()) return Result::Unavailable;
    m_path = m_folder + "/" + m_name;
    // O_CLOEXEC: a program started from here does not inherit the marker.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Result::AlreadyRunning : Result::Unavailable;
    }
    m_fd = fd;
    return Result::Acquired;
}

void SingleInstanceLock::release() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace kadrello
