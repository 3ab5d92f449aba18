#include "engine/sqlite/connection.h"

#include "engine/errors.h"
#include "engine/sqlite/jet_sql.h"
#include "engine/sqlite/library_settings.h"
#include "engine/sqlite/pool_keys.h"
#include "engine/sqlite/text_key.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace mnemora::engine::sqlite {

namespace {

ColumnInfo describeColumn(const QString& name, const QString& declared) {
    static const QRegularExpression sized(QStringLiteral("\\(\\s*(\\d+)\\s*\\)"));
    const QString type = declared.toUpper();
    ColumnInfo info{name, ColumnKind::Other, 0};
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT"))) {
        const auto match = sized.match(type);
        info.kind = match.hasMatch() ? ColumnKind::Text : ColumnKind::Memo;
        info.size = match.hasMatch() ? match.captured(1).toInt() : 0;
    } else if (type.contains(QLatin1String("SMALLINT"))) {
        info.kind = ColumnKind::Short;
    } else if (type.contains(QLatin1String("INT"))) {
        info.kind = ColumnKind::Long;
    } else if (type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("REAL")) ||
               type.contains(QLatin1String("FLOA"))) {
        info.kind = ColumnKind::Double;
    } else if (type.contains(QLatin1String("BOOL")) || type == QLatin1String("BIT")) {
        info.kind = ColumnKind::Boolean;
    } else if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME"))) {
        info.kind = ColumnKind::Date;
    }
    return info;
}

QString text(sqlite3_stmt* stmt, int column) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt, column));
}

}  // namespace

QString quoteName(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// ---- Statement ---------------------------------------------------------------------------

Statement::~Statement() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

void Statement::bind(int index, const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(stmt_, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Bool:
        sqlite3_bind_int64(stmt_, index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(stmt_, index, value.toDouble());
        break;
    default: {
        const QByteArray utf8 = value.toString().toUtf8();
        sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    }
}

void Statement::bindInt64(int index, qint64 value) { sqlite3_bind_int64(stmt_, index, value); }

QVariant Statement::column(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt_, index));
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, index)),
                                   sqlite3_column_bytes(stmt_, index)));
    default:
        return QVariant(text(stmt_, index));
    }
}

// ---- TableInfo ---------------------------------------------------------------------------

bool sameName(const QString& a, const QString& b) {
    // Folding keeps a text's length, so names of other lengths never match. Names are
    // nearly always ASCII: those letters fold here, and the first that differs ends the test.
    if (a.size() != b.size()) return false;
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t p = x[i].unicode();
        const char16_t q = y[i].unicode();
        if (p == q) continue;
        if (p >= 0x80 || q >= 0x80) return a.compare(b, Qt::CaseInsensitive) == 0;
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(p) != lower(q)) return false;
    }
    return true;
}

int TableInfo::columnIndex(const QString& column) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (sameName(columns[i].name, column)) return int(i);
    }
    return -1;
}

const IndexInfo* TableInfo::findIndex(const QString& index) const {
    for (const auto& info : indexes) {
        if (sameName(info.name, index)) return &info;
    }
    return nullptr;
}

QString TableInfo::quotedColumns() const {
    QString list = QStringLiteral("rowid");
    for (const auto& column : columns) list += QLatin1String(", ") + quoteName(column.name);
    return list;
}

// ---- Connection --------------------------------------------------------------------------

namespace {
// How long opening waits for another connection that holds the file (an upgrade of a
// pool of the first format takes about two seconds per 100,000 gadgets).
constexpr int kOpeningWaitMillis = 60000;
// Blocks only the waiting apartment's thread; a lock held longer is waited for by the
// callers' retries, which keep serving that apartment's calls.
constexpr int kBusyWaitMillis = 50;

// The wait for a write lock another connection holds, in short naps first: a writer holds
// it a millisecond or two (SQLite's own waits start at 1 ms and grow to 100 ms, which left
// apartments asleep while the lock was free). Gives up after kBusyWaitMillis.
int waitForLock(void*, int attempt) {
    // Naps of 100 us for the first millisecond, then 500 us, then 2 ms.
    const auto napMicros = [](int n) { return n < 10 ? 100 : n < 30 ? 500 : 2000; };
    long waited = 0;
    for (int n = 0; n < attempt; ++n) waited += napMicros(n);
    if (waited >= kBusyWaitMillis * 1000L) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(napMicros(attempt)));
    return 1;
}
}  // namespace

