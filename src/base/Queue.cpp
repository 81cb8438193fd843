/*
 * Runs posted jobs on a named worker thread, on the main thread, or by hand. The first two queue
 * each job as an event to a QObject, and it runs on the thread that object lives in;
 * ManualExecutor keeps its jobs in a locked deque instead.
 */
#include "base/Queue.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

namespace tessal {

SerialQueue::SerialQueue(const QString& name) : m_name(name) {
    m_thread = new QThread;
    m_thread->setObjectName(name);
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start(QThread::LowPriority);
}

// Blocks until the running job has ended; the worker's deferred delete is handled as the thread
// finishes. Must not run on the queue itself, since a thread cannot wait for its own end.
SerialQueue::~SerialQueue() {
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void SerialQueue::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(m_worker, std::move(fn), Qt::QueuedConnection);
}

bool SerialQueue::isCurrent() const {
    return QThread::currentThread() == m_thread;
}

void SerialQueue::sync(const std::function<void()>& fn) {
    // Waiting from the queue's own thread would never end, since the posted job could not start.
    if (isCurrent()) {
        fn();
        return;
    }
    QSemaphore done;
    post([&fn, &done] {
        fn();
        done.release();
    });
    done.acquire();
}

void MainThreadExecutor::post(std::function<void()> fn) {
    runOnMain(m_context ? m_context : QCoreApplication::instance(), std::move(fn));
}

void runOnMain(QObject* context, std::function<void()> fn) {
    if (!context) return;
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void ManualExecutor::post(std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(fn));
}

bool ManualExecutor::runOne() {
    std::function<void()> job;
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty()) return false;
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
    }
    // Runs with the lock released, so the job may itself post.
    job();
    return true;
}

int ManualExecutor::drain() {
    int ran = 0;
    while (runOne())
        ++ran;
    return ran;
}

size_t ManualExecutor::pending() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

} // namespace tessal
