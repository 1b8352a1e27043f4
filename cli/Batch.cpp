/*
 * Runs a plan's chains on worker threads that claim chain indices from a shared atomic counter,
 * make each job through the make callback, and push Started and Finished events onto a
 * mutex-guarded queue. The caller's thread drains that queue in batches, handing events to onEvent
 * and calling onTick when a wait times out with nothing new. It joins the workers only after each
 * one has reported its end and the queue has been emptied.
 */
#include "cli/Batch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "jobs/ResultText.h"

namespace kadrello::cli {

namespace {

class EventQueue {
public:
    void push(BatchEvent event) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(event));
        }
        m_ready.notify_one();
    }
    void workerEnded() {
        {
            std::lock_guard lock(m_mutex);
            ++m_ended;
        }
        m_ready.notify_one();
    }
    // Waits up to `tick` for events; false once every worker has ended and
    // nothing is left.
    bool take(std::deque<BatchEvent> &out, std::size_t workers, std::chrono::milliseconds tick) {
        std::unique_lock lock(m_mutex);
        // The wait ends early on any event or once all workers have ended; a timeout with neither
        // leaves out empty, which runBatch turns into a tick.
        m_ready.wait_for(lock, tick, [&] { return !m_events.empty() || m_ended == workers; });
        // Swapping hands over every queued event at once; runBatch clears its deque after each
        // batch, so the swap leaves the queue empty.
        out.swap(m_events);
        return !(out.empty() && m_ended == workers);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<BatchEvent> m_events;
    std::size_t m_ended = 0;
};

}  // namespace

void runBatch(const Plan &plan, std::size_t workers, const std::atomic<bool> &stop,
              const BatchCallbacks &callbacks, std::chrono::milliseconds tick) {
    // Example: 8 workers for a plan of 3 chains start 3 threads; an empty plan still starts 1
    // thread, which finds no chain and ends at once.
    workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(plan.chains.size(), 1));
    EventQueue queue;
    std::atomic<std::size_t> nextChain{0};

    auto work = [&](std::size_t worker) {
        for (;;) {
            // fetch_add gives each chain index to exactly one worker, so chains are claimed in
            // plan order and no sheet is written by two threads.
            const std::size_t c = nextChain.fetch_add(1);
            if (c >= plan.chains.size()) break;
            for (std::size_t job : plan.chains[c]) {
                if (stop.load()) break;
                queue.push({BatchEvent::Kind::Started, job, worker, {}});
                JobResult result;
                try {
                    result = callbacks.make(worker, job);
                } catch (const std::exception &e) {
                    result = {kUnexpected, resultText(kUnexpected) + ": " + e.what(), 0};
                } catch (...) {
                    result = {kUnexpected, resultText(kUnexpected), 0};
                }
                queue.push({BatchEvent::Kind::Finished, job, worker, std::move(result)});
            }
            // Checked again so that a worker stopped in the middle of a chain does not claim
            // another one.
            if (stop.load()) break;
        }
        // Reached on every way out of the loop, so take can count ended workers up to `workers`
        // and return false.
        queue.workerEnded();
    };

    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work, w);

    std::deque<BatchEvent> events;
    while (queue.take(events, workers, tick)) {
        if (events.empty()) {
            if (callbacks.onTick) callbacks.onTick();
            continue;
        }
        for (const BatchEvent &event : events)
            if (callbacks.onEvent) callbacks.onEvent(event);
        events.clear();
    }
    // Safe to join here: take returns false only once every worker has called workerEnded.
    for (std::thread &t : threads) t.join();
}

}  // namespace kadrello::cli
