/*
 * Keeps one apartment per application name, bookkept on the main thread. open() finds or creates
 * the apartment: it renews one marked outdated, or ends the least recently used idle one when the
 * process has no room. wake() and publishPools() run on the apartment's own thread. used(),
 * idleExpired() and end() decide when the apartment goes, and it ends only once `pending` is 0;
 * until then end() just sets endWhenIdle. The pool set that each thread publishes under poolsMutex
 * lets poolChanged() decide which apartments must be woken again.
 */
#include "automation/app_apartments.h"

#include "automation/bus_errors.h"
#include "automation/server_process.h"
#include "server/change_listener.h"
#include "store/property_ops.h"

#include <QLoggingCategory>

namespace mnemora::automation {

namespace {
Q_LOGGING_CATEGORY(lcApps, "mnemora.automation.apps", QtInfoMsg)
}  // namespace

AppApartments::AppApartments(ServerProcess& process) : process_(process) {}

AppApartments::~AppApartments() {
    // The process has stopped every apartment thread before this: the cores go here, before
    // their apartments' state.
    for (auto& [name, app] : apps_) app->core.reset();
}

OpenedApp AppApartments::open(const QString& name) {
    // A renewed apartment is ended here and then, since its entry is gone, rebuilt by the creation
    // path below in this same call. One with calls pending keeps its old catalogue until it is
    // idle.
    if (auto it = apps_.find(name); it != apps_.end() && it->second->renew && it->second->pending == 0) {
        qCDebug(lcApps) << "renewing the apartment of application" << name << "for a changed catalogue";
        end(name);
    }
    if (auto it = apps_.find(name); it != apps_.end()) {
        AppApartment& app = *it->second;
        // An entry that is ending or marked to end still holds the name, so no second apartment is
        // made for it; the caller is told to call again instead.
        if (app.apartment->live() && !app.endWhenIdle) {
            // A fresh counter value makes this the most recently used entry for makeRoom().
            // Stopping the timer keeps it from expiring while the call runs.
            app.lastUse = ++uses_;
            app.idle->stop();
            return {it->second, nullptr, {}};
        }
        return {nullptr, bus::errors::kFailed,
                QStringLiteral("The apartment of application \"%1\" is ending; call again").arg(name)};
    }
    // makeRoom() runs only when the bound is already reached, so an idle application is ended just
    // when a new one needs its place.
    if (!process_.roomForApartment() && !makeRoom()) {
        qCWarning(lcApps) << "server full: refused application" << name;
        return {nullptr, bus::errors::kServerFull,
                QStringLiteral("The server is full: it serves at most %1 apartments (client connections and "
                               "applications) at once and none is idle; try again later")
                    .arg(process_.config().maxApartments)};
    }

    auto app = std::make_shared<AppApartment>();
    app->app = name;
    // Connection unique names begin with ':', so this owner never names a connection.
    app->apartment = process_.newApartment(QStringLiteral("app ") + name);
    app->idle = std::make_unique<QTimer>();
    app->idle->setSingleShot(true);
    app->idle->setInterval(process_.config().appIdleMs);
    // The lambda captures the name, not the entry, so idleExpired() looks up whatever holds that
    // name when the timer fires, or finds nothing.
    QObject::connect(app->idle.get(), &QTimer::timeout, &process_, [this, name] { idleExpired(name); });
    app->lastUse = ++uses_;
    apps_[name] = app;
    qCDebug(lcApps) << "apartment begins for application" << name;
    return {app, nullptr, {}};
}

QString AppApartments::wake(AppApartment& app, server::ChangeListener* changes) {
    // The core is built on the apartment's shared state, so the WAKEUP below acts on the same
    // tables, flags and engine as the apartment's later calls.
    app.core = std::make_unique<server::MnemGadget>(*app.apartment->state);
    // Woken as a client of that name would wake it.
    server::Platform platform{process_.host(), noEvents_, [this] { process_.yieldOnce(); }, nullptr, changes};
    QString p1, p2;
    store::Gadget caller;
    caller.Name = app.app;
    store::Gadget g2, g3;
    Result<server::MnioOutcome> woken =
        server::Mnio(process_.commands(), *app.core, platform, QStringLiteral("WAKEUP"), p1, p2, caller, g2, g3);
    // A wake fails when Mnio returns an error, when its outcome asks to end the apartment, or when
    // the state's TerminationFlag is set. Any of these marks the apartment to end once its calls
    // return. Pools are published only after a successful wake.
    QString failure;
    if (!woken) failure = woken.error().description;
    else if (woken->endApartment || app.apartment->state->TerminationFlag)
        failure = QStringLiteral("the wake-up ended the apartment");
    if (!failure.isEmpty()) app.endWhenIdle = true;
    else publishPools(app);
    return failure;
}

void AppApartments::publishPools(AppApartment& app) {
    if (!app.core || !app.apartment->state) return;
    const store::PoolTables& tables = app.apartment->state->Tables;
    // The catalogue's counter serves as the change test: the set is rebuilt only when the counter
    // differs from its value at the last publish, and poolsCounted starts at -1.
    if (tables.DBGadgetsCNTR() == app.poolsCounted) return;
    QSet<QString> pools;
    // The counter is the last index, so the loop includes it. Empty slots are skipped, and each
    // "DB Name" is upper-cased to match the names poolChanged() compares.
    for (std::int16_t i = 0; i <= tables.DBGadgetsCNTR(); ++i) {
        const store::Gadget* entry = tables.DBGadgets.at(i);
        if (!entry) continue;
        if (std::optional<QString> name = store::findProperty(*entry, QStringLiteral("DB Name"), *app.core))
            pools.insert(name->toUpper());
    }
    app.poolsCounted = tables.DBGadgetsCNTR();
    // The set is built without the lock and only moved in under it, so the main thread waits on
    // poolsMutex just for the assignment.
    std::lock_guard lock(app.poolsMutex);
    app.pools = std::move(pools);
}

void AppApartments::used(const std::shared_ptr<AppApartment>& app) {
    // While any call is still pending the idle timer stays stopped; the last call to return
    // restarts it.
    if (app->pending > 0) return;
    auto it = apps_.find(app->app);
    // The pointer comparison tells this entry from a newer apartment of the same name, created
    // after this one ended while its call was still returning.
    if (it == apps_.end() || it->second != app) return;  // ended already
    // An apartment that failed to wake, was told to end, or ended itself during the call goes now
    // that nothing of it is pending.
    if (app->endWhenIdle || !app->apartment->live()) {
        end(app->app);
        return;
    }
    app->idle->start();
}

void AppApartments::end(const QString& name) {
    auto it = apps_.find(name);
    if (it == apps_.end()) return;
    std::shared_ptr<AppApartment> app = it->second;
    if (app->pending > 0) {
        app->endWhenIdle = true;
        return;
    }
    // Erasing the entry first lets open() make a new apartment for this name at once, while the
    // old one is torn down on its own thread.
    apps_.erase(it);
    // It ends as soon as its thread gets to it, and makes room for another now.
    app->apartment->abandoned = true;
    // The timer may be the caller: it goes once its signal has returned.
    app->idle.release()->deleteLater();
    // The lambda holds a shared_ptr to the entry, so the AppApartment outlives its removal from
    // apps_ until its own thread has run ClassTerminate, dropped the core made on that thread, and
    // ended the apartment.
    process_.post(*app->apartment, [&process = process_, app] {
        if (app->core) app->core->ClassTerminate();
        app->core.reset();
        process.endApartment(*app->apartment);
    });
    qCDebug(lcApps) << "apartment of application" << name << "ends";
}

bool AppApartments::makeRoom() {
    AppApartment* oldest = nullptr;
    for (auto& [name, app] : apps_) {
        // Entries with calls pending or already marked to end cannot be chosen. lastUse values are
        // distinct counter readings, so the choice is unambiguous.
        if (app->pending > 0 || app->endWhenIdle) continue;
        if (!oldest || app->lastUse < oldest->lastUse) oldest = app.get();
    }
    if (!oldest) return false;
    qCDebug(lcApps) << "ending the idle application" << oldest->app << "to make room";
    end(oldest->app);
    // end() set abandoned, and an abandoned apartment no longer counts against the bound, so room
    // is normally free at once; the process's answer decides.
    return process_.roomForApartment();
}

void AppApartments::poolChanged(const QString& pool, const QString& change, const QThread* by) {
    // Any apartment may hold a forgotten pool, so every one is renewed. A made pool renews only
    // those whose published set lacks it, skipping the apartment whose thread committed the
    // change.
    const bool forgotten = change == QLatin1String(server::kChangeForgotten);
    // The listener names a pool by its file name.
    const QString name = pool.toUpper();
    for (auto& [app, apartment] : apps_) {
        if (apartment->renew) continue;
        if (forgotten) {
            apartment->renew = true;
            continue;
        }
        if (apartment->apartment->thread.get() == by) continue;
        std::lock_guard lock(apartment->poolsMutex);
        // One still waking may have read the catalogue before this change.
        if (!apartment->pools || !apartment->pools->contains(name)) apartment->renew = true;
    }
}

void AppApartments::idleExpired(const QString& name) {
    auto it = apps_.find(name);
    if (it == apps_.end()) return;
    // An apartment with calls pending gets a new idle period instead of ending.
    if (it->second->pending > 0) {
        it->second->idle->start();
        return;
    }
    end(name);
}

}  // namespace mnemora::automation
