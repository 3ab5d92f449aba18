/*
 * Runs the plain interface's calls in the apartment of the application each call names. Each
 * public method checks its arguments on the main thread and hands the call to `dispatch`, which
 * defers the reply and posts the work to the apartment's thread. There `serve` checks the bounds,
 * wakes the application's core on its first call and runs the work, usually through `run`, which
 * executes one command word with no events. Helpers such as `recalled`, `forgotten` and `selected`
 * turn the result record into a reply or an error, and that reply is sent from the apartment's
 * thread. `changed` does the main thread's bookkeeping for each committed change and emits
 * `Changed`.
 */
#include "automation/memory_object.h"

#include "automation/app_apartments.h"
#include "automation/bus_errors.h"
#include "automation/error_reply.h"
#include "automation/plain_records.h"
#include "automation/recordset_object.h"
#include "automation/remote_changes.h"
#include "automation/server_process.h"
#include "engine/database_location.h"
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

// Counts a call of an application's apartment while it is on its thread's stack.
class AppCall {
public:
    // Used as a scope guard, so `activeCalls` falls again on every return path of `serve`, early
    // refusals included.
    explicit AppCall(Apartment& apartment) : apartment_(apartment) { ++apartment_.activeCalls; }
    ~AppCall() { --apartment_.activeCalls; }
    AppCall(const AppCall&) = delete;
    AppCall& operator=(const AppCall&) = delete;

private:
    Apartment& apartment_;
};

// The adaptor is a child of this object and is deleted with it. The plain types are registered
// before it exists, so they are known before any call can reach it.
MemoryObject::MemoryObject(ServerProcess& process, AppApartments& apps) : process_(process), apps_(apps) {
    bus::registerPlainTypes();
    new MemoryAdaptor(this);
}

MemoryObject::~MemoryObject() = default;

void MemoryObject::dispatch(const QString& appName, AppWork work) {
    if (appName.isEmpty()) {
        replyError(*this, bus::errors::kInvalidArgument,
                   QStringLiteral("The application name (app) is empty; name the application the call is for"));
        return;
    }
    // A name of 256 characters is refused here, before any apartment is opened for it.
    if (appName.size() > kLongestAppName) {
        replyError(*this, bus::errors::kInvalidArgument,
                   QStringLiteral("The application name (app) is longer than %1 characters").arg(kLongestAppName));
        return;
    }
    OpenedApp opened = apps_.open(appName);
    if (!opened.app) {
        replyError(*this, opened.errorName, opened.message);
        return;
    }
    // From here on, the slot's own return value is not the caller's answer. The reply built on the
    // apartment's thread is sent later through `process_.bus()`.
    setDelayedReply(true);
    // Raised on the main thread before the post, so the application counts as busy while its call
    // is still queued. The matching decrement is posted back to the main thread.
    ++opened.app->pending;
    process_.post(*opened.app->apartment, [this, app = opened.app, call = message(), work = std::move(work)] {
        const QDBusMessage reply = serve(*app, call, work);
        // Counted off before the reply goes: the caller's next call finds it idle.
        process_.mainThread().post([this, app] {
            --app->pending;
            apps_.used(app);
        });
        process_.bus().send(reply);
    });
}

// The checks run in a fixed order: liveness, stack room, nesting count, then an open batch. Each
// refusal returns an error reply without running `work`.
QDBusMessage MemoryObject::serve(AppApartment& app, const QDBusMessage& call, const AppWork& work) {
    Apartment& apartment = *app.apartment;
    if (!apartment.live() || app.endWhenIdle) {
        return errorReply(call, bus::errors::kFailed,
                          QStringLiteral("The apartment of application \"%1\" is ending; call again").arg(app.app));
    }
    if (!apartment.stack().roomForAnotherCall()) {
        return errorReply(call, bus::errors::kTooDeep,
                          QStringLiteral("Calls nested too deeply: the stack of the application's apartment has no "
                                         "room for another level"));
    }
    const int most = process_.config().maxNesting;
    // With `maxNesting` 3 and three calls of this apartment already on the stack, a fourth call is
    // refused.
    if (apartment.activeCalls >= most) {
        return errorReply(call, bus::errors::kTooDeep,
                          QStringLiteral("Calls nested too deeply: at most %1 levels per application").arg(most));
    }
    if (app.inBatch) {
        // The batch's transaction is open below this call: what this call wrote would be
        // rolled back with it.
        return errorReply(
            call, bus::errors::kFailed,
            QStringLiteral("Application \"%1\" is storing a batch; call again once it has ended").arg(app.app));
    }
    // Counted from here, so the wake and the work together take one level.
    AppCall counted(apartment);
    if (!app.core) {
        // An empty text from `wake` means the core woke; any other text is the reason it did not.
        if (const QString failure = apps_.wake(app, this); !failure.isEmpty()) {
            return errorReply(call, bus::errors::kFailed,
                              QStringLiteral("Application \"%1\" could not wake up: %2").arg(app.app, failure));
        }
    }
    QDBusMessage reply = work(app, call);
    // Runs after every work that got to run, whether its reply is an error or not.
    apps_.publishPools(app);
    return reply;
}