Result<std::shared_ptr<Connection>> Connection::open(const QString& hostPath,
                                                     std::shared_ptr<const quint64> refreshes) {
    const QFileInfo file(hostPath);
    if (!file.exists() || file.isDir()) return errors::fileNotFound(hostPath);

    applyLibrarySettings();
    sqlite3* db = nullptr;
    const QByteArray path = hostPath.toUtf8();
    // One apartment thread owns each connection, so SQLite's own per-call mutex is not needed.
    const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Error error = classic::error(classic::Fault::CannotOpenFile, {hostPath},
                                     QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_close_v2(db);
        return error;
    }
    std::shared_ptr<Connection> connection(new Connection(db));
    connection->hostPath_ = hostPath;
    connection->refreshes_ = std::move(refreshes);
    sqlite3_extended_result_codes(db, 1);
    // Opening reads the schema and may upgrade the file while another process opens it too
    // (and may be upgrading it): those steps wait for each other. Once open, a write that
    // meets another connection's lock waits a moment (the short transactions of other
    // apartments, which run at the same time on threads of their own, end within it) and
    // then fails, and the callers retry.
    sqlite3_busy_timeout(db, kOpeningWaitMillis);
    registerJetFunctions(db);
    // Reading the schema proves the file is a database.
    if (auto status = connection->exec(QStringLiteral("SELECT count(*) FROM sqlite_master")); !status) {
        return status.error();
    }
    // Everything the server acknowledged must be on disk.
    (void)connection->exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // Reading through a memory map spares a copy per page; pools are read far more than written.
    (void)connection->exec(QStringLiteral("PRAGMA mmap_size=268435456"));
    // A bulk write that outgrows the page cache spills pages to the log and writes them again
    // later; 16 MiB holds a batch of thousands of gadgets (the cache grows only as it is used).
    (void)connection->exec(QStringLiteral("PRAGMA cache_size=-16384"));
    // A pool of the first format gets its folded keys now; rows other programs wrote since
    // the last time get theirs (a busy file is left for the next write).
    if (auto status = upgradePool(*connection); !status) return status.error();
    auto keyTables = findKeyTables(*connection);
    if (!keyTables) return keyTables.status().error();
    connection->keyTables_ = std::move(keyTables.value());
    for (const KeyedTable& t : keyedTables()) {
        const QString table = QLatin1String(t.table);
        if (!connection->keyTables_.contains(keyTableName(table))) continue;
        for (const QString& column : t.columns) {
            connection->keyedColumns_.insert(column.toUpper(),
                                             {table, keyTableName(table), QLatin1String(t.rowIdColumn),
                                              keyColumnName(column), column == QLatin1String(t.selective)});
        }
    }
    if (!connection->keyTables_.isEmpty()) {
        if (auto status = installKeyTriggers(*connection); !status) return status.error();
    }
    sqlite3_busy_handler(db, waitForLock, nullptr);
    if (!connection->keyTables_.isEmpty()) (void)foldPendingKeys(*connection);
    return connection;
}

Connection::~Connection() { close(); }

void Connection::close() {
    if (!db_) return;
    for (sqlite3_stmt* stmt : std::as_const(statements_)) sqlite3_finalize(stmt);
    statements_.clear();
    for (auto& [sql, stmt] : recent_) sqlite3_finalize(stmt);
    recent_.clear();
    tables_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

Result<Statement> Connection::prepare(const QString& sql) {
    if (!db_) return errors::objectInvalid();
    if (auto it = statements_.constFind(sql); it != statements_.constEnd()) return Statement(it.value());
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return errorFor(rc, sql);
    statements_.insert(sql, stmt);
    return Statement(stmt);
}

Result<Statement> Connection::prepareRecent(const QString& sql) {
    if (!db_) return errors::objectInvalid();
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
        if (it->first != sql) continue;
        sqlite3_stmt* stmt = it->second;
        std::rotate(it.base() - 1, it.base(), recent_.end());
        return Statement(stmt);
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return errorFor(rc, sql);
    if (!stmt) return errors::syntax(sql, QStringLiteral("empty statement"));
    if (recent_.size() == kRecentStatements) {
        sqlite3_finalize(recent_.front().second);
        recent_.erase(recent_.begin());
    }
    recent_.emplace_back(sql, stmt);
    return Statement(stmt);
}

Result<Connection::OwnedStatement> Connection::prepareOnce(const QString& sql) {
    if (!db_) return errors::objectInvalid();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, &tail);
    if (rc != SQLITE_OK) return errorFor(rc, sql);
    if (!stmt) return errors::syntax(sql, QStringLiteral("empty statement"));
    return OwnedStatement(stmt, sqlite3_finalize);
}

