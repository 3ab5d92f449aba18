/*
 * Deletes one object by its identifier, after first making current the pool the clause names, if
 * it names one. The pool text is looked up in the catalogue and switched to before the delete. A
 * pool that cannot be found or switched to ends the call with an error record, and nothing is
 * deleted.
 */
#include "commands/forget_by_id.h"

#include "base/protocol_texts.h"
#include "host/text.h"
#include "pools/db_findindex.h"
#include "pools/db_switch.h"
#include "store/delete_gadget.h"
#include "store/property_ops.h"

namespace mnemora::commands {

store::Gadget ForgetByID(store::Session& session, std::int32_t id, QString& clause) {
    store::RoutineContext& context = session.context;
    store::Gadget result;
    // "FROM " is matched in capitals, so "from Notes" and "FROM Notes" both give "Notes". A clause
    // without that prefix is taken whole as the pool text.
    const QString poolText = clause.toUpper().startsWith(QLatin1String("FROM ")) ? host::Trim(clause.mid(5))
                                                                                 : host::Trim(clause);
    if (!poolText.isEmpty()) {
        QString name = poolText;
        // DBFindindex takes its name by reference, so it is given a copy and poolText stays as
        // found for the trace text.
        std::int16_t index = pools::DBFindindex(session, name);
        if (index < 0) {
            // Name quotes the clause as written, "from " included.
            result.Name = clause + QStringLiteral(" NOT FOUND");
            (void)store::SetMemoryProperty(result, QStringLiteral("Error"), result.Name, context);
            context.traceEntry(QStringLiteral("ForgetByID Not trapped Error"),
                               QStringLiteral("DB Findindex failed: ") + poolText);
            return result;
        }
        const pools::SwitchOutcome switched = pools::SwitchPool(session, index);
        if (!switched.ok()) {
            const QString status = switched.text();
            result.Name = QStringLiteral("ForgetByID From Failed DBSwitch");
            result.Status = status;
            (void)store::SetMemoryProperty(result, QStringLiteral("DBSwitch Failed"), status, context);
            const QString text = QStringLiteral("DB Switch failed: ") + status + QLatin1Char('/') + poolText;
            context.traceEntry(QStringLiteral("ForgetByID Not trapped Error"), text);
            context.errorEntry(QStringLiteral("ForgetByID Not trapped Error"), text);
            return result;
        }
    }
    // An empty pool text reaches this line with no switch, so the delete runs against whichever
    // pool is current.
    const QString deleted = store::DeleteGadget(session, id);
    result.Name = deleted;
    (void)store::SetMemoryProperty(result, QStringLiteral("Delete Results"), deleted, context);
    return result;
}

}  // namespace mnemora::commands