QDBusMessage MemoryObject::apartmentEnded(const QDBusMessage& call, AppApartment& app) {
    // Later calls for this application are then refused in `serve` as "is ending".
    app.endWhenIdle = true;
    return errorReply(call, bus::errors::kFailed,
                      QStringLiteral("The apartment of application \"%1\" ended during the call; call again").arg(app.app));
}

MemoryObject::Ran MemoryObject::run(AppApartment& app, const QDBusMessage& call, const QString& word, QString& mnp1,
                                    QString& mnp2, store::Gadget& g1) {
    // Plain calls raise no events. The platform's yield callback runs one pass of the process's
    // loop through `yieldOnce`.
    NoEvents events;
    server::Platform platform{process_.host(), events, [this] { process_.yieldOnce(); }, nullptr, this};
    store::Gadget g2, g3;
    Result<server::MnioOutcome> outcome =
        server::Mnio(process_.commands(), *app.core, platform, word, mnp1, mnp2, g1, g2, g3);
    // Error number 6 is answered as an invalid argument; any other number is answered as a
    // failure.
    if (!outcome) {
        return {std::nullopt,
                errorReply(call, outcome.error().number == 6 ? bus::errors::kInvalidArgument : bus::errors::kFailed,
                           outcome.error())};
    }
    // Whether the routine asked to end the apartment or the apartment ended during the call, the
    // result is dropped. On success `refusal` is an empty message, so callers test `result` first.
    if (outcome->endApartment || !app.apartment->live()) return {std::nullopt, apartmentEnded(call, app)};
    return {std::move(outcome->result), {}};
}

qint32 MemoryObject::Memorize(const QString& appName, const QString& pool, const QVariantMap& header,
                              const QList<bus::PlainProperty>& properties) {
    // A malformed header or property list is refused on the main thread and never reaches an
    // apartment.
    PlainGadgetBuild build = gadgetFromPlain(header, properties, process_.config().maxPlainProperties);
    if (!build.invalid.isEmpty()) {
        replyError(*this, bus::errors::kInvalidArgument, build.invalid);
        return 0;
    }
    dispatch(appName, [this, pool, gadget = std::move(build.gadget)](AppApartment& app, const QDBusMessage& call) {
        QString mnp1, mnp2 = pool;
        // Copied on each run because `run` takes `g1` by reference and the command may change it.
        store::Gadget g1 = gadget;
        Ran ran = run(app, call, QStringLiteral("MEMORIZE"), mnp1, mnp2, g1);
        if (!ran.result) return ran.refusal;
        // The result carries the client's own Name: only its Status tells a failure.
        if (std::optional<PlainFailure> failure = failureOf(QString(), ran.result->Status))
            return errorReply(call, failure->name, failure->message);
        return call.createReply(QVariant::fromValue(qint32(ran.result->ObjectID)));
    });
    return 0;
}

QList<int> MemoryObject::MemorizeMany(const QString& appName, const QString& pool,
                                      const QList<bus::PlainGadget>& gadgets) {
    // Held through a shared pointer, so copies of the work function share one vector instead of
    // copying every gadget. A single invalid gadget refuses the whole call; for example, a bad
    // third gadget is reported as "Gadget 2: …".
    auto records = std::make_shared<std::vector<store::Gadget>>();
    records->reserve(static_cast<std::size_t>(gadgets.size()));
    for (qsizetype i = 0; i < gadgets.size(); ++i) {
        PlainGadgetBuild build =
            gadgetFromPlain(gadgets[i].header, gadgets[i].properties, process_.config().maxPlainProperties);
        if (!build.invalid.isEmpty()) {
            replyError(*this, bus::errors::kInvalidArgument,
                       QStringLiteral("Gadget %1: %2; nothing was stored").arg(i).arg(build.invalid));
            return {};
        }
        records->push_back(std::move(build.gadget));
    }
    dispatch(appName, [this, pool, records](AppApartment& app, const QDBusMessage& call) {
        return memorizedMany(call, app, pool, *records);
    });
    return {};
}

