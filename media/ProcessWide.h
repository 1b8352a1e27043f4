#pragma once
// What the job objects need of the whole process, kept in this one place.
// Everything else a job object uses is its own: its MediaInfo instance, its
// field lists, and the engine, which keeps the state of a call in the call.
//
// What belongs to the process:
// - LC_CTYPE. The media-information library converts its 8-bit texts through
//   the C library's character type; under a character set other than UTF-8
//   it refuses every non-ASCII byte, so the Korean language table would be
//   dropped and Korean tags would come back as '?'. When LC_CTYPE does not
//   read UTF-8 yet, it becomes "C.UTF-8" (or, failing that, the
//   environment's locale). Other categories are left alone.
// - The media-information library itself, loaded on first use, and its
//   options for the library as a whole: no Internet, UTF-8 texts, the
//   application's name and version, no blocking, the Korean language table,
//   the complete report off, and CR LF line ends (the report is parsed as
//   CR LF lines).
// - The media-information library's locks. Its 8-bit interface guards a
//   table of instances with one lock of its own, taken by every call. Reads
//   of a video run in a child process (media/BoundedCall.h), a copy of this
//   one made by fork(), which would wait for ever on a lock another thread
//   held at that moment; so every call of the library made in this process
//   holds mediaLibraryLock(), and so does the making of a child.
// Fontconfig's default configuration, which the information band loads
// through FcInit, is process-wide too; fontconfig loads and guards it itself.

#include <mutex>
#include <string>

#include "media/MediaInfoC.h"

namespace kadrello {

// Sets LC_CTYPE as above, once per process. Safe to call from any thread and
// any number of times: the first call does the work, calls that come while
// it is under way wait for it to end (std::call_once), and later calls
// return at once. TKadrello's constructor calls it, so job objects may be
// built on any thread.
//
// Changing LC_CTYPE is itself not safe while another thread uses the locale
// (character classes, conversions, formatted output). A program that runs
// threads of its own calls this before it starts them.
void prepareMediaLibrary();

// The media-information library (libmediainfo.so.0), loaded and given its
// options by the first call, from any thread; later calls return it at
// once. Null when it cannot be loaded, with the loader's reason in `error`
// (when given). A child that reads videos is made only after this succeeded,
// so that the child never runs the dynamic loader.
const MediaInfoApi *mediaInfoLibrary(std::string *error = nullptr);

// Held around each call of the media-information library in this process and
// while a child process is made (see above).
std::mutex &mediaLibraryLock();

}  // namespace kadrello
