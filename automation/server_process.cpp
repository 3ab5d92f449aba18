#include "automation/server_process.h"

#include "automation/app_apartments.h"
#include "automation/bus_errors.h"
#include "automation/error_reply.h"
#include "automation/instance_object.h"
#include "automation/memory_object.h"
#include "automation/remote_changes.h"
#include "base/classic_errors.h"
#include "engine/db_engine.h"
#include "forms/qt_user_interface.h"
#include "host/application_folder.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QLoggingCategory>

#include <sys/resource.h>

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

// An apartment's thread gets the stack the main thread has (the process's stack limit), so
// that its calls nest as deep as they did when every apartment ran on the main thread.
qint64 apartmentStackBytes() {
    constexpr qint64 kLeast = 8ll << 20;
    constexpr qint64 kMost = 64ll << 20;
    rlimit limit{};
    if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kLeast;
    return std::clamp(static_cast<qint64>(limit.rlim_cur), kLeast, kMost);
}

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
      memory_(std::make_unique<MemoryObject>(*this, *apps_)),
      remote_(std::make_unique<RemoteChanges>(
          host_->drives().databaseUris(),
          [this](const QString& pool, const QString& change, const QList<std::int32_t>& ids) {
              memory_->changedElsewhere(pool, change, ids);
          })) {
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
    closing_ = true;
    bus_.unregisterObject(QString::fromLatin1(kFactoryPath));
    watcher_.disconnect(this);
    // Every apartment thread stops; one that waits on a window meanwhile is served.
    for (const auto& apartment : apartments_) {
        apartment->thread->disconnect(this);
        apartment->thread->quit();
    }
    for (const auto& apartment : apartments_) {
        while (!apartment->thread->wait(10)) QCoreApplication::processEvents();
        apartment->thread->awaitEnd();
    }
    // Application cores before the apartments' state they work on.
    memory_.reset();
    apps_.reset();
    orphans_.clear();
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
        return !a->abandoned && (a->phase != Apartment::Phase::Ended || a->activeCalls > 0);
    }));
}

void ServerProcess::post(Apartment& apartment, std::function<void()> work) { apartment.home->post(std::move(work)); }

Apartment* ServerProcess::newApartment(const QString& owner) {
    auto created = std::make_unique<Apartment>(owner);
    server::ApartmentState& state = *created->state;
    forms::installWindows(state, &mainMailbox_, created->thread.get());
    std::shared_ptr<engine::DBEngine> engine = engine::createEngine();
    engine->setPathResolver([host = host_](const QString& path) { return host->resolve(path); });
    state.engine = std::move(engine);
    state.host = host_;
    state.applicationFolder = applicationFolder_;
    state.traceKeep = config_.traceKeep;
    // A locked write waits on a timer of the apartment's message loop, so that its other
    // calls go on meanwhile.
    state.lockWait = [](double seconds) {
        QEventLoop wait;
        QTimer::singleShot(std::chrono::milliseconds(qint64(seconds * 1000)), &wait, &QEventLoop::quit);
        wait.exec();
    };
    Apartment* apartment = created.get();
    apartment->thread->setObjectName(QStringLiteral("apartment"));
    apartment->thread->setStackSize(static_cast<uint>(apartmentStackBytes()));
    connect(apartment->thread.get(), &QThread::finished, this, [this, apartment] { apartmentGone(apartment); });
    apartment->thread->start();
    apartments_.push_back(std::move(created));
    updateIdle();
    return apartment;
}

server::ChangeListener* ServerProcess::changes() { return memory_.get(); }

void ServerProcess::createInstance(const QDBusMessage& call) {
    if (closing_) return;
    const QString owner = call.service();
    Apartment* apartment = nullptr;
    {
        // Looked up and posted under the lock: an apartment found live here ends only after
        // the creation is queued on its thread, which then sees the end and asks again.
        std::lock_guard lock(liveMutex_);
        if (auto it = live_.find(owner); it != live_.end() && it->second->live()) {
            apartment = it->second;
            post(*apartment, [this, apartment, call] { makeInstance(*apartment, call); });
            return;
        }
    }
    // An idle application's apartment makes way for a client connection.
    if (!roomForApartment() && !apps_->makeRoom()) {
        qCWarning(lcAutomation) << "server full: refused" << owner;
        bus_.send(errorReply(call, bus::errors::kServerFull,
                             QStringLiteral("The server is full: it serves at most %1 client connections at once; "
                                            "try again once another client has ended")
                                 .arg(config_.maxApartments)));
        return;
    }
    apartment = newApartment(owner);
    {
        std::lock_guard lock(liveMutex_);
        live_[owner] = apartment;
        post(*apartment, [this, apartment, call] { makeInstance(*apartment, call); });
    }
    qCDebug(lcAutomation) << "apartment begins for" << owner;

    if (!watcher_.watchedServices().contains(owner)) {
        watcher_.addWatchedService(owner);
        // The watch is in place now; a connection that left before it was set is found here.
        if (!bus_.interface()->isServiceRegistered(owner).value())
            QTimer::singleShot(0, this, [this, owner] { connectionLost(owner); });
    }
}

