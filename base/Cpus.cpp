/*
 * Counts the processors this process may use by taking the smaller of two readings: the affinity
 * mask, read with a CPU set that grows until the kernel accepts it, and the lowest cgroup v2
 * `cpu.max` quota found on the way from the process's group up to the root. The quota parsing
 * works on plain text and a root folder handed in, so only availableCpuCount touches the live
 * /proc and /sys files.
 */
#include "base/Cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace kadrello {

namespace {

// The whole text must be digits: a sign, a space, "max" or anything left after the number gives
// nullopt, and so does a value too large for unsigned long long.
std::optional<unsigned long long> readNumber(std::string_view text) {
    unsigned long long value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Empty when the file cannot be opened; cpusOfQuota then finds no space and returns nullopt, so a
// folder without `cpu.max` sets no limit.
std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The processors of the affinity mask; the machine's count where the mask
// cannot be read (a mask larger than the set of the call, on a machine of
// more than 1024 processors, is read with a set of its size).
std::size_t affinityCount() {
    // Starts at CPU_SETSIZE and doubles up to 65536. EINVAL means the set was smaller than the
    // kernel's mask, so the next pass tries a larger one; any other error, or a failed allocation,
    // falls back to hardware_concurrency, which may report 0 and so is raised to 1.
    for (std::size_t cpus = CPU_SETSIZE; cpus <= 64 * 1024; cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int got = ::sched_getaffinity(0, size, set);
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0) return count > 0 ? static_cast<std::size_t>(count) : 1;
        if (errno != EINVAL) break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::optional<std::size_t> cpusOfQuota(std::string_view cpuMax) {
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' '))
        cpuMax.remove_suffix(1);
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto quota = readNumber(cpuMax.substr(0, space));
    const auto period = readNumber(cpuMax.substr(space + 1));
    // A zero period would divide by zero, and a zero quota would give 0 CPUs, so both are treated
    // as no limit.
    if (!quota || !period || *period == 0 || *quota == 0) return std::nullopt;
    // Rounds up: "150000 100000" gives (150000 + 99999) / 100000 = 2, and "50000 100000" gives 1.
    return static_cast<std::size_t>((*quota + *period - 1) / *period);
}

std::optional<std::size_t> cgroupCpuLimit(std::string_view procSelfCgroup,
                                          const std::string &cgroupRoot) {
    // cgroup v2 is the line of hierarchy 0 with no controllers: "0::/path".
    std::string_view group;
    bool found = false;
    // Every line is read, so when several "0::" lines appear the last one counts.
    while (!procSelfCgroup.empty()) {
        const std::size_t end = std::min(procSelfCgroup.find('\n'), procSelfCgroup.size());
        const std::string_view line = procSelfCgroup.substr(0, end);
        procSelfCgroup.remove_prefix(std::min(end + 1, procSelfCgroup.size()));
        if (line.substr(0, 3) == "0::") {
            group = line.substr(3);
            found = true;
        }
    }
    // A group that is not absolute or that contains "/.." is refused, so the folders read stay
    // below `cgroupRoot`.
    if (!found || group.empty() || group.front() != '/' ||
        group.find("/..") != std::string_view::npos)
        return std::nullopt;
    std::optional<std::size_t> limit;
    std::string folder(group);
    for (;;) {
        // For the group "/a/b" the files read are root/a/b/cpu.max, root/a/cpu.max and
        // root/cpu.max; after the last one the folder is empty and the loop ends.
        if (const auto cpus = cpusOfQuota(fileText(cgroupRoot + folder + "/cpu.max")))
            limit = limit ? std::min(*limit, *cpus) : *cpus;
        if (folder.empty() || folder == "/") break;
        folder.erase(folder.rfind('/'));
    }
    return limit;
}

std::size_t availableCpuCount() {
    std::size_t cpus = affinityCount();
    if (const auto limit = cgroupCpuLimit(fileText("/proc/self/cgroup"), "/sys/fs/cgroup"))
        cpus = std::min(cpus, *limit);
    return std::max<std::size_t>(cpus, 1);
}

}  // namespace kadrello
