#include "media/BoundedCall.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include "media/ProcessWide.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KADRELLO_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KADRELLO_UNDER_SANITIZER 1
#endif
#endif

namespace kadrello {

namespace {

// How the child tells why it ended, beside a signal.
constexpr int kChildOutOfMemory = 3;
constexpr int kChildFailed = 4;

// The size of the calling process's address space, from /proc; 0 when unknown.
std::size_t addressSpaceBytes() {
    FILE *status = std::fopen("/proc/self/statm", "r");
    if (!status) return 0;
    unsigned long pages = 0;
    const int read = std::fscanf(status, "%lu", &pages);
    std::fclose(status);
    return read == 1 ? pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Like writeAll on a socket, without SIGPIPE when the other end is gone.
bool sendAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// What every child does first: the terminal's signals left to the caller,
// death with the thread that made it, no file of the caller but `keep` and
// the standard streams, no core file, the memory bound. Returns false when
// the caller is gone already.
bool becomeChild(int keep, pid_t parent, std::size_t addressSpace, const CallBounds &bounds) {
    // Signals that reach the whole group from the terminal are the caller's
    // to handle; the child ends with its caller or at its bounds.
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) ::signal(sig, SIG_IGN);
    for (int sig : {SIGPIPE, SIGXCPU}) ::signal(sig, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) return false;
    // Files of the caller (a sheet's locked temporary among them) stay the
    // caller's: the child keeps only its own end and the standard streams.
    if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);

