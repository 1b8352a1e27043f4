#pragma once
// The video file of one run, opened by the run itself and read by the
// demuxer through it.

extern "C" {
#include <libavformat/avio.h>
}

#include <string>

#include "base/Paths.h"
#include "engine/handles.h"

namespace tavolix {

// A path is the name of a local file, taken as it is: FFmpeg would read a
// name such as "pipe:0.mp4" as a protocol (standard input), and wait for ever
// on a FIFO. The run opens the file itself, without waiting, keeps it only
// when it is a regular file, and hands the demuxer a reading context over
// that very descriptor: nothing can take the file's place in between, and
// nothing but this file is read through it.
class VideoFile {
public:
    // Opens `path`; false when it cannot be opened, is not a regular file, or
    // the reading context cannot be made.
    bool open(const char *path);
    // The reading context for the demuxer (which leaves closing it to this
    // object); null before a successful open.
    AVIOContext *io() const { return m_io.get(); }
    // A name by which a second demuxer opens the same file with the file
    // protocol ("file:/proc/self/fd/N"), valid while this object lives.
    std::string reopenName() const;

private:
    static int readPacket(void *opaque, std::uint8_t *buffer, int size);
    static std::int64_t seek(void *opaque, std::int64_t offset, int whence);

    kadrello::UniqueFd m_fd;
    ReadContextPtr m_io;
};

}  // namespace tavolix
