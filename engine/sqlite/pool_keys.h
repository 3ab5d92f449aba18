// The folded keys of a pool: for each table with text indexes (Objects: Name, Type; Props:
// Property, ValueAlpha) a key table "<T>_Keys" holds, per row id, the folded key of each
// such column ("<Column>Key"), and the named index T_<Column> is an index on that key.
// The pool tables themselves keep their columns, so the stock sqlite3 shell reads, checks
// and writes them without loading anything.
//
// Who fills the keys: this engine's connections, through temporary triggers that exist
// only on their own connection (they call text_key()). The file's own triggers use plain
// SQL only: a row written by another program gets a key row marked Pending (keys unknown),
// and a deleted row loses its key row. The engine folds pending rows when it opens the
// pool and before each of its writes. Until then such a row is not found by a text seek.
//
// Format version (PRAGMA user_version): 0 the first format (NOCASE indexes on the pool
// tables), 1 the folded keys. An older pool is upgraded in place when it is opened.
#pragma once

#include "base/status.h"

#include <QString>
#include <QStringList>

struct sqlite3;

namespace mnemora::engine::sqlite {

class Connection;

inline constexpr int kPoolFormatVersion = 1;

struct KeyedTable {
    const char* table;
    const char* rowIdColumn;
    QStringList columns;
    // Of `columns`, the one whose values tell rows apart best: a property's name is shared
    // by every object that has it, its value seldom.
    const char* selective;
};
const std::vector<KeyedTable>& keyedTables();

QString keyTableName(const QString& table);
QString keyColumnName(const QString& column);

// The statements that make the key tables, their indexes and the file's triggers of an
// empty pool (no rows to fold), ending with the format version.
QStringList keySchemaStatements();

// Brings a pool of an earlier format to the current one in one transaction, waiting for
// other writers; a file another process upgraded meanwhile is left as it is. A file
// without pool tables, or one that cannot be written, is left as it is (it then works
// with the comparisons of its own format). The waiting is the connection's own: opening
// sets it for the steps that meet other openers.
Status upgradePool(Connection& connection);
// The key tables the file has (none for a file of the first format or not a pool).
Result<QStringList> findKeyTables(Connection& connection);
// Creates this connection's triggers that keep the keys filled.
Status installKeyTriggers(Connection& connection);
// Folds the keys of rows written by other programs. Fails only as its writes fail.
Status foldPendingKeys(Connection& connection);

}  // namespace mnemora::engine::sqlite
