/*
 * Tests runBatch, which runs a Plan's jobs on a given number of workers, calls make for each job
 * and reports Started and Finished events through onEvent. planOf builds plans in which jobs
 * writing one output share a chain. The tests check that each job runs once, that jobs of one
 * chain neither overlap nor change order, and that free jobs run at once. They also check that
 * stop prevents new starts, that a thrown exception becomes the job's failure, and that an empty
 * plan returns.
 */
#include "cli/Batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "jobs/ResultText.h"

using namespace kadrello;
using namespace kadrello::cli;
using namespace std::chrono_literals;

namespace {

// Job i reads "/in/i" and writes outputs[i]. try_emplace opens a new chain the first time an
// output is seen and appends later jobs to it, so {"same","x","same"} gives chains {0,2} and {1}.
Plan planOf(const std::vector<std::string> &outputs) {
    std::vector<std::string> videos;
    for (std::size_t i = 0; i < outputs.size(); ++i) videos.push_back("/in/" + std::to_string(i));
    Plan plan;
    std::map<std::string, std::size_t> chainOf;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        plan.jobs.push_back({videos[i], outputs[i], std::nullopt});
        const auto [it, inserted] = chainOf.try_emplace(outputs[i], plan.chains.size());
        if (inserted) plan.chains.emplace_back();
        plan.chains[it->second].push_back(i);
    }
    return plan;
}

}  // namespace

// With 7 jobs on 3 workers, each job must be made once and give exactly 14 events: a Started, then
// a Finished on the same worker. The code -job carried in each result shows that every Finished
// holds its own job's result.
TEST(BatchTest, EveryJobOnceWithStartBeforeFinishOnTheSameWorker) {
    const Plan plan = planOf({"a", "b", "c", "d", "e", "f", "g"});
    std::atomic<bool> stop{false};
    std::vector<int> made(plan.jobs.size(), 0);
    std::vector<BatchEvent> events;
    BatchCallbacks cb;
    cb.make = [&](std::size_t, std::size_t job) {
        ++made[job];
        return JobResult{static_cast<std::int32_t>(-static_cast<int>(job)), "m", 1};
    };
    cb.onEvent = [&](const BatchEvent &e) { events.push_back(e); };
    runBatch(plan, 3, stop, cb, 5ms);
    EXPECT_EQ(made, std::vector<int>(plan.jobs.size(), 1));
    ASSERT_EQ(events.size(), 2 * plan.jobs.size());
    std::map<std::size_t, std::size_t> startedOn;
    for (const BatchEvent &e : events) {
        EXPECT_LT(e.worker, 3u);
        if (e.kind == BatchEvent::Kind::Started) {
            EXPECT_TRUE(startedOn.emplace(e.job, e.worker).second);
        } else {
            ASSERT_TRUE(startedOn.count(e.job)) << "finished before started: " << e.job;
            EXPECT_EQ(startedOn[e.job], e.worker);
            EXPECT_EQ(e.result.code, -static_cast<int>(e.job));
        }
    }
}

// Each make counts itself in busy for its output under the mutex, so a second job of one chain
// inside at once pushes the count above one. Five rounds on four workers give the scheduler
// repeated chances to break the order 0, 2, 4.
TEST(BatchTest, JobsWritingOneSheetNeverOverlapAndKeepTheirOrder) {
    // Jobs 0, 2, 4 write "same"; the others are free.
    const Plan plan = planOf({"same", "x", "same", "y", "same", "z"});
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::map<std::string, int> busy;
    std::vector<std::size_t> sameOrder;
    bool overlapped = false;
    BatchCallbacks cb;
    cb.make = [&](std::size_t, std::size_t job) {
        const std::string &out = plan.jobs[job].output;
        {
            std::lock_guard lock(mutex);
            if (++busy[out] > 1) overlapped = true;
            if (out == "same") sameOrder.push_back(job);
        }
        std::this_thread::sleep_for(5ms);  // widens the window in which an overlap would show
        std::lock_guard lock(mutex);
        --busy[out];
        return JobResult{};
    };
    for (int round = 0; round < 5; ++round) {
        sameOrder.clear();
        runBatch(plan, 4, stop, cb, 5ms);
        EXPECT_FALSE(overlapped);
        EXPECT_EQ(sameOrder, (std::vector<std::size_t>{0, 2, 4}));
    }
}

// Each job waits up to 10 seconds for the other to be inside make. metTheOther starts true and
// only a timeout clears it.
TEST(BatchTest, IndependentJobsRunAtTheSameTimeOnTwoWorkers) {
    const Plan plan = planOf({"a", "b"});
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable cv;
    int inside = 0;
    bool metTheOther = true;
    BatchCallbacks cb;
    cb.make = [&](std::size_t, std::size_t) {
        std::unique_lock lock(mutex);
        ++inside;
        cv.notify_all();
        // Both jobs must be inside at once; one worker alone would wait here in vain.
        if (!cv.wait_for(lock, 10s, [&] { return inside == 2; })) metTheOther = false;
        return JobResult{};
    };
    runBatch(plan, 2, stop, cb, 5ms);
    EXPECT_TRUE(metTheOther);
}

// With one worker, job 1 sets stop while it runs. It still finishes and is reported, while jobs 2
// to 5 never start.
TEST(BatchTest, StopLetsRunningJobsFinishAndStartsNoOther) {
    const Plan plan = planOf({"a", "b", "c", "d", "e", "f"});
    std::atomic<bool> stop{false};
    std::vector<std::size_t> started, finished;
    BatchCallbacks cb;
    cb.make = [&](std::size_t, std::size_t job) {
        if (job == 1) stop.store(true);
        return JobResult{};
    };
    cb.onEvent = [&](const BatchEvent &e) {
        (e.kind == BatchEvent::Kind::Started ? started : finished).push_back(e.job);
    };
    runBatch(plan, 1, stop, cb, 5ms);
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(finished, (std::vector<std::size_t>{0, 1}));
}

// Job 1 throws. Its Finished result is kUnexpected and carries the exception's text, and jobs 0
// and 2 still finish with code 0.
TEST(BatchTest, EscapedExceptionIsTheJobsFailureAndTheRunGoesOn) {
    const Plan plan = planOf({"a", "b", "c"});
    std::atomic<bool> stop{false};
    std::map<std::size_t, JobResult> results;
    BatchCallbacks cb;
    cb.make = [&](std::size_t, std::size_t job) -> JobResult {
        if (job == 1) throw std::runtime_error("kaputt");
        return JobResult{};
    };
    cb.onEvent = [&](const BatchEvent &e) {
        if (e.kind == BatchEvent::Kind::Finished) results[e.job] = e.result;
    };
    runBatch(plan, 2, stop, cb, 5ms);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].code, 0);
    EXPECT_EQ(results[1].code, kUnexpected);
    EXPECT_NE(results[1].message.find("kaputt"), std::string::npos);
    EXPECT_EQ(results[2].code, 0);
}

// An empty plan on four workers must return without calling make; if it hung, this test would
// never end.
TEST(BatchTest, EmptyPlanReturns) {
    std::atomic<bool> stop{false};
    int calls = 0;
    BatchCallbacks cb;
    cb.make = [&](std::size_t, std::size_t) {
        ++calls;
        return JobResult{};
    };
    runBatch(Plan{}, 4, stop, cb, 5ms);
    EXPECT_EQ(calls, 0);
}
