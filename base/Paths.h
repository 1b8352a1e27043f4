#pragma once
// Paths and files as the program names them: plain byte strings split at
// '/', and the few questions asked of the file system about them.

#include <string>

namespace kadrello {

// The folder part of `path`, as a name of that folder: "." for a bare name,
// "/" for a file in the root, otherwise everything before the last '/'.
std::string folderOfPath(const std::string &path);

// The folder part of `path` with its '/' ("dir/" for "dir/a.jpg", "/" for
// "/a.jpg"), empty for a bare name: the prefix that another name in the same
// folder is written behind.
std::string folderPrefixOf(const std::string &path);

// The part of `path` after its last '/' (all of it when there is none).
std::string fileNameOf(const std::string &path);

// The form in which spellings of one file's path compare equal: the real
// path of its folder (absolute, "." and ".." resolved and linked folders
// followed, as the system resolves them when it opens the file), then a
// slash and the name as written. So "d/a.mp4", "./d/a.mp4", "d//a.mp4",
// "d/sub/../a.mp4" and "dl/a.mp4" (dl a link to d) give one key. Where the
// folder does not exist, the part of it that does is resolved and the rest
// is kept as written, without "." components and repeated or trailing
// slashes: past a missing folder ".." names nothing, so it is not undone.
// The name itself is not followed: a link to a video is a file of its own.
std::string pathKey(const std::string &path);
// The same, with a relative `path` taken below `currentFolder` (the current
// folder, asked once by a caller that keys many paths).
std::string pathKey(const std::string &path, const std::string &currentFolder);

// True when both paths name one existing file, also through links.
bool sameFile(const char *a, const char *b);
bool sameFile(const std::string &a, const std::string &b);

// True when `path` names a regular file, also through links: a folder, a
// pipe or a device is not a video or a sheet.
bool isRegularFile(const std::string &path);

// What tells one state of a file from another: the file itself (device and
// inode), its size and the time its content last changed.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedSeconds = 0;
    long long modifiedNanoseconds = 0;

    bool operator==(const FileIdentity &) const = default;
};

// The identity of the file `path` names, also through links; false (errno
// set, `identity` untouched) when no file is there.
bool fileIdentity(const std::string &path, FileIdentity &identity);

// Opens `path` for reading as the name of a local file (no URL or protocol
// is read into it), without waiting: a FIFO, which a plain open would wait
// on for a writer, is opened at once and refused. The descriptor is given
// only when it holds a regular file (also through links), as fstat says of
// the descriptor itself, so that nothing can take the file's place between
// the check and the open. Close-on-exec. -1 with errno set otherwise (EINVAL
// for a file that is not a regular one).
int openRegularFile(const char *path);

// "/proc/self/fd/N": a name of the file that descriptor `fd` holds. Opened
// by this process while the descriptor is open, it gives that very file,
// whatever its path names by then; it suits a library that takes names only.
std::string descriptorPath(int fd);

// Owns a descriptor: closes it on every way out.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

}  // namespace kadrello
