/*
 * Queues jobs under its own lock and posts one event per job, so the owning thread runs each job
 * from its event loop.
 */
#include "host/thread_mailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <condition_variable>

namespace mnemora::host {

namespace {
const QEvent::Type kJob = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

ThreadMailbox::~ThreadMailbox() {
    // `dropped` is declared before the lock and is therefore destroyed after it, so the
    // destructors of the jobs' captures run without holding mutex_.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
}

void ThreadMailbox::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(work));
    }
    // One event per job: a nested event loop of the thread runs the jobs posted before it.
    QCoreApplication::postEvent(this, new QEvent(kJob));
}

void ThreadMailbox::call(const std::function<void()>& work) {
    // On the owning thread, waiting for its own event loop would never return.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // The job captures locals by reference; they stay alive because the caller waits below until
    // `finished` is set.
    post([&] {
        work();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
}

void ThreadMailbox::customEvent(QEvent*) {
    std::function<void()> job;
    {
        std::lock_guard lock(mutex_);
        // The job runs outside the lock, so it may post further jobs.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job();
}

}  // namespace mnemora::host
