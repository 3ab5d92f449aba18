// ServerProcess: the MnemoraGadget process on the bus. It owns the well-known name, the
// class factory, one apartment per client connection (each on a thread of its own) and
// every instance object. Apartments end when their connection goes, their last instance is
// released, or a call follows an instance's end (after a pause); state goes only once no
// call of it is on the stack, and the thread with it. With no apartment left for the idle
// time, the process releases its name and leaves.
//
// Threads: the registry of apartments is the main thread's; the only part an apartment's
// thread touches (the owner -> live apartment map) is under a lock. Work of an apartment
// (creating, releasing, ending, reaping its instances) runs on the apartment's thread.
#pragma once

#include "automation/apartment.h"
#include "automation/class_factory.h"
#include "automation/process_limits.h"
#include "automation/server_config.h"
#include "base/status.h"
#include "host/host_context.h"
#include "host/thread_mailbox.h"
#include "server/mnio.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace mnemora::automation {

class InstanceObject;
class AppApartments;
class MemoryObject;
class RemoteChanges;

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
    // Main thread only.
    int apartmentCount() const { return static_cast<int>(apartments_.size()); }

    // One turn of the calling thread's message loop: window events and further calls of
    // that thread's apartment run.
    void yieldOnce();

    // The factory's call `call`: a new instance in its caller's live apartment (created, with
    // its thread, when it has none), answered from the apartment's thread. Refused when a new
    // apartment would exceed the configured number, the apartment holds the most instances
    // it may, or its stack has no room left. Main thread.
    void createInstance(const QDBusMessage& call);
    // The instance's class terminate; it leaves the bus, and its apartment ends with its
    // last instance. On the instance's thread.
    void release(InstanceObject& instance);
    // A call found the apartment terminating: no further command of it runs; after the
    // pause `call` is answered with io.mnemora.Error.ApartmentEnded and the apartment ends.
    // On the apartment's thread.
    void endApartmentAfterPause(Apartment& apartment, const QDBusMessage& call);

    // Destroys what of `apartment` has ended once no call of it is on the stack (from its
    // thread's event loop). On the apartment's thread.
    void scheduleReap(Apartment& apartment);

    // Whether one more apartment stays within the configured number. Main thread.
    bool roomForApartment() const { return occupiedApartments() < config_.maxApartments; }
    // A new apartment for `owner` (a connection, or an application of the plain interface),
    // its thread started, with no instance yet. REQUIRES: roomForApartment(). Main thread.
    Apartment* newApartment(const QString& owner);
    // Runs `work` on `apartment`'s thread, from its event loop. Any thread.
    void post(Apartment& apartment, std::function<void()> work);
    // The apartment ends: no further command of it runs, its state goes at the next reap.
    // On the apartment's thread.
    void endApartment(Apartment& apartment);
    // Hears every committed change of every apartment and announces it on the bus.
    server::ChangeListener* changes();
    // The other desktops' servers sharing pools on database drives. Main thread.
    RemoteChanges& remoteChanges() { return *remote_; }
    // Work handed to the main thread (the GUI thread) from any thread.
    host::ThreadMailbox& mainThread() { return mainMailbox_; }

private:
    void makeInstance(Apartment& apartment, const QDBusMessage& call);
    void connectionLost(const QString& owner);
    void lostOnThread(Apartment& apartment);
    // Apartments that still hold state and will not be gone at the next reap.
    int occupiedApartments() const;
    void reap(Apartment& apartment);
    // Main thread: the apartment's thread has ended.
    void apartmentGone(Apartment* apartment);
    // Main thread: instances whose apartment went; they answer ApartmentEnded from here on.
    void adoptOrphans(const std::vector<InstanceObject*>& orphans);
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
    host::ThreadMailbox mainMailbox_;  // declared before all that may post to it
    std::unique_ptr<AppApartments> apps_;
    std::unique_ptr<MemoryObject> memory_;
    std::unique_ptr<RemoteChanges> remote_;  // main thread

    // Main thread: every apartment whose state or thread still exists.
    std::vector<std::unique_ptr<Apartment>> apartments_;
    // Main thread: instance objects whose apartment went, by number.
    std::map<int, std::unique_ptr<InstanceObject>> orphans_;
    // Main thread: connections that went while their apartment was still ending.
    std::set<QString> lostOwners_;
    std::mutex liveMutex_;
    std::map<QString, Apartment*> live_;  // owner -> its live apartment; under liveMutex_
    std::atomic<int> nextInstance_ = 1;
    bool nameReleased_ = false;
    bool closing_ = false;  // the process is ending: no new apartment, nothing more is reaped
};

}  // namespace mnemora::automation
