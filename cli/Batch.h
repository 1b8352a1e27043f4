#pragma once
// Runs a Plan on several workers. Each chain (the jobs writing one sheet) goes
// to one worker, which makes its jobs one after the other; workers take chains
// in plan order. The caller's thread receives every start and finish as an
// event, in the order they happen, and a tick between events.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/Plan.h"

namespace kadrello::cli {

struct JobResult {
    std::int32_t code = 0;
    std::string message;   // the code's text, with details where there are any
    std::int64_t ms = 0;   // wall time of the job
    bool skipped = false;  // nothing made: a newer sheet was kept (code 0)
    std::string note;      // done besides, said on the line of a sheet made
};

struct BatchEvent {
    enum class Kind { Started, Finished };
    Kind kind = Kind::Started;
    std::size_t job = 0;
    std::size_t worker = 0;
    JobResult result;  // for Finished
};

struct BatchCallbacks {
    // Makes job `job` on worker `worker`; runs on that worker's thread. An
    // exception that escapes is reported as the job's failure.
    std::function<JobResult(std::size_t worker, std::size_t job)> make;
    // Called on the caller's thread.
    std::function<void(const BatchEvent &)> onEvent;
    std::function<void()> onTick;
};

// Runs `plan` on `workers` threads (at least one; never more than there are
// chains) and returns when every worker has ended. Once `stop` is set no
// further job starts; jobs under way are finished. Jobs never started get no
// event.
void runBatch(const Plan &plan, std::size_t workers, const std::atomic<bool> &stop,
              const BatchCallbacks &callbacks,
              std::chrono::milliseconds tick = std::chrono::milliseconds(200));

}  // namespace kadrello::cli
