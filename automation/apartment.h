// Apartment: the server side of one client connection: the state its instances share
// (tables, flags, windows, engine) and its instance objects. A client connection's apartment
// runs on a thread of its own; its fields below `instances` are touched only there. It ends
// when its connection goes, its last instance is released, or a call follows an instance's
// end; its state is destroyed only once no call of it is still on the stack.
#pragma once

#include "automation/process_limits.h"
#include "host/thread_mailbox.h"
#include "server/apartment_state.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mnemora::automation {

class InstanceObject;

// The thread of one apartment: an event loop, and the stack its calls nest on.
class ApartmentThread final : public QThread {
public:
    // The room left on this thread's stack. REQUIRES: called on this thread.
    const StackRoom& stack() const { return *room_; }
    // Waits until the thread has ended; everything it did is then visible to the caller
    // (through a lock of our own, which the thread sanitizer sees, unlike the toolkit's).
    void awaitEnd() {
        wait();
        std::lock_guard lock(endMutex_);
    }

protected:
    void run() override {
        room_.emplace();
        exec();
        std::lock_guard lock(endMutex_);
    }

private:
    std::optional<StackRoom> room_;
    std::mutex endMutex_;
};

struct Apartment {
    enum class Phase {
        Live,    // commands run
        Ending,  // pausing before the end; no further command runs
        Ended,   // gone for its clients; its state goes once `activeCalls` is 0
    };

    // Its thread is made here and started by the process.
    explicit Apartment(QString ownerName);
    ~Apartment();
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    bool live() const { return phase == Phase::Live; }
    // The stack its calls nest on. REQUIRES: called on the apartment's thread.
    const StackRoom& stack() const { return thread->stack(); }

    const QString owner;  // the client connection's unique name
    const std::unique_ptr<ApartmentThread> thread;
    // Lives on the apartment's thread: the work of the apartment is posted to it.
    const std::unique_ptr<host::ThreadMailbox> home;
    std::unique_ptr<server::ApartmentState> state;
    // Read by the main thread to count apartments; changed on the apartment's thread.
    std::atomic<Phase> phase = Phase::Live;
    std::atomic<int> activeCalls = 0;  // calls of its instances now on the stack, nested ones included
    // Its connection went (or its application was told to end): it ends as soon as its
    // thread gets to it, and no longer counts against the bound on apartments. Set on the
    // main thread.
    std::atomic<bool> abandoned = false;

    // Every instance object of it not yet deleted, by number; declared after `state`, so that
    // they go before it.
    std::map<int, std::unique_ptr<InstanceObject>> objects;
    std::vector<InstanceObject*> instances;  // the live ones
    std::vector<int> doomed;  // to delete once no call of theirs is on the stack
    bool reapScheduled = false;
};

}  // namespace mnemora::automation