void ServerProcess::makeInstance(Apartment& apartment, const QDBusMessage& call) {
    auto refuse = [&](const char* name, const QString& message) { bus_.send(errorReply(call, name, message)); };
    if (!apartment.live()) {
        // It ended before the creation came to it: the caller gets a new apartment.
        mainMailbox_.post([this, call] { createInstance(call); });
        return;
    }
    if (static_cast<int>(apartment.instances.size()) >= config_.maxInstancesPerApartment)
        return refuse(bus::errors::kTooManyInstances,
                      QStringLiteral("A client connection holds at most %1 instances; release one first")
                          .arg(config_.maxInstancesPerApartment));
    // A new instance runs its class initialisation, which may show a window and wait.
    if (!apartment.stack().roomForAnotherCall())
        return refuse(bus::errors::kTooDeep,
                      QStringLiteral("Calls nested too deeply: the server's stack has no room for another level "
                                     "(the calls of this client nest on it)"));

    const int number = nextInstance_++;
    ++apartment.activeCalls;
    auto instance = std::make_unique<InstanceObject>(*this, apartment, number);
    --apartment.activeCalls;
    const QString path = instance->path();
    if (!bus_.registerObject(path, instance.get(), QDBusConnection::ExportAdaptors)) {
        qCWarning(lcAutomation) << "cannot export" << path;
        bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))));
        scheduleReap(apartment);
        return;
    }
    apartment.instances.push_back(instance.get());
    apartment.objects[number] = std::move(instance);
    bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    scheduleReap(apartment);
}

void ServerProcess::release(InstanceObject& instance) {
    bus_.unregisterObject(instance.path());
    Apartment* apartment = instance.apartment();
    if (!apartment) {
        // Its apartment went: it is one of the main thread's; it goes once its call returned.
        if (auto it = orphans_.find(instance.number()); it != orphans_.end()) {
            it->second.release()->deleteLater();
            orphans_.erase(it);
        }
        return;
    }
    auto& list = apartment->instances;
    const bool wasLive = std::find(list.begin(), list.end(), &instance) != list.end();
    list.erase(std::remove(list.begin(), list.end(), &instance), list.end());
    if (wasLive && apartment->live()) {
        instance.classTerminate();
        if (list.empty()) endApartment(*apartment);
    }
    apartment->doomed.push_back(instance.number());
    scheduleReap(*apartment);
}

void ServerProcess::endApartmentAfterPause(Apartment& apartment, const QDBusMessage& call) {
    if (!apartment.live()) return;
    {
        std::lock_guard lock(liveMutex_);
        apartment.phase = Apartment::Phase::Ending;
        if (auto it = live_.find(apartment.owner); it != live_.end() && it->second == &apartment) live_.erase(it);
    }
    for (InstanceObject* instance : apartment.instances) instance->stopEvents();
    qCDebug(lcAutomation) << "apartment of" << apartment.owner << "ending";
    // Only this apartment waits: the others keep being served meanwhile.
    QTimer::singleShot(config_.terminationPauseMs, apartment.home.get(), [this, ending = &apartment, call] {
        bus_.send(errorReply(call, bus::errors::kApartmentEnded,
                             QStringLiteral("An instance of this apartment has ended; the apartment ended")));
        ending->phase = Apartment::Phase::Ended;
        scheduleReap(*ending);
    });
}

void ServerProcess::endApartment(Apartment& apartment) {
    if (apartment.phase == Apartment::Phase::Ended) return;
    {
        std::lock_guard lock(liveMutex_);
        apartment.phase = Apartment::Phase::Ended;
        if (auto it = live_.find(apartment.owner); it != live_.end() && it->second == &apartment) live_.erase(it);
    }
    for (InstanceObject* instance : apartment.instances) instance->stopEvents();
    qCDebug(lcAutomation) << "apartment of" << apartment.owner << "ended";
    scheduleReap(apartment);
}