QDBusMessage MemoryObject::memorizedMany(const QDBusMessage& call, AppApartment& app, const QString& pool,
                                         std::vector<store::Gadget>& records) {
    NoEvents events;
    server::Platform platform{process_.host(), events, [this] { process_.yieldOnce(); }, nullptr, this};
    // While this flag is set, `serve` refuses any call to this application that arrives while the
    // batch yields, because the batch's transaction is still open.
    app.inBatch = true;
    Result<server::MemorizeManyOutcome> outcome = server::MemorizeMany(*app.core, platform, pool, records);
    app.inBatch = false;
    if (!outcome) return errorReply(call, bus::errors::kFailed, outcome.error());
    if (outcome->endApartment) return apartmentEnded(call, app);
    if (!outcome->stored()) {
        const std::optional<PlainFailure> failure = failureOf(QString(), outcome->failure);
        const char* name = failure ? failure->name : bus::errors::kFailed;
        // A `failedIndex` below 0 means no single gadget is to blame, and the text gets no prefix.
        // With index 1 it reads "Gadget 1 ("name") could not be stored: …; nothing was stored".
        const QString which = outcome->failedIndex >= 0
                                  ? QStringLiteral("Gadget %1 (\"%2\") could not be stored: ")
                                        .arg(outcome->failedIndex)
                                        .arg(records[static_cast<std::size_t>(outcome->failedIndex)].Name)
                                  : QString();
        return errorReply(call, name, which + outcome->failure + QStringLiteral("; nothing was stored"));
    }
    return call.createReply(QVariant::fromValue(outcome->ids));
}

void MemoryObject::changed(const QString& pool, const QString& change, const QList<std::int32_t>& ids,
                           const QString& where) {
    // Changes come from every apartment's thread; the plain interface's bookkeeping and the
    // other desktops' channels are the main thread's, and the signal goes out on the bus
    // from any thread.
    const QThread* by = QThread::currentThread();
    // Only changes to a database pool, as `isDatabaseUri` judges `where`, are sent to other
    // desktops.
    const bool shared = engine::isDatabaseUri(where);
    auto onMain = [this, pool, change, ids, where, by, shared] {
        apps_.poolChanged(pool, change, by);
        if (shared) process_.remoteChanges().send(where, pool, change, ids);
    };
    // On the main thread the bookkeeping runs at once; from an apartment's thread it is posted.
    // The signal is emitted on the calling thread either way.
    if (by == thread()) onMain();
    else process_.mainThread().post(std::move(onMain));
    emit Changed(pool, change, ids);
}

void MemoryObject::changedElsewhere(const QString& pool, const QString& change, const QList<std::int32_t>& ids) {
    // Only the signal goes out. There is no pool bookkeeping and no resend, so a remote change is
    // not echoed back to other desktops.
    emit Changed(pool, change, ids);
}

QDBusMessage MemoryObject::recalled(const QDBusMessage& call, const store::Gadget& result) {
    // A recall's answer never carries a recordset, so any recordset in the result is closed first.
    if (result.RS) result.RS->close();
    // A stored gadget is found whatever its Name says; only a result without one may report
    // a failure in its Name.
    const QString name = result.ObjectID > 0 ? QString() : result.Name;
    if (std::optional<PlainFailure> failure = failureOf(name, result.Status))
        return errorReply(call, failure->name, failure->message);
    const qint64 size = plainResultSize(result);
    // `plainResultSize` estimates the answer before it is built. An answer over `maxMessageBytes`
    // is refused rather than sent.
    if (size > process_.config().maxMessageBytes) {
        return errorReply(
            call, bus::errors::kTooLarge,
            QStringLiteral("The answer (about %1 bytes) exceeds the largest message the server sends (%2 bytes)")
                .arg(size)
                .arg(process_.config().maxMessageBytes));
    }
    return call.createReply(QVariant(plainResult(result)));
}

void MemoryObject::command(const QString& appName, const QString& word, QString mnp1, QString mnp2,
                           QDBusMessage (MemoryObject::*answer)(const QDBusMessage&, const store::Gadget&)) {
    dispatch(appName, [this, word, mnp1, mnp2, answer](AppApartment& app, const QDBusMessage& call) {
        // Fresh copies on each run, because `run` takes the clause texts by reference and the
        // command may overwrite them.
        QString p1 = mnp1, p2 = mnp2;
        store::Gadget g1;
        Ran ran = run(app, call, word, p1, p2, g1);
        return ran.result ? (this->*answer)(call, *ran.result) : ran.refusal;
    });
}

QVariantMap MemoryObject::Recall(const QString& appName, const QString& query, const QString& pool) {
    command(appName, QStringLiteral("RECALL"), query, pool, &MemoryObject::recalled);
    return {};
}

QVariantMap MemoryObject::RecallById(const QString& appName, qint32 id, const QString& pool) {
    // The id is passed as decimal text, so 42 becomes "42" in MNP1.
    command(appName, QStringLiteral("RECALLBYID"), QString::number(id), pool, &MemoryObject::recalled);
    return {};
}

