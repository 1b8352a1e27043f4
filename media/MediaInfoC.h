#pragma once
// The media-information library's 8-bit C interface (texts in the C locale's
// character set), bound when the program is loaded. Declared here because
// Debian's pkg-config file for the library cannot be used (see the root
// CMakeLists.txt). A null handle in MediaInfoA_Option sets an option of the
// library as a whole.

#include <cstddef>

extern "C" {
void *MediaInfoA_New();
void MediaInfoA_Delete(void *handle);
const char *MediaInfoA_Option(void *handle, const char *option, const char *value);
std::size_t MediaInfoA_Open(void *handle, const char *file);
const char *MediaInfoA_Inform(void *handle, std::size_t reserved);
// One field of one stream: streamKind 1 is video; kindOfInfo 1 asks for the
// value and kindOfSearch 0 finds the field by its name.
const char *MediaInfoA_Get(void *handle, int streamKind, std::size_t streamNumber,
                           const char *parameter, int kindOfInfo, int kindOfSearch);
void MediaInfoA_Close(void *handle);
}
