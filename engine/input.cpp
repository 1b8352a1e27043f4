/*
 * Opens the video as a regular-file descriptor and wraps it in an FFmpeg reading context whose
 * read and seek callbacks act on that descriptor directly. The callbacks find it through the
 * opaque pointer, so this object must outlive the demuxer's use of io().
 */
#include "engine/input.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavolix {
namespace {

// FFmpeg's own reading buffer size.
constexpr int kBufferBytes = 32 * 1024;

}  // namespace

bool VideoFile::open(const char *path) {
    // The old context points at the old descriptor, so it goes before the descriptor is replaced.
    m_io.reset();
    m_fd = kadrello::UniqueFd(kadrello::openRegularFile(path));
    if (!m_fd.valid()) {
        return false;
    }
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferBytes));
    if (buffer == nullptr) {
        return false;
    }
    // Write flag 0 and no write callback: the context only reads.
    m_io.reset(avio_alloc_context(buffer, kBufferBytes, 0, this, &VideoFile::readPacket, nullptr,
                                  &VideoFile::seek));
    if (!m_io) {
        // Allocation failed, so the buffer is still ours to free.
        av_free(buffer);
        return false;
    }
    return true;
}

std::string VideoFile::reopenName() const {
    return m_fd.valid() ? "file:" + kadrello::descriptorPath(m_fd.get()) : std::string();
}

int VideoFile::readPacket(void *opaque, std::uint8_t *buffer, int size) {
    const int fd = static_cast<VideoFile *>(opaque)->m_fd.get();
    for (;;) {
        const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(size));
        if (n > 0) {
            return static_cast<int>(n);
        }
        if (n == 0) {
            return AVERROR_EOF;
        }
        // A read cut short by a signal is retried.
        if (errno != EINTR) {
            return AVERROR(errno);
        }
    }
}

std::int64_t VideoFile::seek(void *opaque, std::int64_t offset, int whence) {
    const int fd = static_cast<VideoFile *>(opaque)->m_fd.get();
    // A size query is answered by fstat and moves nothing.
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    // With the force bit cleared, what remains is SEEK_SET, SEEK_CUR or SEEK_END for lseek.
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

}  // namespace tavolix
