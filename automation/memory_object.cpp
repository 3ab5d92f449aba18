#include "automation/memory_object.h"

#include "automation/app_apartments.h"
#include "automation/bus_errors.h"
#include "automation/error_reply.h"
#include "automation/plain_records.h"
#include "automation/recordset_object.h"
#include "automation/server_process.h"
#include "memory_adaptor.h"
#include "server/memorize_many.h"
#include "server/mnio.h"

#include <QThread>

#include <limits>

namespace mnemora::automation {

namespace {

// Application names are kept per apartment and shown in windows and logs.
constexpr qsizetype kLongestAppName = 255;

}  // namespace

// Counts a call of an application's apartment while it is on the stack, so that its idle
// end or an eviction waits for it; the idle time starts again once it returns.
class AppCall {
public:
    AppCall(MemoryObject& object, AppApartment& app) : object_(object), app_(app) { ++app_.apartment->activeCalls; }
    ~AppCall() {
        Apartment& apartment = *app_.apartment;
        --apartment.activeCalls;
        object_.apps_.used(app_);  // may end the application and forget app_
        object_.process_.scheduleReap(apartment);
    }
    AppCall(const AppCall&) = delete;
    AppCall& operator=(const AppCall&) = delete;

private:
    MemoryObject& object_;
    AppApartment& app_;
};

MemoryObject::MemoryObject(ServerProcess& process, AppApartments& apps) : process_(process), apps_(apps) {
    bus::registerPlainTypes();
    new MemoryAdaptor(this);
}

MemoryObject::~MemoryObject() = default;

AppApartment* MemoryObject::enter(const QString& app) {
    if (app.isEmpty()) {
        replyError(*this, bus::errors::kInvalidArgument,
                   QStringLiteral("The application name (app) is empty; name the application the call is for"));
        return nullptr;
    }
    if (app.size() > kLongestAppName) {
        replyError(*this, bus::errors::kInvalidArgument,
                   QStringLiteral("The application name (app) is longer than %1 characters").arg(kLongestAppName));
        return nullptr;
    }
    if (!process_.stack().roomForAnotherCall()) {
        replyError(*this, bus::errors::kTooDeep,
                   QStringLiteral("Calls nested too deeply: the server's stack has no room for another level "
                                  "(the calls of all clients nest on it)"));
        return nullptr;
    }
    OpenedApp opened = apps_.open(app, this);
    if (!opened.app) {
        replyError(*this, opened.errorName, opened.message);
        return nullptr;
    }
    const int most = process_.config().maxNesting;
    if (opened.app->apartment->activeCalls >= most) {
        apps_.used(*opened.app);
        replyError(*this, bus::errors::kTooDeep,
                   QStringLiteral("Calls nested too deeply: at most %1 levels per application").arg(most));
        return nullptr;
    }
    if (opened.app->inBatch) {
        // The batch's transaction is open below this call: what this call wrote would be
        // rolled back with it.
        apps_.used(*opened.app);
        replyError(*this, bus::errors::kFailed,
                   QStringLiteral("Application \"%1\" is storing a batch; call again once it has ended").arg(app));
        return nullptr;
    }
    return opened.app;
}

void MemoryObject::apartmentEnded(AppApartment& app) {
    replyError(*this, bus::errors::kFailed,
               QStringLiteral("The apartment of application \"%1\" ended during the call; call again").arg(app.app));
    app.endWhenIdle = true;
}

std::optional<store::Gadget> MemoryObject::run(AppApartment& app, const QString& word, QString& mnp1, QString& mnp2,
                                               store::Gadget& g1) {
    NoEvents events;
    server::Platform platform{process_.host(), events, [this] { process_.yieldOnce(); }, nullptr, this};
    store::Gadget g2, g3;
    Result<server::MnioOutcome> outcome =
        server::Mnio(process_.commands(), *app.core, platform, word, mnp1, mnp2, g1, g2, g3);
    if (!outcome) {
        replyError(*this, outcome.error().number == 6 ? bus::errors::kInvalidArgument : bus::errors::kFailed,
                   outcome.error());
        return std::nullopt;
    }
    if (outcome->endApartment || !app.apartment->live()) {
        apartmentEnded(app);
        return std::nullopt;
    }
    return std::move(outcome->result);
}

qint32 MemoryObject::Memorize(const QString& appName, const QString& pool, const QVariantMap& header,
                              const QList<bus::PlainProperty>& properties) {
    PlainGadgetBuild build = gadgetFromPlain(header, properties, process_.config().maxPlainProperties);
    if (!build.invalid.isEmpty()) {
        replyError(*this, bus::errors::kInvalidArgument, build.invalid);
        return 0;
    }
    AppApartment* app = enter(appName);
    if (!app) return 0;
    AppCall call(*this, *app);
    QString mnp1, mnp2 = pool;
    std::optional<store::Gadget> result = run(*app, QStringLiteral("MEMORIZE"), mnp1, mnp2, build.gadget);
    if (!result) return 0;
    // The result carries the client's own Name: only its Status tells a failure.
    if (std::optional<PlainFailure> failure = failureOf(QString(), result->Status)) {
        replyError(*this, failure->name, failure->message);
        return 0;
    }
    return result->ObjectID;
}

QList<int> MemoryObject::MemorizeMany(const QString& appName, const QString& pool,
                                      const QList<bus::PlainGadget>& gadgets) {
    std::vector<store::Gadget> records;
    records.reserve(static_cast<std::size_t>(gadgets.size()));
    for (qsizetype i = 0; i < gadgets.size(); ++i) {
        PlainGadgetBuild build =
            gadgetFromPlain(gadgets[i].header, gadgets[i].properties, process_.config().maxPlainProperties);
        if (!build.invalid.isEmpty()) {
            replyError(*this, bus::errors::kInvalidArgument,
                       QStringLiteral("Gadget %1: %2; nothing was stored").arg(i).arg(build.invalid));
            return {};
        }
        records.push_back(std::move(build.gadget));
    }
    AppApartment* app = enter(appName);
    if (!app) return {};
    AppCall call(*this, *app);
    NoEvents events;
    server::Platform platform{process_.host(), events, [this] { process_.yieldOnce(); }, nullptr, this};
    app->inBatch = true;
    Result<server::MemorizeManyOutcome> outcome = server::MemorizeMany(*app->core, platform, pool, records);
    app->inBatch = false;
    if (!outcome) {
        replyError(*this, bus::errors::kFailed, outcome.error());
        return {};
    }
    if (outcome->endApartment) {
        apartmentEnded(*app);
        return {};
    }
    if (!outcome->stored()) {
        const std::optional<PlainFailure> failure = failureOf(QString(), outcome->failure);
        const char* name = failure ? failure->name : bus::errors::kFailed;
        const QString which = outcome->failedIndex >= 0
                                  ? QStringLiteral("Gadget %1 (\"%2\") could not be stored: ")
                                        .arg(outcome->failedIndex)
                                        .arg(records[static_cast<std::size_t>(outcome->failedIndex)].Name)
                                  : QString();
        replyError(*this, name, which + outcome->failure + QStringLiteral("; nothing was stored"));
        return {};
    }
    return outcome->ids;
}

void MemoryObject::changed(const QString& pool, const QString& change, const QList<std::int32_t>& ids) {
    // Changes come from every apartment's thread; the applications' apartments are the main
    // thread's, and the signal goes out on the bus from any thread.
    if (QThread::currentThread() == thread()) {
        apps_.poolChanged(pool, change);
    } else {
        process_.mainThread().post([this, pool, change] { apps_.poolChanged(pool, change); });
    }
    emit Changed(pool, change, ids);
}

QVariantMap MemoryObject::recalled(const std::optional<store::Gadget>& result) {
    if (!result) return {};
    if (result->RS) result->RS->close();
    // A stored gadget is found whatever its Name says; only a result without one may report
    // a failure in its Name.
    const QString name = result->ObjectID > 0 ? QString() : result->Name;
    if (std::optional<PlainFailure> failure = failureOf(name, result->Status)) {
        replyError(*this, failure->name, failure->message);
        return {};
    }
    const qint64 size = plainResultSize(*result);
    if (size > process_.config().maxMessageBytes) {
        replyError(*this, bus::errors::kTooLarge,
                   QStringLiteral("The answer (about %1 bytes) exceeds the largest message the server sends (%2 bytes)")
                       .arg(size)
                       .arg(process_.config().maxMessageBytes));
        return {};
    }
    return plainResult(*result);
}

std::optional<store::Gadget> MemoryObject::command(const QString& appName, const QString& word, QString mnp1,
                                                   QString mnp2) {
    AppApartment* app = enter(appName);
    if (!app) return std::nullopt;
    AppCall call(*this, *app);
    store::Gadget g1;
    return run(*app, word, mnp1, mnp2, g1);
}

QVariantMap MemoryObject::Recall(const QString& appName, const QString& query, const QString& pool) {
    return recalled(command(appName, QStringLiteral("RECALL"), query, pool));
}

QVariantMap MemoryObject::RecallById(const QString& appName, qint32 id, const QString& pool) {
    return recalled(command(appName, QStringLiteral("RECALLBYID"), QString::number(id), pool));
}

QString MemoryObject::forgotten(const std::optional<store::Gadget>& result) {
    if (!result) return {};
    std::optional<PlainFailure> failure = failureOf(result->Name, result->Status);
    if (!failure && result->Name.contains(QLatin1String("Failed")))
        failure = PlainFailure{bus::errors::kFailed, result->Name};
    if (failure) {
        replyError(*this, failure->name, failure->message);
        return {};
    }
    return result->Name;
}

QString MemoryObject::Forget(const QString& appName, const QString& what, const QString& pool) {
    return forgotten(command(appName, QStringLiteral("FORGET"), what, pool));
}

QString MemoryObject::ForgetById(const QString& appName, qint32 id, const QString& pool) {
    return forgotten(command(appName, QStringLiteral("FORGETBYID"), QString::number(id), pool));
}

QStringList MemoryObject::Select(const QString& appName, const QString& sql, const QString& pool, uint maxRows,
                                 QList<QVariantList>& rows) {
    if (!sql.trimmed().startsWith(QLatin1String("SELECT "), Qt::CaseInsensitive)) {
        replyError(*this, bus::errors::kInvalidArgument,
                   QStringLiteral("Select takes a query that begins with \"SELECT \""));
        return {};
    }
    AppApartment* app = enter(appName);
    if (!app) return {};
    AppCall call(*this, *app);
    QString mnp1 = sql.trimmed(), mnp2 = pool;
    store::Gadget g1;
    std::optional<store::Gadget> result = run(*app, QStringLiteral("RECALL"), mnp1, mnp2, g1);
    if (!result) return {};
    if (!result->RS) {
        std::optional<PlainFailure> failure = failureOf(result->Name, result->Status);
        replyError(*this, failure ? failure->name : bus::errors::kFailed,
                   failure ? failure->message : QStringLiteral("The query gave no rows: ") + result->Name);
        return {};
    }
    const std::shared_ptr<engine::Recordset> recordset = result->RS;
    const QStringList columns = recordset->fieldNames();
    const qint64 most = process_.config().maxMessageBytes;
    qint64 size = 64;
    for (const QString& column : columns) size += 8 + bus::utf8Size(column);
    qint64 left = maxRows == 0 ? std::numeric_limits<qint64>::max() : qint64(maxRows);
    while (left > 0 && !recordset->eof()) {
        Result<QList<QVariantList>> batch = recordset->getRows(int(std::min<qint64>(left, 256)));
        if (!batch) {
            recordset->close();
            replyError(*this, bus::errors::kFailed, batch.error());
            return {};
        }
        if (batch->isEmpty()) break;
        for (const QVariantList& row : *batch) {
            QVariantList values;
            values.reserve(row.size());
            for (const QVariant& value : row) values.append(toBusValue(value));
            size += bus::wireSize(values);
            rows.append(std::move(values));
        }
        left -= batch->size();
        if (size > most) {
            recordset->close();
            rows.clear();
            replyError(*this, bus::errors::kTooLarge,
                       QStringLiteral("The rows exceed the largest message the server sends (%1 bytes); "
                                      "ask for fewer (maxRows)")
                           .arg(most));
            return {};
        }
    }
    recordset->close();
    return columns;
}

}  // namespace mnemora::automation
