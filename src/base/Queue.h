#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace tessal {

// Somewhere to run work. Real code uses a SerialQueue (one named thread) or the main thread;
// tests use a ManualExecutor and drain it by hand.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> fn) = 0;
};

// One named serial queue: a QThread whose object name is the queue's name, running jobs in order.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(const QString& name);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> fn) override;
    // Runs fn on the queue and waits for it; runs it inline when called from the queue itself.
    void sync(const std::function<void()>& fn);
    bool isCurrent() const;
    QString name() const { return m_name; }

private:
    QString m_name;
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;
};

// Posts to the main thread; a job whose context object is gone by then is dropped.
class MainThreadExecutor final : public Executor {
public:
    explicit MainThreadExecutor(QObject* context = nullptr) : m_context(context) {}
    void post(std::function<void()> fn) override;

private:
    QObject* m_context;
};

// Hops fn to the main thread; it runs only if context still exists then.
void runOnMain(QObject* context, std::function<void()> fn);

// Holds jobs until drain(): deterministic queues for tests and benchmarks.
class ManualExecutor final : public Executor {
public:
    void post(std::function<void()> fn) override;
    // Runs queued jobs (also those posted while draining) until none is left; returns how many ran.
    int drain();
    // Runs only the oldest job; false when there was none.
    bool runOne();
    size_t pending() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

} // namespace tessal
