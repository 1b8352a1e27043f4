#pragma once
// Runs a piece of work in a child process of its own, bounded in processor
// time, wall time, memory and the size of the text it gives back.
//
// The media-information library has no bound of its own on what one file may
// cost: a file of hundreds of streams, or a tag of many lines, keeps it busy
// for minutes within a single call, where no caller could stop it. In a
// child the call can be ended at its bound, and whatever the library did
// with its memory goes with the child.
//
// The child is a copy of the calling process made by fork(): the work runs
// on the copy of the calling thread alone, so it must not need a lock that
// another thread of the process may hold at that moment. The media library's
// own locks are kept from that by mediaLibraryLock() (media/ProcessWide.h),
// which is held while the copy is made.

#include <cstddef>
#include <functional>
#include <string>

namespace kadrello {

struct CallBounds {
    int cpuSeconds = 4;  // processor time of the child
    int wallMilliseconds = 30000;
    std::size_t memoryBytes = std::size_t{384} << 20;  // address space beyond the caller's
    std::size_t textBytes = std::size_t{64} << 20;     // the text given back
};

enum class CallEnd {
    Done,      // the work ended and gave back its whole text
    TooSlow,   // over the processor time or the wall time bound
    TooLarge,  // over the memory bound, or a text over its bound
    Failed,    // the child could not be made, or the work failed (its detail)
};

struct CallResult {
    CallEnd end = CallEnd::Failed;
    std::string text;    // the work's text (Done only)
    std::string detail;  // what failed, in the system's words (Failed only)
};

// Runs `work` in a child within `bounds` and gives back its text. The work
// throws to fail: std::bad_alloc counts as over the memory bound. The child
// keeps no file of the caller open, ignores the terminal's interrupt and
// hang-up signals (the caller decides about those) and dies with the thread
// that made it.
[[nodiscard]] CallResult runBounded(const std::function<std::string()> &work,
                                    const CallBounds &bounds);

// True when the memory bound is applied: not under a sanitizer, which
// reserves more address space than any bound would allow.
bool memoryBoundApplies();

}  // namespace kadrello
