/*
 * Attaches an application record to the registry pool. It makes pool 0 current when another pool
 * is, then finds or adds the application's entry in AppGadgets. It recalls any stored copy, to
 * keep its registration date or to stamp a new one, then memorizes the record into the registry
 * file and writes it back to the table. Recall and memorize each run inside the trap, so a failure
 * is logged and the attach goes on.
 */
#include "pools/app_attach.h"

#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/errors.h"
#include "pools/db_switch.h"
#include "pools/pool_return.h"
#include "store/property_ops.h"
#include "store/time_text.h"

#include <optional>

namespace mnemora::pools {

namespace {

const QString kTrappedLabel = QStringLiteral("AppAttach Trapped Error");

Error notSet() {
    return engine::errors::objectNotSet();
}

// The name an application is known by: "AppName", or the record's Name without it.
QString applicationName(const store::Gadget& record, store::RoutineContext& context) {
    return store::findProperty(record, QStringLiteral("AppName"), context).value_or(record.Name);
}

}  // namespace

store::Gadget AppAttach(store::Session& session, store::Gadget& application) {
    store::RoutineContext& context = session.context;
    store::PoolTables& tables = session.tables;
    // A trapped failure goes to both the trace and the error log under one label, with "Error: "
    // before its description.
    Trap trap([&context](const Error& error) {
        const QString text = QStringLiteral("Error: ") + error.description;
        context.traceEntry(kTrappedLabel, text);
        context.errorEntry(kTrappedLabel, text);
    });
    const store::TimeText texts;
    auto set = [&context](store::Gadget& record, const QString& name, const QString& value) {
        (void)store::SetMemoryProperty(record, name, value, context);
    };

    context.traceEntry(QStringLiteral("AppAttach"), application.Name);
    {
        const PoolReturn back(session);
        // Pool 0 is made current only when another pool was current on entry.
        if (back.saved() != 0) {
            (void)SwitchPool(session, 0);
        }

        // Entries are matched by the same name they are told apart by, so attaching an
        // application whose "AppName" differs from its record Name finds its entry again
        // instead of adding one per attach.
        const QString name = applicationName(application, context);
        const std::optional<int> found = tables.AppGadgets.findIf(
            [&](const store::Gadget& entry) { return applicationName(entry, context) == name; }, 1);
        // AppGadgetsPTR points at the matched entry, or at a blank entry appended for a new
        // application; that entry is filled by the set at the end of the block.
        tables.AppGadgetsPTR = static_cast<std::int16_t>(found ? *found : tables.AppGadgets.append(store::Gadget()));

        (void)trap([&]() -> Status {
            // Without a recaller, the trap logs objectNotSet and no registration date is set.
            if (!session.recaller) return notSet();
            QString request = application.Name;
            QString source = QStringLiteral("From ") + session.registryPathFile;
            Result<store::Gadget> stored = session.recaller->Recall(request, source);
            if (!stored) return stored.error();
            const QDateTime now = context.clock().now();
            // A recalled record with a different Name counts as new and gets the current date and
            // time. A matching one passes on its ObjectID and its stored date and time, so the
            // first registration is kept.
            if (stored->Name != application.Name) {
                set(application, QStringLiteral("Registered Date"), texts.longDate(now.date()));
                set(application, QStringLiteral("Registered Time"), texts.longTime(now.time()));
            } else {
                application.ObjectID = stored->ObjectID;
                for (const char* property : {"Registered Date", "Registered Time"}) {
                    set(application, property, store::GetMemoryProperty(stored.value(), property, context));
                }
            }
            return Status::ok();
        });

        (void)trap([&]() -> Status {
            if (!session.memorizer) return notSet();
            QString target = QStringLiteral("IN ") + session.registryPathFile;
            Result<store::Gadget> memorized = session.memorizer->Memorize(application, target);
            if (!memorized) return memorized.error();
            // The table entry is what later attaches and FORGET see; it carries the stored id.
            if (memorized->ObjectID != 0) application.ObjectID = memorized->ObjectID;
            return Status::ok();
        });
        (void)tables.AppGadgets.set(tables.AppGadgetsPTR, application);
        session.freeLocks();
    }
    // The entry is looked up again after the block. If it is not there, the caller's record comes
    // back without the recognition stamp.
    store::Gadget* entry = tables.AppGadgets.at(tables.AppGadgetsPTR);
    if (!entry) return application;
    set(*entry, QStringLiteral("Status "),
        QStringLiteral("Recognized @ ") + texts.generalDate(context.clock().now()));
    return *entry;
}

}  // namespace mnemora::pools
