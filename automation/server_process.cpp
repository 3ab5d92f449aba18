#include "automation/server_process.h"

#include "automation/app_apartments.h"
#include "automation/bus_errors.h"
#include "automation/error_reply.h"
#include "automation/instance_object.h"
#include "automation/memory_object.h"
#include "base/classic_errors.h"
#include "engine/db_engine.h"
#include "forms/qt_user_interface.h"
#include "host/application_folder.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace mnemora::automation {

Q_LOGGING_CATEGORY(lcAutomation, "mnemora.automation", QtInfoMsg)

namespace {

// After the name is released, calls the bus routed to this process before the release may
// still be queued; they are served for this long before the process leaves.
constexpr int kDrainMs = 200;
constexpr int kBusCheckMs = 1000;

}  // namespace

ServerProcess::ServerProcess(QDBusConnection bus, ServerConfig config, server::CommandTable commands,
                             std::shared_ptr<host::HostContext> host, const QString& executableFolder)
    : bus_(std::move(bus)),
      config_(config),
      commands_(std::move(commands)),
      host_(std::move(host)),
      factory_(*this),
      watcher_(QString(), bus_, QDBusServiceWatcher::WatchForUnregistration),
      apps_(std::make_unique<AppApartments>(*this)),
      memory_(std::make_unique<MemoryObject>(*this, *apps_)) {
    Result<QString> folder = host::applicationFolder(*host_, host::templatesFolder(executableFolder));
    if (folder) applicationFolder_ = *folder;
    else qCWarning(lcAutomation) << "no application folder:" << folder.error().description;

    connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &ServerProcess::connectionLost);
    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(config_.idleExitMs);
    connect(&idleTimer_, &QTimer::timeout, this, &ServerProcess::idleExpired);
    // The bus going away (its daemon ended) leaves nothing to serve.
    busCheck_.setInterval(kBusCheckMs);
    connect(&busCheck_, &QTimer::timeout, this, [this] {
        if (!bus_.isConnected()) QCoreApplication::quit();
    });
}

ServerProcess::~ServerProcess() {
    // Instances and application cores first: they work on their apartments' state.
    memory_.reset();
    apps_.reset();
    instances_.clear();
    apartments_.clear();
}

Status ServerProcess::start() {
    if (!bus_.isConnected()) return classic::error(classic::Fault::NotOnBus);
    if (!bus_.registerObject(QString::fromLatin1(kFactoryPath), &factory_, QDBusConnection::ExportAdaptors))
        return classic::error(classic::Fault::CannotExportFactory);
    if (!bus_.registerObject(QString::fromLatin1(kMemoryPath), memory_.get(), QDBusConnection::ExportAdaptors))
        return classic::error(classic::Fault::CannotExportPlain);
    QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        QString::fromLatin1(kServiceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) return classic::error(classic::Fault::CannotOwnName, {}, reply.error().message());
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return classic::error(classic::Fault::NameOwnedElsewhere, {QLatin1String(kServiceName)});
    busCheck_.start();
    updateIdle();
    return Status::ok();
}

void ServerProcess::yieldOnce() { QCoreApplication::processEvents(); }

int ServerProcess::occupiedApartments() const {
    return static_cast<int>(std::count_if(apartments_.begin(), apartments_.end(), [](const auto& a) {
        return a->phase != Apartment::Phase::Ended || a->activeCalls > 0;
    }));
}

Apartment* ServerProcess::newApartment(const QString& owner) {
    auto created = std::make_unique<Apartment>(owner);
    server::ApartmentState& state = *created->state;
    forms::installWindows(state);
    std::shared_ptr<engine::DBEngine> engine = engine::createSqliteEngine();
    engine->setPathResolver([host = host_](const QString& path) { return host->resolve(path); });
    state.engine = std::move(engine);
    state.host = host_;
    state.applicationFolder = applicationFolder_;
    state.traceKeep = config_.traceKeep;
    // A locked write waits on a timer of the message loop, so other calls go on meanwhile.
    state.lockWait = [](double seconds) {
        QEventLoop wait;
        QTimer::singleShot(std::chrono::milliseconds(qint64(seconds * 1000)), &wait, &QEventLoop::quit);
        wait.exec();
    };
    Apartment* apartment = created.get();
    apartments_.push_back(std::move(created));
    updateIdle();
    return apartment;
}