    // A child ended at its bound leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (memoryBoundApplies() && addressSpace > 0) {
        const rlimit memory{addressSpace + bounds.memoryBytes, addressSpace + bounds.memoryBytes};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    return true;
}

// The child's side of runBounded: runs the work and writes its text; never
// returns.
[[noreturn]] void runChild(const std::function<std::string()> &work, const CallBounds &bounds,
                           int out, pid_t parent, std::size_t addressSpace) {
    if (!becomeChild(out, parent, addressSpace, bounds)) ::_exit(kChildFailed);
    const rlimit cpu{static_cast<rlim_t>(bounds.cpuSeconds),
                     static_cast<rlim_t>(bounds.cpuSeconds) + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);

    int code = 0;
    try {
        const std::string text = work();
        if (!writeAll(out, text.data(), text.size())) code = kChildFailed;
    } catch (const std::bad_alloc &) {
        code = kChildOutOfMemory;
    } catch (...) {
        code = kChildFailed;
    }
    ::_exit(code);
}

bool readAll(int fd, char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A server's request: the processor seconds it may take and its length,
// then its bytes. Its reply: whether the child goes on serving and the
// text's length, then the text.
struct RequestHead {
    std::uint32_t cpuSeconds;
    std::uint64_t size;
};
struct ReplyHead {
    std::uint32_t retiring;
    std::uint64_t size;
};

// Lets the calling process use `seconds` more of processor time from now:
// the soft limit is its time used so far (rounded up) plus `seconds`, within
// the hard limit.
void allowProcessorSeconds(int seconds) {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    const rlim_t spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1);
    rlimit cpu{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    rlim_t soft = spent + static_cast<rlim_t>(seconds);
    if (cpu.rlim_max != RLIM_INFINITY && soft > cpu.rlim_max) soft = cpu.rlim_max;
    cpu.rlim_cur = soft;
    ::setrlimit(RLIMIT_CPU, &cpu);
}

// The child's side of a BoundedServer: serves requests until the caller
// closes its end; never returns.
[[noreturn]] void runServer(const BoundedServer::Serve &serve, const CallBounds &bounds, int end,
                            pid_t parent, std::size_t addressSpace) {
    if (!becomeChild(end, parent, addressSpace, bounds)) ::_exit(kChildFailed);
    const std::size_t start = addressSpaceBytes();
    for (;;) {
        RequestHead head{};
        if (!readAll(end, reinterpret_cast<char *>(&head), sizeof head)) ::_exit(0);
        std::string request;
        try {
            request.resize(head.size);
        } catch (...) {
            ::_exit(kChildOutOfMemory);
        }
        if (!readAll(end, request.data(), request.size())) ::_exit(0);
        allowProcessorSeconds(static_cast<int>(head.cpuSeconds));
        std::string text;
        try {
            text = serve(request);
        } catch (const std::bad_alloc &) {
            ::_exit(kChildOutOfMemory);
        } catch (...) {
            ::_exit(kChildFailed);
        }
        const std::size_t now = addressSpaceBytes();
        const ReplyHead reply{now > start + kServerRetireBytes ? 1U : 0U, text.size()};
        if (!writeAll(end, reinterpret_cast<const char *>(&reply), sizeof reply) ||
            !writeAll(end, text.data(), text.size()))
            ::_exit(kChildFailed);
        if (reply.retiring) ::_exit(0);
    }
}

#ifdef KADRELLO_UNDER_SANITIZER
// The threads of this process, from /proc; 0 when unknown.
int threadCount() {
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    int threads = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
    }
    std::fclose(status);
    return threads;
}
#endif

#ifdef KADRELLO_UNDER_SANITIZER
// The sanitizers' own allocator is not made safe across fork() by this
// compiler's runtime: a child forked while another thread allocates waits
// for ever on the allocator's lock. Under them the work of a process with
// more than one thread runs in the caller, without bounds; a process of one
// thread (the tests of the bounds themselves) still forks.
CallResult runHere(const std::function<std::string()> &work) {
    CallResult result;
    try {
        result.text = work();
        result.end = CallEnd::Done;
    } catch (const std::bad_alloc &) {
        result.end = CallEnd::TooLarge;
    } catch (const std::exception &e) {
        result.detail = e.what();
    } catch (...) {
        result.detail = "the work failed";
    }
    return result;
}
#endif

// How a child that ended by itself (`status` from waitpid) ended its call.
CallResult endOfChild(int status) {
    CallResult result;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        result.end = CallEnd::TooSlow;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kChildOutOfMemory) {
        result.end = CallEnd::TooLarge;
    } else {
        result.end = CallEnd::Failed;
        result.detail = WIFSIGNALED(status) ? std::string("signal ") + ::strsignal(WTERMSIG(status))
                                            : "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return result;
}

// Waits for `child` to end; false (with errno) when it cannot be waited for.
bool reap(pid_t child, int &status) {
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

CallResult failed(const std::string &what, int error) {
    CallResult result;
    result.detail = what + ": " + std::strerror(error);
    return result;
}

// Forks a child that runs `child` (which never returns) and gives its pid,
// or -1 with errno set. Every signal is held across the fork, so that no
// handler of the caller runs in the child before it has set its own
// dispositions, and the media library's lock is held, so that no child is
// made while another thread holds the library's own lock.
template <class Child>
pid_t forkHeld(Child &&child) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = -1;
    {
        const std::lock_guard lock(mediaLibraryLock());
        pid = ::fork();
    }
    if (pid == 0) child();
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = forkError;
    return pid;
}

}  // namespace

bool memoryBoundApplies() {
#ifdef KADRELLO_UNDER_SANITIZER
    return false;
#else
    return true;
#endif
}

CallResult runBounded(const std::function<std::string()> &work, const CallBounds &bounds) {
#ifdef KADRELLO_UNDER_SANITIZER
    if (threadCount() > 1) return runHere(work);
#endif
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return failed("pipe", errno);
    const std::size_t addressSpace = addressSpaceBytes();
    const pid_t parent = ::getpid();
    const pid_t child =
        forkHeld([&] { runChild(work, bounds, pipeFds[1], parent, addressSpace); });
    const int forkError = errno;
    ::close(pipeFds[1]);
    if (child < 0) {
        ::close(pipeFds[0]);
        return failed("fork", forkError);
    }

    CallResult result;
    bool overTime = false;
    bool overText = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(bounds.wallMilliseconds);
    char buffer[64 * 1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            overTime = true;
            break;
        }
        pollfd ready{pipeFds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) continue;  // the deadline is checked above
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (result.text.size() + static_cast<std::size_t>(n) > bounds.textBytes) {
            overText = true;
            break;
        }
        result.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (overTime || overText) ::kill(child, SIGKILL);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            result.text.clear();
            return failed("waitpid", errno);
        }
    }
    if (overTime || overText) {
        result.text.clear();
        result.end = overTime ? CallEnd::TooSlow : CallEnd::TooLarge;
        return result;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.end = CallEnd::Done;
        return result;
    }
    return endOfChild(status);
}

