/*
 * Deletes one object row by its ObjectID. deleteGadget runs the index switch, the seek and the
 * remove each inside a trap that records and shows any engine failure, then turns what the seek
 * and remove gave into a typed outcome; DeleteGadget only passes that outcome on as text. Read
 * locks are freed whatever the outcome.
 */
#include "store/delete_gadget.h"

#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/errors.h"
#include "store/routine_context.h"

namespace mnemora::store {

QString DeleteOutcome::text() const {
    switch (kind) {
    case Deleted:
        return QString(texts::kOk);
    case NotFound:
        return QString(texts::kNotFound);
    case Failed:
        break;
    }
    // Only Failed reaches here; the text carries the description kept from the failing step.
    return QStringLiteral("Error Deleting Object: ") + failure.description;
}

QString DeleteGadget(Session& session, std::int32_t id) { return deleteGadget(session, id).text(); }

DeleteOutcome deleteGadget(Session& session, std::int32_t id) {
    RoutineContext& context = session.context;
    // Each trapped error is written to the trace and the error log and shown in an Ok-only message
    // box; the caller then sees the failed status.
    Trap trap([&](const Error& error) {
        const QString text = QStringLiteral("Error: ") + error.description;
        context.traceEntry(QStringLiteral("DeleteGadget Trapped Error"), text);
        context.errorEntry(QStringLiteral("DeleteGadget Trapped Error"), text);
        ui::MessageBoxRequest box;
        box.text = error.description;
        box.title = executableNameUpper() + QStringLiteral(" Debug Message");
        box.buttons = ui::Buttons::Ok;
        (void)context.messageBox(box);
    });

    const std::shared_ptr<engine::Recordset> objects = session.pools.ObjectsRS;
    // The failure of the last step, for the status: a delete that did not happen, or one
    // whose seek failed (and might stand on another object), must not be reported as done.
    Error failure;
    // Runs one engine action under the trap. A missing ObjectsRS becomes an "object not set"
    // failure instead of being dereferenced, which also keeps the noMatch test below from running
    // on a null recordset.
    auto step = [&](auto&& action) {
        return trap([&] {
            Status status = objects ? action() : Status(engine::errors::objectNotSet());
            if (!status) failure = status.error();
            return status;
        });
    };
    DeleteOutcome outcome;
    (void)step([&] { return objects->setIndex(QStringLiteral("PrimaryKey")); });
    // A setIndex failure does not decide the outcome by itself; the seek and the remove do.
    if (!step([&] { return objects->seek(QStringLiteral("="), id); })) {
        outcome = {DeleteOutcome::Failed, failure};
    } else if (objects->noMatch()) {
        outcome.kind = DeleteOutcome::NotFound;
    } else if (step([&] { return objects->remove(); })) {
        outcome.kind = DeleteOutcome::Deleted;
    } else {
        outcome = {DeleteOutcome::Failed, failure};
    }
    // Runs on every path, so a failed seek or remove leaves no read locks behind.
    session.freeLocks();
    return outcome;
}

}  // namespace mnemora::store