server::ChangeListener* ServerProcess::changes() { return memory_.get(); }

CreatedInstance ServerProcess::createInstance(const QString& owner) {
    auto refuse = [](const char* name, const QString& message) {
        return CreatedInstance{QDBusObjectPath(QStringLiteral("/")), QString::fromLatin1(name), message};
    };
    // A new instance runs its class initialisation, which may show a window and wait.
    if (!stack_.roomForAnotherCall())
        return refuse(bus::errors::kTooDeep,
                      QStringLiteral("Calls nested too deeply: the server's stack has no room for another level "
                                     "(the calls of all clients nest on it)"));
    Apartment* apartment = nullptr;
    if (auto it = live_.find(owner); it != live_.end()) {
        apartment = it->second;
        if (static_cast<int>(apartment->instances.size()) >= config_.maxInstancesPerApartment)
            return refuse(bus::errors::kTooManyInstances,
                          QStringLiteral("A client connection holds at most %1 instances; release one first")
                              .arg(config_.maxInstancesPerApartment));
    } else {
        // An idle application's apartment makes way for a client connection.
        if (!roomForApartment() && !apps_->makeRoom()) {
            qCWarning(lcAutomation) << "server full: refused" << owner;
            return refuse(bus::errors::kServerFull,
                          QStringLiteral("The server is full: it serves at most %1 client connections at once; "
                                         "try again once another client has ended")
                              .arg(config_.maxApartments));
        }
        apartment = newApartment(owner);
        live_[owner] = apartment;
        qCDebug(lcAutomation) << "apartment begins for" << owner;

        if (!watcher_.watchedServices().contains(owner)) {
            watcher_.addWatchedService(owner);
            // The watch is in place now; a connection that left before it was set is found here.
            if (!bus_.interface()->isServiceRegistered(owner).value())
                QTimer::singleShot(0, this, [this, owner] { connectionLost(owner); });
        }
    }

    const int number = nextInstance_++;
    auto instance = std::make_unique<InstanceObject>(*this, *apartment, number);
    const QString path = instance->path();
    if (!bus_.registerObject(path, instance.get(), QDBusConnection::ExportAdaptors)) {
        qCWarning(lcAutomation) << "cannot export" << path;
        return {QDBusObjectPath(QStringLiteral("/")), {}, {}};
    }
    apartment->instances.push_back(instance.get());
    instances_[number] = std::move(instance);
    updateIdle();
    return {QDBusObjectPath(path), {}, {}};
}

void ServerProcess::release(InstanceObject& instance) {
    bus_.unregisterObject(instance.path());
    if (Apartment* apartment = instance.apartment()) {
        auto& list = apartment->instances;
        const bool wasLive = std::find(list.begin(), list.end(), &instance) != list.end();
        list.erase(std::remove(list.begin(), list.end(), &instance), list.end());
        if (wasLive && apartment->live()) {
            instance.classTerminate();
            if (list.empty()) endApartment(*apartment);
        }
    }
    for (const auto& [number, object] : instances_)
        if (object.get() == &instance) doomed_.push_back(number);
    scheduleReap();
}

void ServerProcess::endApartmentAfterPause(Apartment& apartment, const QDBusMessage& call) {
    if (!apartment.live()) return;
    apartment.phase = Apartment::Phase::Ending;
    if (auto it = live_.find(apartment.owner); it != live_.end() && it->second == &apartment) live_.erase(it);
    for (InstanceObject* instance : apartment.instances) instance->stopEvents();
    qCDebug(lcAutomation) << "apartment of" << apartment.owner << "ending";
    // Only this apartment waits: the others keep being served meanwhile.
    QTimer::singleShot(config_.terminationPauseMs, this, [this, ending = &apartment, call] {
        bus_.send(errorReply(call, bus::errors::kApartmentEnded,
                             QStringLiteral("An instance of this apartment has ended; the apartment ended")));
        ending->phase = Apartment::Phase::Ended;
        scheduleReap();
    });
}

