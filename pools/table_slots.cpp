/*
 * Turns the "RS Index" text of a recordset index record into an OpenRS slot number, builds the
 * instance's key for one table of a pool, and maps a table name onto the instance's current
 * recordset field.
 */
#include "pools/table_slots.h"

namespace mnemora::pools {

std::optional<int> tableSlot(const QString& rsIndex) {
    const QString text = rsIndex.trimmed();
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text) {
        // isDigit alone also accepts digits of other scripts, so characters above 0x7f are refused
        // too and only 0-9 pass.
        if (!c.isDigit() || c.unicode() > 0x7f) return std::nullopt;
    }
    bool ok = false;
    const int slot = text.toInt(&ok);
    if (!ok) return std::nullopt;
    return slot;
}

QString tableKey(const QString& fullFileName, const QString& table) {
    return fullFileName.toUpper() + QLatin1Char('|') + table;
}

std::shared_ptr<engine::Recordset>* currentTable(store::OpenPools& pools, const QString& table) {
    if (table == kPoolTableNames[0]) return &pools.ObjectsRS;
    if (table == kPoolTableNames[1]) return &pools.PropsRS;
    if (table == kPoolTableNames[2]) return &pools.MethodsRS;
    return nullptr;
}

}  // namespace mnemora::pools
