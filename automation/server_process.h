// ServerProcess: the MnemoraGadget process on the bus. It owns the well-known name, the
// class factory, one apartment per client connection and every instance object. Apartments
// end when their connection goes, their last instance is released, or a call follows an
// instance's end (after a pause); state goes only once no call of it is on the stack. With
// no apartment left for the idle time, the process releases its name and leaves.
#pragma once

#include "automation/apartment.h"
#include "automation/class_factory.h"
#include "automation/process_limits.h"
#include "automation/server_config.h"
#include "base/status.h"
#include "host/host_context.h"
#include "server/mnio.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

namespace mnemora::automation {

class InstanceObject;
class AppApartments;
class MemoryObject;

// A new instance's path, or the D-Bus error that refuses it.
struct CreatedInstance {
    QDBusObjectPath path;
    QString errorName;  // empty when the instance was created
    QString message;
    bool refused() const { return !errorName.isEmpty(); }
};

inline constexpr char kServiceName[] = "io.mnemora.MnemoraGadget";
inline constexpr char kFactoryPath[] = "/io/mnemora/MnemoraGadget";

class ServerProcess final : public QObject {
    Q_OBJECT
public:
    // `executableFolder`: the host folder of the server executable, where (or beside which)
    // the templates that seed the application folder are.
    ServerProcess(QDBusConnection bus, ServerConfig config, server::CommandTable commands,
                  std::shared_ptr<host::HostContext> host, const QString& executableFolder);
    ~ServerProcess() override;

    // Exports the class factory and claims the well-known name; fails when another process
    // owns it or the bus refuses.
    Status start();

    QDBusConnection& bus() { return bus_; }
    const ServerConfig& config() const { return config_; }
    host::HostContext& host() { return *host_; }
    const server::CommandTable& commands() const { return commands_; }
    int apartmentCount() const { return static_cast<int>(apartments_.size()); }
    // The stack every apartment's calls run on (the thread that made the process).
    const StackRoom& stack() const { return stack_; }

    // One turn of the message loop: window events and further calls run.
    void yieldOnce();

    // A new instance in `owner`'s live apartment (created when it has none). Refused when a
    // new apartment would exceed the configured number, the apartment holds the most
    // instances it may, or the stack has no room left.
    CreatedInstance createInstance(const QString& owner);
    // The instance's class terminate; it leaves the bus, and its apartment ends with its
    // last instance.
    void release(InstanceObject& instance);
    // A call found the apartment terminating: no further command of it runs; after the
    // pause `call` is answered with io.mnemora.Error.ApartmentEnded and the apartment ends.
    void endApartmentAfterPause(Apartment& apartment, const QDBusMessage& call);

    // Destroys what has ended once no call of it is on the stack (from the event loop).
    void scheduleReap();

    // Whether one more apartment stays within the configured number.
    bool roomForApartment() const { return occupiedApartments() < config_.maxApartments; }
    // A new apartment for `owner`, with no instance and no connection watched: the plain
    // interface's application apartments. REQUIRES: roomForApartment().
    Apartment* newApartment(const QString& owner);
    // The apartment ends: no further command of it runs, its state goes at the next reap.
    void endApartment(Apartment& apartment);
    // Hears every committed change of every apartment and announces it on the bus.
    server::ChangeListener* changes();

private:
    void connectionLost(const QString& owner);
    // Apartments that still hold state and will not be gone at the next reap.
    int occupiedApartments() const;
    void reap();
    void updateIdle();
    void idleExpired();

    QDBusConnection bus_;
    ServerConfig config_;
    server::CommandTable commands_;
    std::shared_ptr<host::HostContext> host_;
    QString applicationFolder_;
    ClassFactory factory_;
    QDBusServiceWatcher watcher_;
    QTimer idleTimer_;
    QTimer busCheck_;
    StackRoom stack_;
    std::unique_ptr<AppApartments> apps_;
    std::unique_ptr<MemoryObject> memory_;

    std::vector<std::unique_ptr<Apartment>> apartments_;  // every apartment whose state still exists
    std::map<QString, Apartment*> live_;                  // owner -> its live apartment
    std::map<int, std::unique_ptr<InstanceObject>> instances_;  // every instance object not yet deleted
    std::vector<int> doomed_;  // instances to delete once no call of theirs is on the stack
    int nextInstance_ = 1;
    bool reapScheduled_ = false;
    bool nameReleased_ = false;
};

}  // namespace mnemora::automation