Status Connection::pushTransaction() {
    if (!db_) return errors::objectInvalid();
    ++depth_;
    if (begun_ > 0) return beginPending();
    return Status::ok();
}

Status Connection::beginPending() {
    while (begun_ < depth_) {
        const QString sql = begun_ == 0 ? QStringLiteral("BEGIN IMMEDIATE")
                                        : QStringLiteral("SAVEPOINT level_%1").arg(begun_ + 1);
        if (auto s = exec(sql); !s) return s;
        ++begun_;
    }
    return Status::ok();
}

Status Connection::reopenIfMoved() {
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved == 0) return Status::ok();
    auto fresh = open(hostPath_, refreshes_);
    if (!fresh) return fresh.status();
    Connection& other = **fresh;
    close();
    db_ = std::exchange(other.db_, nullptr);
    statements_ = std::exchange(other.statements_, {});
    recent_ = std::exchange(other.recent_, {});
    tables_ = std::exchange(other.tables_, {});
    keyTables_ = other.keyTables_;
    keyedColumns_ = other.keyedColumns_;
    return Status::ok();
}

Status Connection::prepareWrite() {
    if (!db_) return errors::objectInvalid();
    pending_.readAll();
    const bool starting = begun_ == 0;
    // No transaction of SQLite's is open yet: the handle may still be exchanged.
    if (starting) {
        if (auto s = reopenIfMoved(); !s) return s;
    }
    if (auto s = beginPending(); !s) return s;
    // Rows another program wrote get their keys before this connection writes (inside the
    // transaction just begun, or as a write of its own).
    if (starting && !keyTables_.isEmpty()) (void)foldPendingKeys(*this);
    return Status::ok();
}

Status Connection::setSynchronous(bool full) {
    if (!db_) return errors::objectInvalid();
    return exec(full ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL"));
}

Result<bool> Connection::writeLockHeldElsewhere() {
    if (!db_) return errors::objectInvalid();
    if (depth_ > 0 || begun_ > 0) return false;
    sqlite3_busy_handler(db_, nullptr, nullptr);
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_handler(db_, waitForLock, nullptr);
    if ((rc & 0xff) == SQLITE_BUSY) return true;
    if (rc != SQLITE_OK) return errorFor(rc);
    if (const int ended = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); ended != SQLITE_OK)
        return errorFor(ended);
    return false;
}

Result<int> Connection::synchronous() {
    if (!db_) return errors::objectInvalid();
    auto stmt = prepare(QStringLiteral("PRAGMA synchronous"));
    if (!stmt) return stmt.status();
    const int rc = sqlite3_step(stmt->get());
    if (rc != SQLITE_ROW) return errorFor(rc);
    return sqlite3_column_int(stmt->get(), 0);
}

Status Connection::popTransaction(bool commit) {
    if (depth_ == 0) return errors::noTransaction();
    Status status;
    if (begun_ == depth_) {
        if (depth_ == 1) {
            status = exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        } else {
            const QString level = QStringLiteral("level_%1").arg(depth_);
            if (!commit) status = exec(QStringLiteral("ROLLBACK TO ") + level);
            if (status) status = exec(QStringLiteral("RELEASE ") + level);
        }
        if (!status) return status;  // the level stays open; the caller may try again
        --begun_;
    }
    --depth_;
    return Status::ok();
}

Status Connection::exec(const QString& sql) {
    auto stmt = prepare(sql);
    if (!stmt) return stmt.status();
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return errorFor(rc, sql);
    return Status::ok();
}

Connection::CacheStamp Connection::cacheStamp() const {
    if (!db_) return {};
    return {refreshes_ ? *refreshes_ : 0, qint64(sqlite3_total_changes64(db_))};
}

