// AppApartments: the apartments of the plain interface, one per application name rather
// than per connection. An application's apartment is woken (WAKEUP with its name as the
// caller) on its first call, ends after the configured idle time, and counts against the
// server's bound on apartments: when the bound is reached the least recently used idle one
// is ended to make room, and with none idle a new application is refused. An apartment
// whose catalogue another apartment outdated (a pool made or forgotten) is woken again.
#pragma once

#include "automation/apartment.h"
#include "server/mnem_gadget.h"
#include "server/mnio.h"

#include <QString>
#include <QTimer>

#include <map>
#include <memory>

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

struct AppApartment {
    QString app;
    Apartment* apartment = nullptr;  // owned by the process
    std::unique_ptr<server::MnemGadget> core;
    std::unique_ptr<QTimer> idle;
    qint64 lastUse = 0;   // a counter of calls, for choosing whom to end first
    bool inBatch = false; // a MemorizeMany holds a transaction open
    bool endWhenIdle = false;  // ends once its calls have returned
    // Its catalogue no longer matches the disk: another apartment made or forgot a pool. It
    // is woken again at its next call, as a client that woke now would be.
    bool renew = false;
};

// The apartment of one application, or why there is none.
struct OpenedApp {
    AppApartment* app = nullptr;
    const char* errorName = nullptr;
    QString message;
};

class AppApartments {
public:
    explicit AppApartments(ServerProcess& process);
    ~AppApartments();

    // The live apartment of `app`, created and woken now when it has none.
    OpenedApp open(const QString& app, server::ChangeListener* changes);
    // The call that used `app` has returned: its idle time starts again.
    void used(AppApartment& app);
    // Ends the apartment once no call of it is on the stack (now when none is).
    void end(const QString& app);
    int count() const { return static_cast<int>(apps_.size()); }
    // Ends the least recently used idle application's apartment; true iff the process then
    // has room for another apartment.
    bool makeRoom();
    // A committed change: apartments whose catalogue lacks `pool`, or that may hold a pool
    // just forgotten, are renewed before their next call.
    void poolChanged(const QString& pool, const QString& change);

private:
    void idleExpired(const QString& app);

    ServerProcess& process_;
    std::map<QString, std::unique_ptr<AppApartment>> apps_;
    NoEvents noEvents_;
    qint64 uses_ = 0;
};

}  // namespace mnemora::automation
