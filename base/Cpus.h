#pragma once
// How many processors this process may use: those of its affinity mask
// (taskset, Slurm's and Kubernetes' CPU binding), no more than the quota of
// its control groups (cpu.max: a container's or a job step's CPU limit),
// rounded up. The window's and the tool's worker counts and the engine's
// decoder threads are sized by it, so that a job given one CPU of a large
// machine runs as on a machine of one CPU.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kadrello {

// The processors this process may use, at least 1. Read afresh on each
// call (the affinity mask and the quota can change while a program runs).
std::size_t availableCpuCount();

// The CPUs a cgroup v2 `cpu.max` text allows ("150000 100000" gives 2,
// rounded up); nullopt for "max ..." (no limit) or a text that is not a
// quota and period.
std::optional<std::size_t> cpusOfQuota(std::string_view cpuMax);

// The smallest quota, in CPUs, on the road from the control group named in
// `procSelfCgroup` (the text of /proc/self/cgroup: "0::/path" for cgroup v2)
// up to the root, each folder's `cpu.max` read below `cgroupRoot`
// (/sys/fs/cgroup); nullopt when none of them sets a limit or the process
// is in no cgroup v2 group. Taken apart from availableCpuCount so that it
// can be tried on a tree of files made for the purpose.
std::optional<std::size_t> cgroupCpuLimit(std::string_view procSelfCgroup,
                                          const std::string &cgroupRoot);

}  // namespace kadrello