BoundedServer::BoundedServer(Serve serve) : m_serve(std::move(serve)) {}

BoundedServer::~BoundedServer() { stop(); }

void BoundedServer::stop() {
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
    if (m_child > 0) {
        // The child holds nothing that needs an orderly end.
        ::kill(m_child, SIGKILL);
        int status = 0;
        reap(m_child, status);
    }
    m_child = -1;
}

CallResult BoundedServer::start(const CallBounds &bounds) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return failed("socketpair", errno);
    const std::size_t addressSpace = addressSpaceBytes();
    const pid_t parent = ::getpid();
    const pid_t child =
        forkHeld([&] { runServer(m_serve, bounds, ends[1], parent, addressSpace); });
    const int forkError = errno;
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return failed("fork", forkError);
    }
    m_child = child;
    m_socket = ends[0];
    m_memoryBytes = bounds.memoryBytes;
    CallResult started;
    started.end = CallEnd::Done;
    return started;
}

// The child ended before its reply was complete: how, from its status.
CallResult BoundedServer::ended() {
    ::close(m_socket);
    m_socket = -1;
    int status = 0;
    const bool waited = reap(m_child, status);
    const int waitError = errno;
    m_child = -1;
    if (!waited) return failed("waitpid", waitError);
    return endOfChild(status);
}

CallResult BoundedServer::reply(const CallBounds &bounds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(bounds.wallMilliseconds);
    ReplyHead head{};
    std::string text;
    std::size_t got = 0;  // bytes of the head, then of the text
    bool headDone = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            stop();
            CallResult slow;
            slow.end = CallEnd::TooSlow;
            return slow;
        }
        pollfd ready{m_socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) continue;  // the deadline is checked above
        char *into = headDone ? text.data() + got : reinterpret_cast<char *>(&head) + got;
        const std::size_t want = headDone ? text.size() - got : sizeof head - got;
        const ssize_t n = want == 0 ? 0 : ::read(m_socket, into, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n == 0 && want > 0)) return ended();
        got += static_cast<std::size_t>(n);
        if (!headDone && got == sizeof head) {
            if (head.size > bounds.textBytes) {
                stop();
                CallResult large;
                large.end = CallEnd::TooLarge;
                return large;
            }
            text.resize(head.size);
            headDone = true;
            got = 0;
        }
        if (headDone && got == text.size()) break;
    }
    if (head.retiring) {
        int status = 0;
        ::close(m_socket);
        m_socket = -1;
        reap(m_child, status);
        m_child = -1;
    }
    CallResult result;
    result.end = CallEnd::Done;
    result.text = std::move(text);
    return result;
}

CallResult BoundedServer::call(const std::string &request, const CallBounds &bounds) {
#ifdef KADRELLO_UNDER_SANITIZER
    if (threadCount() > 1) return runHere([&] { return m_serve(request); });
#endif
    if (m_child > 0 && m_memoryBytes != bounds.memoryBytes) stop();
    const RequestHead head{static_cast<std::uint32_t>(std::max(bounds.cpuSeconds, 0)),
                           request.size()};
    for (int attempt = 0;; ++attempt) {
        if (m_child <= 0) {
            if (CallResult started = start(bounds); started.end != CallEnd::Done) return started;
        }
        if (sendAll(m_socket, reinterpret_cast<const char *>(&head), sizeof head) &&
            sendAll(m_socket, request.data(), request.size()))
            break;
        // A child that ended while it waited for work (its thread gone, or
        // ended from outside) is replaced once.
        const int sendError = errno;
        CallResult gone = ended();
        if (attempt > 0 || (sendError != EPIPE && sendError != ECONNRESET)) {
            if (gone.end == CallEnd::Done) gone = failed("send", sendError);
            return gone;
        }
    }
    return reply(bounds);
}

}  // namespace kadrello
