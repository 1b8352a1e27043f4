#include "base/Cpus.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/AffinityMask.h"
#include "tests/support/TempDir.h"

using namespace kadrello;

TEST(CpusTest, QuotaTextsGiveWholeCpusRoundedUp) {
    const struct {
        const char *text;
        std::optional<std::size_t> cpus;
    } cases[] = {
        {"100000 100000\n", 1},      {"150000 100000", 2},           {"50000 100000\n", 1},
        {"400000 100000", 4},        {"max 100000\n", std::nullopt}, {"", std::nullopt},
        {"100000", std::nullopt},    {"0 100000", std::nullopt},     {"100000 0", std::nullopt},
        {"-1 100000", std::nullopt}, {"1e5 100000", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(cpusOfQuota(c.text), c.cpus) << '"' << c.text << '"';
}

// A quota anywhere on the road to the root bounds the group below it; the
// smallest one counts.
TEST(CpusTest, TheSmallestQuotaOfTheGroupAndItsParentsCounts) {
    test::TempDir root;
    root.touch("slurm/uid_0/job_7/cpu.max", "max 100000\n");
    root.touch("slurm/uid_0/cpu.max", "300000 100000\n");
    root.touch("slurm/cpu.max", "800000 100000\n");
    EXPECT_EQ(cgroupCpuLimit("0::/slurm/uid_0/job_7\n", root.path()),
              std::optional<std::size_t>(3));
    root.touch("slurm/uid_0/job_7/cpu.max", "100000 100000\n");
    EXPECT_EQ(cgroupCpuLimit("0::/slurm/uid_0/job_7\n", root.path()),
              std::optional<std::size_t>(1));
    // cgroup v1 lines are not read; no quota at all is no limit.
    EXPECT_EQ(cgroupCpuLimit("4:cpu:/slurm/uid_0/job_7\n", root.path()), std::nullopt);
    EXPECT_EQ(cgroupCpuLimit("1:name=systemd:/\n0::/other\n", root.path()), std::nullopt);
    EXPECT_EQ(cgroupCpuLimit("0::/slurm/../../etc\n", root.path()), std::nullopt);
}

// Under a mask of one processor (taskset -c 0) the process counts one CPU,
// whatever the machine has.
TEST(CpusTest, TheAffinityMaskBoundsTheCount) {
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    const auto all = static_cast<std::size_t>(CPU_COUNT(&saved));
    EXPECT_GE(availableCpuCount(), 1u);
    EXPECT_LE(availableCpuCount(), all);
    ASSERT_TRUE(test::keepFirstProcessorOf(saved));
    const std::size_t underMask = availableCpuCount();
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(underMask, 1u);
}
