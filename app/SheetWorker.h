#pragma once
// One worker thread for the engine calls of the batch run. Work items run one
// after the other in the order they were posted, so two sheets are never made
// at once, and the user-interface thread stays free while a sheet is made.

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

namespace kadrello {

class SheetWorker {
public:
    SheetWorker();
    ~SheetWorker();
    SheetWorker(const SheetWorker &) = delete;
    SheetWorker &operator=(const SheetWorker &) = delete;

    // Queues `work` for the worker thread. Ignored after stop().
    void post(std::function<void()> work);

    // Drops every item that has not started, waits for the one under way and
    // ends the thread. Safe to call more than once.
    void stop();

    // True while an item is queued or running.
    bool busy() const { return m_pending.load() > 0; }

private:
    QThread m_thread;
    QObject *m_context;  // lives in m_thread; posted items are delivered to it
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_pending{0};
};

}  // namespace kadrello
