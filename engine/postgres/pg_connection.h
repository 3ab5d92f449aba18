// PgConnection: one libpq connection to a pool schema (its search path), with what the
// engine keeps per open database: the tables' column and index descriptions, transactions
// begun lazily (the outermost level, with the pool's write lock, just before the first
// write inside it; inner levels as savepoints), and the conversion of server errors
// (SQLSTATE) into engine errors. Recordsets share it; closing it makes them invalid.
//
// The pool's write lock is a transaction-level advisory lock keyed by the schema: writers of
// one pool take turns as they do on a file, and one that meets the lock waits at most
// kLockWaitMillis (lock_timeout) and then fails with the locking error.
#pragma once

#include "base/status.h"
#include "engine/column_value.h"
#include "engine/pending_position.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

namespace mnemora::engine::postgres {

inline constexpr int kLockWaitMillis = 50;
// Statements a connection keeps prepared (the engine's own few dozen, and client
// SELECTs); beyond it they are all dropped and prepared again as they come.
inline constexpr int kPreparedStatementLimit = 256;
// Writes sent ahead before their answers are read.
inline constexpr std::size_t kMostAwaited = 1000;

using engine::ColumnKind;

struct ColumnInfo {
    QString name;     // as the pool format writes it ("ObjectID")
    QString sqlName;  // as the server stores it ("objectid")
    ColumnKind kind = ColumnKind::Other;
    int size = 0;  // declared length of a text column
};

struct IndexInfo {
    QString name;     // the caller's name ("Name", "PrimaryKey")
    int column = -1;  // position in TableInfo::columns; -1: the row id itself
    bool folded = false;  // ordered by the folded key of a text column
};

struct TableInfo {
    QString name;     // "Objects"
    QString sqlName;  // "objects"
    std::vector<ColumnInfo> columns;
    int rowIdColumn = -1;
    std::vector<IndexInfo> indexes;

    int columnIndex(const QString& column) const;
    const IndexInfo* findIndex(const QString& name) const;
};

using PgResult = std::unique_ptr<pg_result, void (*)(pg_result*)>;

class PgConnection {
public:
    // Connects and opens the schema; fails with "File not found" when it does not exist.
    static Result<std::shared_ptr<PgConnection>> open(const QString& uri, const QString& schema);
    // A connection to the database itself (no schema), for creating and dropping pools.
    static Result<std::shared_ptr<PgConnection>> connect(const QString& uri);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    bool isOpen() const { return conn_ != nullptr; }
    // Open and not broken (a server restart or a dropped network breaks it).
    bool healthy() const;
    void close();
    const QString& schema() const { return schema_; }

    // Runs text without parameters (may hold several statements); no rows are kept.
    Status execSimple(const QString& sql);
    // Runs one statement with parameters (text form; an invalid QVariant is Null),
    // prepared once per session.
    Result<PgResult> query(const QString& sql, const QVariantList& params = {});
    Result<QVariant> queryValue(const QString& sql, const QVariantList& params = {});
    // A write statement: inside the workspace's transaction, or in one of its own, with
    // the pool's write lock either way.
    Result<PgResult> write(const QString& sql, const QVariantList& params);
    // A write whose answer may come later: inside a transaction it is sent without waiting
    // (libpq's pipeline) and `answer` gets its result when the next statement, commit or
    // collect() reads it. A failure among them fails that next call, and a commit never
    // succeeds over one. Outside a transaction it is write().
    using Answer = std::function<void(const pg_result*)>;
    Status writeLater(const QString& sql, const QVariantList& params, Answer answer);
    // Reads the answers of the writes sent ahead; the first failure among them.
    Status collect();

    // Rows read earlier may be served again while this stays the same: it moves with every
    // write and transaction end of this session and with every cache refresh the engine
    // asks for (the owner's Idle with the refresh option).
    struct CacheStamp {
        quint64 refreshes = 0;
        quint64 changes = 0;
        friend bool operator==(const CacheStamp&, const CacheStamp&) = default;
    };
    CacheStamp cacheStamp() const { return {refreshes_ ? *refreshes_ : 0, changes_}; }
    void setRefreshes(std::shared_ptr<const quint64> refreshes) { refreshes_ = std::move(refreshes); }
    int transactionDepth() const { return depth_; }
    // Cursors whose position is to be read before the next write through this connection.
    PendingPositions& pendingPositions() { return pending_; }
    int begunDepth() const { return begun_; }
    Status pushTransaction();
    Status popTransaction(bool commit);
    Status prepareWrite();

    Result<std::shared_ptr<const TableInfo>> table(const QString& name);

    // The value of a result cell, typed by its column's type.
    static QVariant cell(const pg_result* result, int row, int column);
    Error errorFor(const pg_result* result, const QString& context = {}) const;
    Error connectionError() const;

private:
    PgConnection() = default;
    Status beginPending();
    // The session settings every connection starts with (and the schema's search path).
    Status setUpSession();
    // A broken connection outside a transaction is made again before the next statement:
    // the call after a server restart or a dropped network works again. A transaction
    // the server lost with the session cannot be committed; rolling it back ends it.
    void reconnectIfBroken();
    QString lockStatement() const;
    // Before every write: the cursors still to read their position read it, and rows read
    // so far stop being served again.
    void aboutToWrite();
    // The name `sql` is prepared under in this session, preparing it the first time.
    Result<QByteArray> preparedName(const QString& sql, int parameters);

    pg_conn* conn_ = nullptr;
    QString uri_;
    QString schema_;
    int depth_ = 0;
    int begun_ = 0;
    bool reconnecting_ = false;
    quint64 changes_ = 0;
    PendingPositions pending_;
    std::vector<Answer> awaited_;  // of the writes sent ahead, in order
    std::shared_ptr<const quint64> refreshes_;
    QHash<QString, std::shared_ptr<TableInfo>> tables_;  // by upper-cased name
    QHash<QString, QByteArray> prepared_;                  // statement names by text
    qint64 preparedSerial_ = 0;
};

QString quoteName(const QString& name);

}  // namespace mnemora::engine::postgres
