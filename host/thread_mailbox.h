// ThreadMailbox: work handed to the thread this object lives on, run from that thread's
// event loop one job per turn, in the order posted. The hand-over is under a lock of its
// own, so that everything a job captured is complete when it runs (and the thread
// sanitizer, which cannot see inside the toolkit's locks, sees that too). Posting is safe
// from any thread; jobs still waiting when the mailbox goes are dropped.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace mnemora::host {

class ThreadMailbox final : public QObject {
public:
    ThreadMailbox() = default;
    ~ThreadMailbox() override;

    void post(std::function<void()> work);
    // Runs `work` on this object's thread and waits until it has run: at once when called
    // on that thread. REQUIRES: that thread is not waiting on the caller.
    void call(const std::function<void()>& work);

protected:
    // Only jobs are posted to it: each event runs the oldest job.
    void customEvent(QEvent* event) override;

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace mnemora::host
