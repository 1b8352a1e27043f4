/*
 * Splits paths at their last '/', and builds comparison keys with pathKey, which resolves the
 * longest existing part of the folder with realpath and keeps the rest and the final name as
 * written. The stat-based helpers compare, classify and fingerprint files. openRegularFile checks
 * the opened descriptor itself, not the name, and UniqueFd closes a descriptor when it goes out of
 * scope.
 */
#include "base/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace kadrello {

// For example, "a.jpg" gives ".", "/a.jpg" gives "/", and "d/e/a.jpg" gives "d/e"; a trailing
// slash, as in "d/", gives "d".
std::string folderOfPath(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string folderPrefixOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// `parts` joined under the root: "/a/b" for {"a", "b"}, "/" for none.
std::string joined(const std::vector<std::string_view> &parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += '/';
        path += parts[i];
    }
    return path.empty() ? "/" : path;
}

// The real path of the folder made of `parts`: the longest leading part
// that resolves, then the rest as written.
std::string realFolder(const std::vector<std::string_view> &parts) {
    // Tries the longest prefix first. For /home/u/new/x where only /home/u exists, counts 4 and 3
    // fail, count 2 resolves, and "new/x" is appended as written. At count 0 the folder is "/",
    // which ends the loop whether or not it resolves.
    for (std::size_t count = parts.size();; --count) {
        const std::string folder = joined(parts, count);
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                               &std::free);
        if (real || count == 0) {
            std::string key = real ? std::string(real.get()) : folder;
            for (std::size_t i = count; i < parts.size(); ++i) {
                // Skips the slash when the resolved part is "/", so the result never holds "//".
                if (key.back() != '/') key += '/';
                key += parts[i];
            }
            return key;
        }
    }
}

}  // namespace

std::string pathKey(const std::string &path) {
    // An absolute path does not need the current folder, so none is asked for.
    if (!path.empty() && path.front() == '/') return pathKey(path, std::string());
    std::error_code error;
    return pathKey(path, std::filesystem::current_path(error).string());
}

std::string pathKey(const std::string &path, const std::string &currentFolder) {
    std::string whole;
    if (path.empty() || path.front() != '/') whole = currentFolder;
    whole += '/';
    whole += path;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < whole.size()) {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos) end = whole.size();
        const std::string_view part(whole.data() + start, end - start);
        // Empty parts from repeated slashes and "." are dropped. ".." is kept so that realpath can
        // resolve it where the folder exists.
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    // A path that ends in ".." names a folder: all of it is resolved.
    if (parts.empty() || parts.back() == "..") return realFolder(parts);
    const std::string_view name = parts.back();
    parts.pop_back();
    std::string key = realFolder(parts);
    if (key.back() != '/') key += '/';
    key += name;
    return key;
}

// stat follows links. A null pointer or a missing file on either side gives false before anything
// is compared.
bool sameFile(const char *a, const char *b) {
    struct stat sa {};
    struct stat sb {};
    return a != nullptr && b != nullptr && ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool sameFile(const std::string &a, const std::string &b) { return sameFile(a.c_str(), b.c_str()); }

bool isRegularFile(const std::string &path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool fileIdentity(const std::string &path, FileIdentity &identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return true;
}

int openRegularFile(const char *path) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // The error is saved before close, which may change errno.
    const int error = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (error == 0) return fd;
    ::close(fd);
    errno = error;
    return -1;
}

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The descriptor held before is closed first, so passing a new one gives up ownership of the old.
void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

}  // namespace kadrello
