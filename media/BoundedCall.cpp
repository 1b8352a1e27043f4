#include "media/BoundedCall.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// The child's side: runs the work and writes its text; never returns.
[[noreturn]] void runChild(const std::function<std::string()> &work, const CallBounds &bounds,
                           int out, pid_t parent, std::size_t addressSpace) {
    // Signals that reach the whole group from the terminal are the caller's
    // to handle; the child ends with its caller or at its bounds.
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) ::signal(sig, SIG_IGN);
    for (int sig : {SIGPIPE, SIGXCPU}) ::signal(sig, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(kChildFailed);
    // Files of the caller (a sheet's locked temporary among them) stay the
    // caller's: the child keeps only its pipe and the standard streams.
    if (out > 3) ::close_range(3, static_cast<unsigned>(out) - 1, 0);
    ::close_range(static_cast<unsigned>(out) + 1, ~0U, 0);

    const rlimit cpu{static_cast<rlim_t>(bounds.cpuSeconds),
                     static_cast<rlim_t>(bounds.cpuSeconds) + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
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

CallResult failed(const std::string &what, int error) {
    CallResult result;
    result.detail = what + ": " + std::strerror(error);
    return result;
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
    // The sanitizers' own allocator is not made safe across fork() by this
    // compiler's runtime: a child forked while another thread allocates waits
    // for ever on the allocator's lock. Under them the work of a process with
    // more than one thread runs in the caller, without bounds; a process of
    // one thread (the tests of the bounds themselves) still forks.
    if (threadCount() > 1) {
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
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return failed("pipe", errno);
    const std::size_t addressSpace = addressSpaceBytes();
    const pid_t parent = ::getpid();

    // No signal handler of the caller may run in the child before it has
    // set its own dispositions.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t child = -1;
    {
        const std::lock_guard lock(mediaLibraryLock());
        child = ::fork();
    }
    if (child == 0) runChild(work, bounds, pipeFds[1], parent, addressSpace);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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
    result.text.clear();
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

}  // namespace kadrello