Result<std::shared_ptr<const TableInfo>> Connection::table(const QString& name) {
    if (!db_) return errors::objectInvalid();
    const QString key = name.toUpper();
    if (auto it = tables_.find(key); it != tables_.end()) return std::shared_ptr<const TableInfo>(it.value());

    auto found = prepare(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE"));
    if (!found) return found.status();
    found->bind(1, name);
    if (sqlite3_step(found->get()) != SQLITE_ROW) {
        return classic::error(classic::Fault::TableNotFound, {name});
    }
    auto info = std::make_shared<TableInfo>();
    info->name = text(found->get(), 0);

    {
        auto columns = prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"));
        if (!columns) return columns.status();
        columns->bind(1, info->name);
        int pkCount = 0;
        int pkColumn = -1;
        QString pkType;
        while (sqlite3_step(columns->get()) == SQLITE_ROW) {
            const QString column = text(columns->get(), 0);
            const QString type = text(columns->get(), 1);
            if (sqlite3_column_int(columns->get(), 2) > 0) {
                ++pkCount;
                pkColumn = int(info->columns.size());
                pkType = type;
            }
            info->columns.push_back(describeColumn(column, type));
        }
        if (pkCount == 1 && pkType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) {
            info->rowIdColumn = pkColumn;
            info->columns[pkColumn].kind = ColumnKind::Counter;
        }
    }

    info->indexes.push_back({QStringLiteral("PrimaryKey"), {}, -1, {}});
    if (info->rowIdColumn >= 0) info->indexes.push_back({info->columns[info->rowIdColumn].name, {}, -1, {}});

    const QString prefix = info->name + QLatin1Char('_');
    auto indexes = prepare(QStringLiteral(
        "SELECT il.name, ii.name FROM pragma_index_list(?1) AS il, pragma_index_info(il.name) AS ii "
        "WHERE ii.seqno = 0 AND (SELECT count(*) FROM pragma_index_info(il.name)) = 1"));
    if (!indexes) return indexes.status();
    indexes->bind(1, info->name);
    while (sqlite3_step(indexes->get()) == SQLITE_ROW) {
        const QString sqliteName = text(indexes->get(), 0);
        if (!sqliteName.startsWith(prefix, Qt::CaseInsensitive)) continue;
        const int column = info->columnIndex(text(indexes->get(), 1));
        if (column < 0) continue;
        const QString indexName = sqliteName.mid(prefix.size());
        if (const IndexInfo* existing = info->findIndex(indexName); existing) continue;
        info->indexes.push_back({indexName, sqliteName, column, {}});
    }

    // Text indexes of a pool live on its key table: index T_X on "<X>Key" of T_Keys.
    if (const QString keyTable = keyTableName(info->name); keyTables_.contains(keyTable, Qt::CaseInsensitive)) {
        info->keyTable = keyTable;
        sqlite3_reset(indexes->get());
        indexes->bind(1, keyTable);
        while (sqlite3_step(indexes->get()) == SQLITE_ROW) {
            const QString sqliteName = text(indexes->get(), 0);
            const QString keyColumn = text(indexes->get(), 1);
            if (!sqliteName.startsWith(prefix, Qt::CaseInsensitive) || !keyColumn.endsWith(QLatin1String("Key"))) continue;
            const int column = info->columnIndex(keyColumn.chopped(3));
            if (column < 0) continue;
            const QString indexName = sqliteName.mid(prefix.size());
            if (const IndexInfo* existing = info->findIndex(indexName); existing) continue;
            info->indexes.push_back({indexName, sqliteName, column, keyColumn});
        }
    }

    tables_.insert(key, info);
    return std::shared_ptr<const TableInfo>(std::move(info));
}

Error Connection::errorFor(int rc, const QString& context) const {
    const QString detail = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return errors::locked(detail);
    case SQLITE_CONSTRAINT:
        return classic::error(classic::Fault::DuplicateKey, {}, detail);
    case SQLITE_READONLY:
        return classic::error(classic::Fault::ReadOnly, {}, detail);
    case SQLITE_INTERRUPT:
        return classic::error(classic::Fault::QueryStopped, {}, detail);
    case SQLITE_FULL:
        return classic::error(classic::Fault::DiskFull, {}, detail);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return classic::error(classic::Fault::NotADatabase, {}, detail);
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        return classic::error(classic::Fault::CannotOpenOrWrite, {}, detail);
    case SQLITE_ERROR:
        if (!context.isEmpty()) return errors::syntax(context, detail);
        break;
    default:
        break;
    }
    return errors::engine(detail, context);
}

}  // namespace mnemora::engine::sqlite
