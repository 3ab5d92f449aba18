/*
 * Creates and maintains the "<T>_Keys" tables of folded keys for the tables listed in keyedTables.
 * schemaOf builds one table's SQL in a fixed order: the key table first, then its indexes and the
 * file's triggers. upgradePool converts an older file in one write transaction. installKeyTriggers
 * adds per-connection temporary triggers that write filled keys, and foldPendingKeys fills the
 * rows that the file's own triggers left pending.
 */
#include "engine/sqlite/pool_keys.h"

#include "engine/errors.h"
#include "engine/pool_format.h"
#include "engine/sqlite/connection.h"

#include <sqlite3.h>

namespace mnemora::engine::sqlite {

namespace {

// Pending key rows folded by one statement.
constexpr int kFoldStep = 50000;

// For Objects this gives "NameKey, TypeKey", in the order of t.columns, so it lines up with
// keyValues.
QString keyColumnList(const KeyedTable& t) {
    QStringList keys;
    for (const QString& column : t.columns) keys << keyColumnName(column);
    return keys.join(QLatin1String(", "));
}

// For Objects and the row "new" this gives "text_key(new.Name), text_key(new.Type)"; the upgrade
// fill passes the table name and so reads the pool table itself.
QString keyValues(const KeyedTable& t, const QString& row) {
    QStringList values;
    for (const QString& column : t.columns) values << QStringLiteral("text_key(%1.%2)").arg(row, column);
    return values.join(QLatin1String(", "));
}

// These are the columns whose update fires the triggers, for Objects "ObjectID, Name, Type", so a
// changed row id also moves the key row.
QString watched(const KeyedTable& t) {
    return QLatin1String(t.rowIdColumn) + QLatin1String(", ") + t.columns.join(QLatin1String(", "));
}

// The key table, its indexes and the file's triggers, all plain SQL.
QStringList schemaOf(const KeyedTable& t) {
    const QString table = QLatin1String(t.table);
    const QString keys = keyTableName(table);
    const QString id = QLatin1String(t.rowIdColumn);
    QStringList columns;
    for (const QString& column : t.columns) columns << keyColumnName(column) + QLatin1String(" TEXT");
    // This statement must stay first: upgradeLocked runs schema.front() alone and fills the table
    // before running the rest.
    QStringList out{
        QStringLiteral("CREATE TABLE %1(%2 INTEGER PRIMARY KEY, %3, Pending INTEGER)")
            .arg(keys, id, columns.join(QLatin1String(", "))),
    };
    for (const QString& column : t.columns) {
        out << QStringLiteral("CREATE INDEX %1 ON %2(%3)").arg(sqliteIndexName(table, column), keys, keyColumnName(column));
    }
    // The partial index holds only pending rows, so foldPendingKeys finds them without a scan. The
    // file's triggers use INSERT OR IGNORE and the engine's temporary ones use INSERT OR REPLACE
    // with Pending NULL, so whichever fires first, a row written through the engine ends with
    // filled keys. The BEFORE UPDATE delete removes the old key row, so the AFTER insert is not
    // ignored in favour of stale keys.
    out << QStringLiteral("CREATE INDEX %1_Pending ON %1(Pending) WHERE Pending IS NOT NULL").arg(keys)
        << QStringLiteral("CREATE TRIGGER %1_Insert AFTER INSERT ON %2 BEGIN "
                          "INSERT OR IGNORE INTO %1(%3, Pending) VALUES (new.%3, 1); END")
               .arg(keys, table, id)
        << QStringLiteral("CREATE TRIGGER %1_Change BEFORE UPDATE OF %4 ON %2 BEGIN "
                          "DELETE FROM %1 WHERE %3 = old.%3; END")
               .arg(keys, table, id, watched(t))
        << QStringLiteral("CREATE TRIGGER %1_Changed AFTER UPDATE OF %4 ON %2 BEGIN "
                          "INSERT OR IGNORE INTO %1(%3, Pending) VALUES (new.%3, 1); END")
               .arg(keys, table, id, watched(t))
        << QStringLiteral("CREATE TRIGGER %1_Delete AFTER DELETE ON %2 BEGIN DELETE FROM %1 WHERE %3 = old.%3; END")
               .arg(keys, table, id);
    return out;
}

Status run(Connection& connection, const QString& sql) {
    char* message = nullptr;
    // sqlite3_exec runs every statement in the text; its message is freed at once because errors
    // are reported through connection.errorFor.
    const int rc = sqlite3_exec(connection.handle(), sql.toUtf8().constData(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) return connection.errorFor(rc, sql);
    return Status::ok();
}

// Reads the first column of the first row; a query that yields no row gives 0, which the pending
// probe relies on.
Result<qint64> number(Connection& connection, const QString& sql) {
    auto stmt = connection.prepare(sql);
    if (!stmt) return stmt.status();
    const int rc = sqlite3_step(stmt->get());
    if (rc == SQLITE_ROW) return qint64(sqlite3_column_int64(stmt->get(), 0));
    if (rc == SQLITE_DONE) return qint64(0);
    return connection.errorFor(rc, sql);
}

// Counts only sqlite_master entries of type table, so an index or view with that name does not
// count.
Result<bool> hasTable(Connection& connection, const QString& table) {
    auto stmt = connection.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1"));
    if (!stmt) return stmt.status();
    stmt->bind(1, table);
    if (sqlite3_step(stmt->get()) != SQLITE_ROW) return connection.errorFor(sqlite3_errcode(connection.handle()));
    return sqlite3_column_int(stmt->get(), 0) > 0;
}

Status upgradeLocked(Connection& connection) {
    auto version = number(connection, QStringLiteral("PRAGMA user_version"));
    if (!version) return version.status();
    // The version is read again here under the write lock, because upgradePool's first read came
    // before BEGIN IMMEDIATE.
    if (*version >= kPoolFormatVersion) return Status::ok();  // another process was first
    for (const KeyedTable& t : keyedTables()) {
        const QString table = QLatin1String(t.table);
        auto present = hasTable(connection, table);
        if (!present) return present.status();
        // A file may have only some of the pool tables; a missing one gets no key table.
        if (!*present) continue;
        // The first format's indexes carry the names the key indexes take over.
        for (const QString& column : t.columns) {
            if (auto s = run(connection, QStringLiteral("DROP INDEX IF EXISTS %1").arg(sqliteIndexName(table, column))); !s) {
                return s;
            }
        }
        const QStringList schema = schemaOf(t);
        if (auto s = run(connection, schema.front()); !s) return s;
        // Filled before its indexes exist: one sort per index instead of a b-tree insert per row.
        const QString fill = QStringLiteral("INSERT INTO %1(%2, %3) SELECT %2, %4 FROM %5")
                                 .arg(keyTableName(table), QLatin1String(t.rowIdColumn), keyColumnList(t),
                                      keyValues(t, table), table);
        // The fill leaves Pending NULL, so every existing row gets its keys now.
        if (auto s = run(connection, fill); !s) return s;
        for (qsizetype i = 1; i < schema.size(); ++i) {
            if (auto s = run(connection, schema[i]); !s) return s;
        }
    }
    // The version is set last, in the same transaction, so a rolled-back upgrade leaves the old
    // version.
    return run(connection, QStringLiteral("PRAGMA user_version = %1").arg(kPoolFormatVersion));
}

bool cannotWrite(int number) { return number == errors::readOnly().number; }

}  // namespace

const std::vector<KeyedTable>& keyedTables() {
    // The table and column names are spliced into SQL unquoted, so they must stay plain
    // identifiers.
    static const std::vector<KeyedTable> tables{
        {"Objects", "ObjectID", {QStringLiteral("Name"), QStringLiteral("Type")}, "Name"},
        {"Props", "PropertyID", {QStringLiteral("Property"), QStringLiteral("ValueAlpha")}, "ValueAlpha"},
    };
    return tables;
}

QString keyTableName(const QString& table) { return table + QLatin1String("_Keys"); }
QString keyColumnName(const QString& column) { return column + QLatin1String("Key"); }

QStringList keySchemaStatements() {
    QStringList out;
    for (const KeyedTable& t : keyedTables()) out << schemaOf(t);
    // The version closes the list, so a new pool is marked current.
    out << QStringLiteral("PRAGMA user_version = %1").arg(kPoolFormatVersion);
    return out;
}

Status upgradePool(Connection& connection) {
    auto version = number(connection, QStringLiteral("PRAGMA user_version"));
    if (!version) return version.status();
    // A cheap check before any locking: a current file, or one with no pool table, is never
    // written.
    if (*version >= kPoolFormatVersion) return Status::ok();
    bool pool = false;
    for (const KeyedTable& t : keyedTables()) {
        auto present = hasTable(connection, QLatin1String(t.table));
        if (!present) return present.status();
        pool = pool || *present;
    }
    if (!pool) return Status::ok();

    // The connection waits for another upgrader while it is being opened.
    Status status = run(connection, QStringLiteral("BEGIN IMMEDIATE"));
    // If BEGIN IMMEDIATE fails, nothing else runs and its error is returned or excused below.
    if (status) {
        status = upgradeLocked(connection);
        if (status) status = run(connection, QStringLiteral("COMMIT"));
        // The ROLLBACK's own result is dropped, so the upgrade's error is the one reported.
        if (!status) (void)run(connection, QStringLiteral("ROLLBACK"));
    }
    // The remembered schema is dropped whether the upgrade succeeded or not, since tables may have
    // been created or dropped.
    connection.forgetSchema();
    // A read-only file is excused and keeps working in its older format.
    if (!status && cannotWrite(status.number())) return Status::ok();
    return status;
}

Result<QStringList> findKeyTables(Connection& connection) {
    QStringList found;
    for (const KeyedTable& t : keyedTables()) {
        const QString keys = keyTableName(QLatin1String(t.table));
        auto present = hasTable(connection, keys);
        if (!present) return present.status();
        // A version-1 file with both pool tables gives "Objects_Keys" and "Props_Keys".
        if (*present) found << keys;
    }
    return found;
}

Status installKeyTriggers(Connection& connection) {
    for (const KeyedTable& t : keyedTables()) {
        const QString table = QLatin1String(t.table);
        const QString keys = keyTableName(table);
        // Only key tables the connection has recorded get triggers, so a first-format file gets
        // none.
        if (!connection.keyTables().contains(keys)) continue;
        // Pending NULL marks the keys as filled, and REPLACE overwrites a pending row that the
        // file's trigger may have inserted first.
        const QString fill = QStringLiteral("INSERT OR REPLACE INTO %1(%2, %3, Pending) VALUES (new.%2, %4, NULL);")
                                 .arg(keys, QLatin1String(t.rowIdColumn), keyColumnList(t), keyValues(t, QStringLiteral("new")));
        // TEMP triggers live only on this connection, and IF NOT EXISTS makes a repeated call add
        // nothing.
        const QString statements[] = {
            QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_Fill AFTER INSERT ON main.%2 BEGIN %3 END")
                .arg(keys, table, fill),
            QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_Refill AFTER UPDATE OF %4 ON main.%2 BEGIN %3 END")
                .arg(keys, table, fill, watched(t)),
        };
        for (const QString& sql : statements) {
            if (auto s = run(connection, sql); !s) return s;
        }
    }
    return Status::ok();
}

Status foldPendingKeys(Connection& connection) {
    for (const KeyedTable& t : keyedTables()) {
        const QString table = QLatin1String(t.table);
        const QString keys = keyTableName(table);
        if (!connection.keyTables().contains(keys)) continue;
        // The probe stops at the first pending row, found through the partial index.
        auto pending = number(connection, QStringLiteral("SELECT 1 FROM %1 WHERE Pending IS NOT NULL LIMIT 1").arg(keys));
        if (!pending) return pending.status();
        if (*pending == 0) continue;
        QStringList sets;
        for (const QString& column : t.columns) {
            // Each key is recomputed from the pool row with the same id, e.g. NameKey =
            // text_key((SELECT Name FROM Objects WHERE ObjectID = Objects_Keys.ObjectID)).
            sets << QStringLiteral("%1 = text_key((SELECT %2 FROM %3 WHERE %4 = %5.%4))")
                        .arg(keyColumnName(column), column, table, QLatin1String(t.rowIdColumn), keys);
        }
        // In steps: one UPDATE of every pending row first gathers all their row ids in memory
        // (hundreds of megabytes for a pool of millions of rows written by another program).
        // Outside a transaction each step commits on its own, and the rows it folded stay
        // folded; a row still pending is found at the next open or write.
        const QString fold =
            QStringLiteral("UPDATE %1 SET %2, Pending = NULL WHERE rowid IN "
                           "(SELECT rowid FROM %1 WHERE Pending IS NOT NULL LIMIT %3)")
                .arg(keys, sets.join(QLatin1String(", ")))
                .arg(kFoldStep);
        // Example: 120000 pending rows fold as 50000, 50000, then 20000, which is below the step
        // and ends the loop; exactly 100000 rows take a third run that changes 0.
        for (;;) {
            if (auto s = run(connection, fold); !s) return s;
            if (sqlite3_changes(connection.handle()) < kFoldStep) break;
        }
    }
    return Status::ok();
}

}  // namespace mnemora::engine::sqlite
