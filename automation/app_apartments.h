// AppApartments: the apartments of the plain interface, one per application name rather
// than per connection. An application's apartment is woken (WAKEUP with its name as the
// caller) on its first call, ends after the configured idle time, and counts against the
// server's bound on apartments: when the bound is reached the least recently used idle one
// is ended to make room, and with none idle a new application is refused. An apartment
// whose catalogue another apartment outdated (a pool made or forgotten) is woken again.
// Each application's apartment runs on a thread of its own, as a connection's does.
#pragma once

#include "automation/apartment.h"
#include "server/mnem_gadget.h"
#include "server/mnio.h"

#include <QSet>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace mnemora::automation {

class ServerProcess;

// Events of an apartment without a client to raise them in: nobody cancels, nothing is
// answered.
class NoEvents final : public server::Events {
public:
    void RecallStatus(std::int32_t, std::int32_t, bool&) override {}
    void Backtalk(const QString&) override {}
    void Backtalk2(store::Gadget&) override {}
};

// One application's apartment. Its thread runs its calls; the main thread keeps the
// bookkeeping (idle time, eviction, renewal). Fields are marked with the thread that owns
// them; the atomic ones are shared.
struct AppApartment {
    QString app;
    Apartment* apartment = nullptr;  // owned by the process

    // Main thread.
    std::unique_ptr<QTimer> idle;
    qint64 lastUse = 0;  // a counter of calls, for choosing whom to end first
    int pending = 0;     // calls handed to its thread whose answer has not come back

    // Its thread.
    std::unique_ptr<server::MnemGadget> core;  // made and woken by its first call
    bool inBatch = false;  // a MemorizeMany holds a transaction open
    int poolsCounted = -1;  // the catalogue's size when `pools` was published

    // The file names (upper case) of the pools its catalogue holds, as its thread last
    // published them; none before it has woken. Under `poolsMutex`.
    std::mutex poolsMutex;
    std::optional<QSet<QString>> pools;

    // It ends once its calls have returned: it failed to wake, or it was told to end.
    std::atomic<bool> endWhenIdle = false;
    // Its catalogue no longer matches the disk: another apartment made or forgot a pool. It
    // is woken again at its next call, as a client that woke now would be.
    std::atomic<bool> renew = false;
};

// The apartment of one application, or why there is none.
struct OpenedApp {
    std::shared_ptr<AppApartment> app;
    const char* errorName = nullptr;
    QString message;
};

class AppApartments {
public:
    explicit AppApartments(ServerProcess& process);
    ~AppApartments();

    // Main thread: the live apartment of `app`, created now (with its thread) when it has
    // none; its first call wakes it. The caller counts its call in `pending`.
    OpenedApp open(const QString& app);
    // Its thread: wakes `app` (WAKEUP with its name as the caller); empty, or why it failed
    // (the apartment then ends once its calls have returned).
    QString wake(AppApartment& app, server::ChangeListener* changes);
    // Its thread, after each call: publishes the pools of its catalogue when their number
    // changed.
    void publishPools(AppApartment& app);
    // Main thread: a call of `app` has returned; its idle time starts again.
    void used(const std::shared_ptr<AppApartment>& app);
    // Main thread: ends the apartment once its calls have returned (now when none is pending).
    void end(const QString& app);
    int count() const { return static_cast<int>(apps_.size()); }
    // Main thread: ends the least recently used idle application's apartment; true iff the
    // process then has room for another apartment.
    bool makeRoom();
    // Main thread: a change committed on thread `by`. Apartments whose catalogue lacks
    // `pool` (the one committing excepted: it has it), or that may hold a pool just
    // forgotten, are renewed before their next call.
    void poolChanged(const QString& pool, const QString& change, const QThread* by);

private:
    void idleExpired(const QString& app);

    ServerProcess& process_;
    std::map<QString, std::shared_ptr<AppApartment>> apps_;
    NoEvents noEvents_;
    qint64 uses_ = 0;
};

}  // namespace mnemora::automation