QDBusMessage MemoryObject::forgotten(const QDBusMessage& call, const store::Gadget& result) {
    std::optional<PlainFailure> failure = failureOf(result.Name, result.Status);
    // A Name containing "Failed" is also treated as a failure, with the Name itself as the
    // message. Otherwise the Name is the reply.
    if (!failure && result.Name.contains(QLatin1String("Failed")))
        failure = PlainFailure{bus::errors::kFailed, result.Name};
    if (failure) return errorReply(call, failure->name, failure->message);
    return call.createReply(QVariant(result.Name));
}

QString MemoryObject::Forget(const QString& appName, const QString& what, const QString& pool) {
    command(appName, QStringLiteral("FORGET"), what, pool, &MemoryObject::forgotten);
    return {};
}

QString MemoryObject::ForgetById(const QString& appName, qint32 id, const QString& pool) {
    command(appName, QStringLiteral("FORGETBYID"), QString::number(id), pool, &MemoryObject::forgotten);
    return {};
}

QStringList MemoryObject::Select(const QString& appName, const QString& sql, const QString& pool, uint maxRows,
                                 QList<QVariantList>&) {
    // Leading blanks are trimmed and the prefix is matched without regard to case. "select * from
    // x" passes, while "select*from x" has no space after the keyword and is refused. The `rows`
    // argument is left unused; the delayed reply carries both columns and rows.
    if (!sql.trimmed().startsWith(QLatin1String("SELECT "), Qt::CaseInsensitive)) {
        replyError(*this, bus::errors::kInvalidArgument,
                   QStringLiteral("Select takes a query that begins with \"SELECT \""));
        return {};
    }
    dispatch(appName, [this, sql, pool, maxRows](AppApartment& app, const QDBusMessage& call) {
        return selected(call, app, sql, pool, maxRows);
    });
    return {};
}

QDBusMessage MemoryObject::selected(const QDBusMessage& call, AppApartment& app, const QString& sql,
                                    const QString& pool, uint maxRows) {
    QString mnp1 = sql.trimmed(), mnp2 = pool;
    store::Gadget g1;
    Ran ran = run(app, call, QStringLiteral("RECALL"), mnp1, mnp2, g1);
    if (!ran.result) return ran.refusal;
    // With no recordset, the failure comes from Name and Status when they report one. Otherwise
    // the reply is a generic error that quotes the Name.
    if (!ran.result->RS) {
        std::optional<PlainFailure> failure = failureOf(ran.result->Name, ran.result->Status);
        return errorReply(call, failure ? failure->name : bus::errors::kFailed,
                          failure ? failure->message : QStringLiteral("The query gave no rows: ") + ran.result->Name);
    }
    const std::shared_ptr<engine::Recordset> recordset = ran.result->RS;
    const QStringList columns = recordset->fieldNames();
    const qint64 most = process_.config().maxMessageBytes;
    // The size starts at 64 bytes, and each column name adds 8 plus its UTF-8 length. For columns
    // "id" and "name" that gives 64 + 10 + 12 = 86.
    qint64 size = 64;
    for (const QString& column : columns) size += 8 + bus::utf8Size(column);
    // A `maxRows` of 0 means no row limit.
    qint64 left = maxRows == 0 ? std::numeric_limits<qint64>::max() : qint64(maxRows);
    QList<QVariantList> rows;
    while (left > 0 && !recordset->eof()) {
        // Rows are read at most 256 at a time. A `maxRows` of 600 reads 256, then 256, then 88.
        Result<QList<QVariantList>> batch = recordset->getRows(int(std::min<qint64>(left, 256)));
        if (!batch) {
            recordset->close();
            return errorReply(call, bus::errors::kFailed, batch.error());
        }
        // An empty batch ends the loop even when `eof` has not turned true.
        if (batch->isEmpty()) break;
        for (const QVariantList& row : *batch) {
            QVariantList values;
            values.reserve(row.size());
            for (const QVariant& value : row) values.append(toBusValue(value));
            size += bus::wireSize(values);
            rows.append(std::move(values));
        }
        left -= batch->size();
        // The size is checked once per batch, so a whole batch is converted before a too-large
        // refusal. The recordset is closed on every way out of the loop.
        if (size > most) {
            recordset->close();
            return errorReply(call, bus::errors::kTooLarge,
                              QStringLiteral("The rows exceed the largest message the server sends (%1 bytes); "
                                             "ask for fewer (maxRows)")
                                  .arg(most));
        }
    }
    recordset->close();
    return call.createReply({QVariant(columns), QVariant::fromValue(rows)});
}

}  // namespace mnemora::automation