void ServerProcess::connectionLost(const QString& owner) {
    for (const auto& apartment : apartments_) {
        if (apartment->owner != owner) continue;
        Apartment* lost = apartment.get();
        lost->abandoned = true;
        post(*lost, [this, lost] { lostOnThread(*lost); });
    }
    for (auto it = orphans_.begin(); it != orphans_.end();) {
        if (it->second->owner() != owner) {
            ++it;
            continue;
        }
        bus_.unregisterObject(it->second->path());
        it->second.release()->deleteLater();
        it = orphans_.erase(it);
    }
    if (std::any_of(apartments_.begin(), apartments_.end(), [&](const auto& a) { return a->owner == owner; }))
        lostOwners_.insert(owner);
    watcher_.removeWatchedService(owner);
}

void ServerProcess::lostOnThread(Apartment& apartment) {
    if (!apartment.state) return;  // already gone; its thread is ending
    if (apartment.live()) {
        for (InstanceObject* instance : apartment.instances) instance->classTerminate();
        endApartment(apartment);
    }
    for (const auto& [number, instance] : apartment.objects) {
        bus_.unregisterObject(instance->path());
        if (std::find(apartment.doomed.begin(), apartment.doomed.end(), number) == apartment.doomed.end())
            apartment.doomed.push_back(number);
    }
    scheduleReap(apartment);
}

void ServerProcess::scheduleReap(Apartment& apartment) {
    if (apartment.reapScheduled) return;
    if (apartment.phase != Apartment::Phase::Ended && apartment.doomed.empty()) return;
    apartment.reapScheduled = true;
    post(apartment, [this, &apartment] { reap(apartment); });
}

void ServerProcess::reap(Apartment& apartment) {
    apartment.reapScheduled = false;
    // Instances before the state: a released instance's core still works on its apartment.
    for (auto it = apartment.doomed.begin(); it != apartment.doomed.end();) {
        auto found = apartment.objects.find(*it);
        if (found == apartment.objects.end()) {
            it = apartment.doomed.erase(it);
            continue;
        }
        InstanceObject& instance = *found->second;
        if (instance.depth() > 0) {
            ++it;
            continue;
        }
        auto& list = apartment.instances;
        list.erase(std::remove(list.begin(), list.end(), &instance), list.end());
        apartment.objects.erase(found);
        it = apartment.doomed.erase(it);
    }
    if (apartment.phase != Apartment::Phase::Ended || apartment.activeCalls > 0) return;

    // What stays of its instances answers ApartmentEnded from the main thread until its
    // connection goes or it is released.
    std::vector<InstanceObject*> orphans;
    QThread* mainThread = thread();
    for (auto& [number, instance] : apartment.objects) {
        instance->detach();
        instance->moveToThread(mainThread);
        orphans.push_back(instance.release());
    }
    apartment.objects.clear();
    apartment.instances.clear();
    apartment.doomed.clear();
    apartment.state.reset();
    qCDebug(lcAutomation) << "apartment of" << apartment.owner << "gone";
    // Both reach the main thread in this order: the orphans, then the thread's end.
    mainMailbox_.post([this, orphans] { adoptOrphans(orphans); });
    apartment.thread->quit();
}

void ServerProcess::adoptOrphans(const std::vector<InstanceObject*>& orphans) {
    for (InstanceObject* instance : orphans) {
        std::unique_ptr<InstanceObject> owned(instance);
        if (closing_ || lostOwners_.count(instance->owner())) {
            bus_.unregisterObject(instance->path());
            continue;
        }
        orphans_[instance->number()] = std::move(owned);
    }
}

void ServerProcess::apartmentGone(Apartment* apartment) {
    if (closing_) return;
    auto it = std::find_if(apartments_.begin(), apartments_.end(), [&](const auto& a) { return a.get() == apartment; });
    if (it == apartments_.end()) return;
    const QString owner = apartment->owner;
    apartments_.erase(it);
    if (std::none_of(apartments_.begin(), apartments_.end(), [&](const auto& a) { return a->owner == owner; }))
        lostOwners_.erase(owner);
#ifdef __GLIBC__
    // The allocator keeps what large calls of a client freed (records of millions of elements
    // are millions of small blocks) unless asked; the process may run for days between loads.
    ::malloc_trim(0);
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