void ServerProcess::endApartment(Apartment& apartment) {
    if (apartment.phase == Apartment::Phase::Ended) return;
    apartment.phase = Apartment::Phase::Ended;
    if (auto it = live_.find(apartment.owner); it != live_.end() && it->second == &apartment) live_.erase(it);
    for (InstanceObject* instance : apartment.instances) instance->stopEvents();
    qCDebug(lcAutomation) << "apartment of" << apartment.owner << "ended";
    scheduleReap();
}

void ServerProcess::connectionLost(const QString& owner) {
    if (auto it = live_.find(owner); it != live_.end()) {
        Apartment& apartment = *it->second;
        for (InstanceObject* instance : apartment.instances) instance->classTerminate();
        endApartment(apartment);
    }
    for (const auto& [number, instance] : instances_) {
        if (instance->owner() != owner) continue;
        bus_.unregisterObject(instance->path());
        if (std::find(doomed_.begin(), doomed_.end(), number) == doomed_.end()) doomed_.push_back(number);
    }
    watcher_.removeWatchedService(owner);
    scheduleReap();
}

void ServerProcess::scheduleReap() {
    if (reapScheduled_) return;
    const bool anyEnded = std::any_of(apartments_.begin(), apartments_.end(),
                                      [](const auto& a) { return a->phase == Apartment::Phase::Ended; });
    if (!anyEnded && doomed_.empty()) return;
    reapScheduled_ = true;
    QTimer::singleShot(0, this, &ServerProcess::reap);
}

void ServerProcess::reap() {
    reapScheduled_ = false;
    // Instances before apartments: a released instance's core still works on its apartment.
    for (auto it = doomed_.begin(); it != doomed_.end();) {
        auto found = instances_.find(*it);
        if (found == instances_.end()) {
            it = doomed_.erase(it);
            continue;
        }
        InstanceObject& instance = *found->second;
        if (instance.depth() > 0) {
            ++it;
            continue;
        }
        if (Apartment* apartment = instance.apartment()) {
            auto& list = apartment->instances;
            list.erase(std::remove(list.begin(), list.end(), &instance), list.end());
        }
        instances_.erase(found);
        it = doomed_.erase(it);
    }
    bool freed = false;
    for (auto it = apartments_.begin(); it != apartments_.end();) {
        Apartment& apartment = **it;
        if (apartment.phase != Apartment::Phase::Ended || apartment.activeCalls > 0) {
            ++it;
            continue;
        }
        for (const auto& [number, instance] : instances_)
            if (instance->apartment() == &apartment) instance->detach();
        qCDebug(lcAutomation) << "apartment of" << apartment.owner << "gone";
        it = apartments_.erase(it);
        freed = true;
    }
#ifdef __GLIBC__
    // The allocator keeps what large calls of a client freed (records of millions of elements
    // are millions of small blocks) unless asked; the process may run for days between loads.
    if (freed) ::malloc_trim(0);
#endif
    updateIdle();
}

void ServerProcess::updateIdle() {
    if (!apartments_.empty()) {
        idleTimer_.stop();
    } else if (!idleTimer_.isActive()) {
        idleTimer_.start();
    }
}

void ServerProcess::idleExpired() {
    if (!apartments_.empty()) return;
    // From here on the bus starts a new process for new callers; calls it routed here before
    // the release are still answered during the drain.
    if (!nameReleased_) bus_.interface()->unregisterService(QString::fromLatin1(kServiceName));
    nameReleased_ = true;
    QTimer::singleShot(kDrainMs, this, [this] {
        if (apartments_.empty()) {
            qCDebug(lcAutomation) << "no apartment left: leaving";
            QCoreApplication::quit();
            return;
        }
        QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
            QString::fromLatin1(kServiceName), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        nameReleased_ = !(reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered);
    });
}

}  // namespace mnemora::automation
