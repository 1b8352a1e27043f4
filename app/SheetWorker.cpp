#include "app/SheetWorker.h"

#include <QMetaObject>

namespace kadrello {

SheetWorker::SheetWorker() : m_context(new QObject) {
    m_thread.setObjectName(QStringLiteral("SheetWorker"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

SheetWorker::~SheetWorker() {
    stop();
    delete m_context;
}

void SheetWorker::post(std::function<void()> work) {
    if (m_stopping.load()) return;
    ++m_pending;
    QMetaObject::invokeMethod(
        m_context,
        [this, work = std::move(work)] {
            // Items still queued when stop() was called are dropped here.
            if (!m_stopping.load()) work();
            --m_pending;
        },
        Qt::QueuedConnection);
}

void SheetWorker::stop() {
    if (m_stopping.exchange(true) && !m_thread.isRunning()) return;
    m_thread.quit();
    m_thread.wait();
    // Items left in the queue never run now.
    m_pending.store(0);
}

}  // namespace kadrello
