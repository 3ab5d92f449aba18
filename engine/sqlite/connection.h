// Connection: one SQLite handle with what the engine keeps per open file: a cache of
// prepared statements (reset after every use, so none holds a lock between calls), the
// tables' column and index descriptions, and the conversion of SQLite result codes into
// engine errors. Recordsets share it; closing it makes them invalid.
#pragma once

#include "base/status.h"
#include "engine/column_value.h"
#include "engine/pending_position.h"
#include "engine/sqlite/jet_sql.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace mnemora::engine::sqlite {

using engine::ColumnKind;

// A name as an SQLite identifier: in double quotes, a double quote inside it doubled.
QString quoteName(const QString& name);
// Whether two column, index or result names are the same name (letter case ignored).
bool sameName(const QString& a, const QString& b);

struct ColumnInfo {
    QString name;
    ColumnKind kind = ColumnKind::Other;
    int size = 0;  // declared length of a text column
};

struct IndexInfo {
    QString name;         // the caller's name ("Name", "PrimaryKey")
    QString sqliteName;   // empty for the row order
    int column = -1;      // position in TableInfo::columns; -1: the row id itself
    QString keyColumn;    // the folded key column in TableInfo::keyTable; empty: the column itself
};

struct TableInfo {
    QString name;
    std::vector<ColumnInfo> columns;
    int rowIdColumn = -1;  // the INTEGER PRIMARY KEY column, if any
    QString keyTable;      // the table of folded keys (see pool_keys.h); empty when none
    std::vector<IndexInfo> indexes;

    int columnIndex(const QString& column) const;            // -1 when absent
    const IndexInfo* findIndex(const QString& name) const;  // nullptr when absent
    QString quotedColumns() const;                          // "rowid, c1, c2..." select list
};

// A statement borrowed from the cache; reset (and its bindings cleared) when it goes.
class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    void bind(int index, const QVariant& value);
    void bindInt64(int index, qint64 value);
    QVariant column(int index) const;

private:
    sqlite3_stmt* stmt_;
};


class Connection {
public:
    // Opens an existing file; never creates one.
    // `refreshes` counts the engine's cache refreshes; it may be null.
    static Result<std::shared_ptr<Connection>> open(const QString& hostPath,
                                                    std::shared_ptr<const quint64> refreshes = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    void close();

    // A statement kept in the cache (for the engine's own fixed texts).
    Result<Statement> prepare(const QString& sql);
    // A statement kept among the few most recently used texts (queries whose text varies
    // but repeats, such as shaped queries); the least recent one is finalized to make room.
    // A statement borrowed from here must be done with before the next call.
    Result<Statement> prepareRecent(const QString& sql);
    // A statement for text that varies (queries with literals); finalized when it goes.
    using OwnedStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;
    Result<OwnedStatement> prepareOnce(const QString& sql);
    Status exec(const QString& sql);  // runs one statement to completion
    // Transactions are opened lazily: the workspace asks for a depth, and the outermost
    // level is begun (as a write transaction) just before the first write inside it, so
    // that reads before it see fresh data and a busy lock surfaces as a retryable failure.
    int transactionDepth() const { return depth_; }
    Status pushTransaction();
    Status popTransaction(bool commit);
    Status prepareWrite();
    // Cursors whose position is to be read before the next write through this connection,
    // so that no write changes which row they stand on.
    PendingPositions& pendingPositions() { return pending_; }

    // Rows read earlier may be served again while this stays the same: it moves with every
    // change made through this connection and with every cache refresh the engine asks for
    // (the owner's Idle with the refresh option).
    struct CacheStamp {
        quint64 refreshes = 0;
        qint64 changes = 0;
        friend bool operator==(const CacheStamp&, const CacheStamp&) = default;
    };
    CacheStamp cacheStamp() const;
    // The table's description, read once per connection. Fails for an unknown table.
    Result<std::shared_ptr<const TableInfo>> table(const QString& name);
    void forgetSchema() { tables_.clear(); }
    // The key tables of the file (pool_keys.h), found when it was opened.
    const QStringList& keyTables() const { return keyTables_; }
    const KeyedColumns& keyedColumns() const { return keyedColumns_; }
    // Durability of this connection's commits: FULL syncs every commit, NORMAL leaves the
    // newest commits to the next checkpoint (WAL stays consistent after a crash).
    Status setSynchronous(bool full);
    Result<int> synchronous();  // SQLite's level: 1 NORMAL, 2 FULL
    // Tries the write lock without waiting and gives it back at once: true when another
    // connection holds it. False while this connection is inside a transaction.
    Result<bool> writeLockHeldElsewhere();

    // The engine error for an SQLite result code on this connection.
    Error errorFor(int rc, const QString& context = {}) const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    Status beginPending();
    // A file deleted or replaced under the open handle (an outside program, a user) would
    // take this connection's writes into the void: before a write begins, the file at the
    // path is opened afresh. Fails when no database is at the path any more.
    Status reopenIfMoved();

    sqlite3* db_;
    QString hostPath_;
    std::shared_ptr<const quint64> refreshes_;
    int depth_ = 0;      // levels the workspace asked for
    int begun_ = 0;      // levels open in SQLite (0 until the first write)
    PendingPositions pending_;
    QHash<QString, sqlite3_stmt*> statements_;
    static constexpr std::size_t kRecentStatements = 32;
    std::vector<std::pair<QString, sqlite3_stmt*>> recent_;  // most recent last
    QHash<QString, std::shared_ptr<TableInfo>> tables_;  // keyed by upper-cased name
    QStringList keyTables_;
    KeyedColumns keyedColumns_;
};

}  // namespace mnemora::engine::sqlite
