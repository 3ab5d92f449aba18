#include "pools/db_findindex.h"

#include "host/windows_path.h"
#include "store/property_ops.h"

namespace mnemora::pools {

std::int16_t DBFindindex(store::Session& session, QString& DBName) {
    store::RoutineContext& context = session.context;
    const store::PoolTables& tables = session.tables;
    const QString label = QStringLiteral("DBFindindex");

    DBName = DBName.toUpper();
    context.traceEntry(label, DBName + QStringLiteral(" Total DBs: ") + QString::number(tables.DBGadgetsCNTR()));

    // An entry the table does not hold (a counter ahead of the array) reads like a blank
    // record, whose properties are all "NOT FOUND".
    const store::Gadget blank;
    const bool texts = context.keepsTraceTexts();  // otherwise the entries are only counted
    for (int i = 0; i <= tables.DBGadgetsCNTR(); ++i) {
        const store::Gadget* held = tables.DBGadgets.at(i);
        const store::Gadget& entry = held ? *held : blank;

        const QString name = store::GetMemoryProperty(entry, QStringLiteral("DB Name"), context).toUpper();
        context.traceEntry(label, texts ? QStringLiteral("Checking Name: ") + name : QString());
        if (DBName == name) {
            context.traceEntry(label, QStringLiteral("Found (no path): ") + DBName);
            return static_cast<std::int16_t>(i);
        }

        QString path = store::GetMemoryProperty(entry, QStringLiteral("Path"), context).toUpper();
        host::AddBackslash(path);
        context.traceEntry(label, texts ? QStringLiteral("Checking Path: ") + path + name : QString());
        if (DBName == path + name) {
            context.traceEntry(label, QStringLiteral("Found (with path): ") + DBName);
            return static_cast<std::int16_t>(i);
        }
    }
    return -1;
}

}  // namespace mnemora::pools
