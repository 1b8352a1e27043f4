#pragma once
// The media-information library's 8-bit C interface (texts in the C locale's
// character set). The library is loaded on first use (mediaInfoLibrary in
// media/ProcessWide.h), not when the program starts: it brings a dozen
// libraries of its own (network, directory and compression libraries), which
// a run without the information band, or `--version`, has no use for. A null
// handle in Option sets an option of the library as a whole.

#include <cstddef>

namespace kadrello {

struct MediaInfoApi {
    void *(*New)();
    void (*Delete)(void *handle);
    const char *(*Option)(void *handle, const char *option, const char *value);
    std::size_t (*Open)(void *handle, const char *file);
    const char *(*Inform)(void *handle, std::size_t reserved);
    // One field of one stream: streamKind 1 is video; kindOfInfo 1 asks for
    // the value and kindOfSearch 0 finds the field by its name.
    const char *(*Get)(void *handle, int streamKind, std::size_t streamNumber,
                       const char *parameter, int kindOfInfo, int kindOfSearch);
    void (*Close)(void *handle);
};

}  // namespace kadrello
