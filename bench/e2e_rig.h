// The end-to-end rig: a private session bus whose activation starts the real server, one
// pool of N benchmark gadgets catalogued the way a client catalogues one (MEMORIZE into a
// new file path), a client on its own connection, and the same server core in this process
// on the same files. The calls the benchmark makes, with their checks, live here too, so
// that the bus, the core and the worker processes run exactly the same requests.
#pragma once

#include "client/session.h"
#include "base/status.h"
#include "server/apartment_state.h"
#include "server/mnem_gadget.h"
#include "server/mnio.h"
#include "tests/automation/private_bus.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace mnemora::bench::e2e {

enum class Op { Memorize, RecallByName, RecallById, NamesWith, Echo };

// What the calls ask for: one gadget in the middle of the pool.
struct Workload {
    QString needleName;
    qint32 needleId = 0;
    QString namesWith;  // two criteria, one of them (the serial) selective: one hit
    QString pool;       // the pool's file name, as clauses name it
};

// One call of `op`; fails when the answer is not the expected one. `serial` makes stored
// names unique; `tag` tells clients apart.
Status busCall(client::MnemGadget& instance, Op op, const Workload& work, const QString& tag, int serial);

// The core of one instance of a fresh apartment in this process, as the server makes it
// (without windows: messages are dropped, boxes take their default answer).
class CoreInstance {
public:
    explicit CoreInstance(const QProcessEnvironment& serverEnvironment);
    Result<store::Gadget> mnio(const QString& word, const QString& mnp1, const QString& mnp2, const store::Gadget& g1);
    Status call(Op op, const Workload& work, int serial);

private:
    class NoEvents final : public server::Events {
    public:
        void RecallStatus(std::int32_t, std::int32_t, bool&) override {}
        void Backtalk(const QString&) override {}
        void Backtalk2(store::Gadget&) override {}
    };
    std::shared_ptr<host::HostContext> host_;
    server::ApartmentState apartment_;
    std::unique_ptr<server::MnemGadget> core_;
    server::CommandTable commands_ = server::standardCommands();
    NoEvents events_;
};

class Rig {
public:
    // Everything above for a pool of `gadgets` gadgets; a filled pool is kept in `cacheDir`
    // and reused by later runs.
    static Result<std::unique_ptr<Rig>> make(int gadgets, const QString& cacheDir);

    int gadgets() const { return gadgets_; }
    const Workload& workload() const { return work_; }
    client::MnemGadget& client() { return *instance_; }
    CoreInstance& core();
    testing::PrivateBus& bus() { return *bus_; }
    // The pool file on the host (a link into the cache for the largest pools).
    QString poolFile() const;
    // The environment of the server, and with the bus address, of a client process.
    QProcessEnvironment clientEnvironment() const { return bus_->clientEnvironment(); }
    // The server's peak resident memory in KiB (VmHWM); 0 when it cannot be read.
    qint64 serverPeakKiB() const;
    // Processor time the server has used so far, all its threads, in seconds. On a busy
    // machine this says more of the server's cost per call than the time on the wall.
    double serverCpuSeconds() const;
    // How the pool came to be: "cached" or the seconds its filling took.
    QString poolOrigin() const { return origin_; }
    // Unique for the rig's lifetime: names of stored gadgets never repeat.
    int nextSerial() { return ++serial_; }

private:
    Rig() = default;
    Status catalogue();
    Status placePool(const QString& cacheDir);
    Status connect();

    int gadgets_ = 0;
    int serial_ = 0;
    qint64 serverPid_ = 0;
    Workload work_;
    QString origin_;
    std::unique_ptr<testing::PrivateBus> bus_;
    std::unique_ptr<client::Session> session_;
    std::unique_ptr<client::MnemGadget> instance_;
    std::unique_ptr<CoreInstance> core_;
};

// The stored gadget a MEMORIZE call sends: ten properties like the pool's.
client::Gadget newBusGadget(const QString& name);
store::Gadget newStoreGadget(const QString& name);

}  // namespace mnemora::bench::e2e
