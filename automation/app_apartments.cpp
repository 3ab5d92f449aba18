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
    // The cores work on their apartments' state, which the process destroys after this.
    for (auto& [name, app] : apps_) app->core.reset();
}

OpenedApp AppApartments::open(const QString& name, server::ChangeListener* changes) {
    if (auto it = apps_.find(name); it != apps_.end() && it->second->renew && it->second->apartment->activeCalls == 0 &&
                                    !it->second->inBatch) {
        qCDebug(lcApps) << "renewing the apartment of application" << name << "for a changed catalogue";
        end(name);
    }
    if (auto it = apps_.find(name); it != apps_.end()) {
        AppApartment& app = *it->second;
        if (app.apartment->live() && !app.apartment->state->TerminationFlag && app.core) {
            app.lastUse = ++uses_;
            app.idle->stop();
            return {&app, nullptr, {}};
        }
        return {nullptr, bus::errors::kFailed,
                QStringLiteral("The apartment of application \"%1\" is ending; call again").arg(name)};
    }
    if (!process_.roomForApartment() && !makeRoom()) {
        qCWarning(lcApps) << "server full: refused application" << name;
        return {nullptr, bus::errors::kServerFull,
                QStringLiteral("The server is full: it serves at most %1 apartments (client connections and "
                               "applications) at once and none is idle; try again later")
                    .arg(process_.config().maxApartments)};
    }

    auto created = std::make_unique<AppApartment>();
    AppApartment& app = *created;
    app.app = name;
    // Connection unique names begin with ':', so this owner never names a connection.
    app.apartment = process_.newApartment(QStringLiteral("app ") + name);
    app.core = std::make_unique<server::MnemGadget>(*app.apartment->state);
    app.idle = std::make_unique<QTimer>();
    app.idle->setSingleShot(true);
    app.idle->setInterval(process_.config().appIdleMs);
    QObject::connect(app.idle.get(), &QTimer::timeout, &process_, [this, name] { idleExpired(name); });
    app.lastUse = ++uses_;
    apps_[name] = std::move(created);
    qCDebug(lcApps) << "apartment begins for application" << name;

    // Woken as a client of that name would wake it.
    server::Platform platform{process_.host(), noEvents_, [this] { process_.yieldOnce(); }, nullptr, changes};
    QString p1, p2;
    store::Gadget caller;
    caller.Name = name;
    store::Gadget g2, g3;
    ++app.apartment->activeCalls;
    Result<server::MnioOutcome> woken =
        server::Mnio(process_.commands(), *app.core, platform, QStringLiteral("WAKEUP"), p1, p2, caller, g2, g3);
    --app.apartment->activeCalls;
    QString failure;
    if (!woken) failure = woken.error().description;
    else if (woken->endApartment || app.apartment->state->TerminationFlag)
        failure = QStringLiteral("the wake-up ended the apartment");
    if (!failure.isEmpty()) {
        end(name);
        return {nullptr, bus::errors::kFailed,
                QStringLiteral("Application \"%1\" could not wake up: %2").arg(name, failure)};
    }
    return {&app, nullptr, {}};
}

void AppApartments::used(AppApartment& app) {
    if (app.apartment->activeCalls > 0) return;
    if (app.endWhenIdle || !app.apartment->live() || app.apartment->state->TerminationFlag) {
        end(app.app);
        return;
    }
    app.idle->start();
}

void AppApartments::end(const QString& name) {
    auto it = apps_.find(name);
    if (it == apps_.end()) return;
    AppApartment& app = *it->second;
    if (app.apartment->activeCalls > 0) {
        app.endWhenIdle = true;
        return;
    }
    if (app.core) app.core->ClassTerminate();
    app.core.reset();
    process_.endApartment(*app.apartment);
    qCDebug(lcApps) << "apartment of application" << name << "ended";
    // The timer may be the caller: it goes once its signal has returned.
    app.idle.release()->deleteLater();
    apps_.erase(it);
}

bool AppApartments::makeRoom() {
    AppApartment* oldest = nullptr;
    for (auto& [name, app] : apps_) {
        if (app->apartment->activeCalls > 0 || app->inBatch || app->endWhenIdle) continue;
        if (!oldest || app->lastUse < oldest->lastUse) oldest = app.get();
    }
    if (!oldest) return false;
    qCDebug(lcApps) << "ending the idle application" << oldest->app << "to make room";
    end(oldest->app);
    return process_.roomForApartment();
}

void AppApartments::poolChanged(const QString& pool, const QString& change) {
    const bool forgotten = change == QLatin1String(server::kChangeForgotten);
    for (auto& [name, app] : apps_) {
        if (app->renew || !app->core) continue;
        if (forgotten) {
            app->renew = true;
            continue;
        }
        // The listener names a pool by its file name.
        const bool known = app->apartment->state->Tables.DBGadgets
                               .findIf([&](const store::Gadget& entry) {
                                   const std::optional<QString> name =
                                       store::findProperty(entry, QStringLiteral("DB Name"), *app->core);
                                   return name && name->compare(pool, Qt::CaseInsensitive) == 0;
                               })
                               .has_value();
        app->renew = !known;
    }
}

void AppApartments::idleExpired(const QString& name) {
    auto it = apps_.find(name);
    if (it == apps_.end()) return;
    if (it->second->apartment->activeCalls > 0 || it->second->inBatch) {
        it->second->idle->start();
        return;
    }
    end(name);
}

}  // namespace mnemora::automation
