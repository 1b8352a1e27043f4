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

// A child of the same kind that is made once and serves one request after
// another, so that what the work sets up the first time (the media library's
// tables) is paid once per object instead of once per call. Each request is
// bounded as runBounded bounds a call: processor time and wall time from
// the request's start, the memory bound on the child's address space beyond
// the caller's at the time it was made, the text bound on the reply. A child
// that ends or goes over a bound is ended, and the next request makes a new
// one; so does a child whose address space has grown by more than
// kServerRetireBytes after a request (what a read keeps, a later read would
// lose from its bound). One request at a time: an object is used by one
// thread at a time.
inline constexpr std::size_t kServerRetireBytes = std::size_t{32} << 20;

class BoundedServer {
public:
    using Serve = std::function<std::string(const std::string &request)>;

    // `serve` runs in the child, on the child's copies of what it refers to.
    explicit BoundedServer(Serve serve);
    // Ends the child, if one runs.
    ~BoundedServer();
    BoundedServer(const BoundedServer &) = delete;
    BoundedServer &operator=(const BoundedServer &) = delete;

    // The text of serve(request), run in the child within `bounds`. A child
    // found ended before it took the request is replaced once. The work
    // throws to fail, as with runBounded; the child is then replaced.
    [[nodiscard]] CallResult call(const std::string &request, const CallBounds &bounds);

    // The running child's process id, or 0.
    int childId() const { return m_child > 0 ? m_child : 0; }

private:
    CallResult start(const CallBounds &bounds);
    CallResult reply(const CallBounds &bounds);
    CallResult ended();
    void stop();

    Serve m_serve;
    int m_child = -1;
    int m_socket = -1;
    std::size_t m_memoryBytes = 0;  // the memory bound the child runs under
};

// True when the memory bound is applied: not under a sanitizer, which
// reserves more address space than any bound would allow.
bool memoryBoundApplies();

}  // namespace kadrello
