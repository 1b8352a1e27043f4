#pragma once
// Narrowing this process's affinity mask to one processor, as `taskset -c N`
// does, for tests of what follows the processors a process may use.

#include <sched.h>

namespace kadrello::test {

// Leaves this process the first processor of `saved` (its mask as it was,
// to be set back afterwards); false when the mask cannot be set.
inline bool keepFirstProcessorOf(const cpu_set_t &saved) {
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace kadrello::test
