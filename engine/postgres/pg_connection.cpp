/*
 * Wraps one libpq session to a PostgreSQL database for the engine: it connects with UTF8 checked,
 * sets the session options and the pool schema's search path, maps SQLSTATE codes to the classic
 * errors, and reads table layouts from the catalog into cached TableInfo. Queries run as named
 * prepared statements cached per SQL text. A write outside a transaction runs in its own BEGIN and
 * COMMIT under a per-schema advisory lock; inside one, levels are counted in depth_ and opened on
 * the server (begun_) only when a write needs them, nested ones as savepoints. writeLater() queues
 * writes in pipeline mode, and collect() drains their answers before any other statement is sent.
 */
#include "engine/postgres/pg_connection.h"

#include "engine/errors.h"
#include "engine/postgres/server_functions.h"

#include <libpq-fe.h>

#include <utility>

#include <QCryptographicHash>

namespace mnemora::engine::postgres {

namespace {

// Type identifiers of the built-in types (pg_type.oid).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

void clearResult(pg_result* result) { PQclear(result); }

struct KnownColumn {
    const char* table;
    const char* column;
};
// The pool format's names as callers write them; the server keeps them in lower case.
constexpr const char* kTables[] = {"Objects", "Props", "Methods"};
constexpr const char* kColumns[] = {"ObjectID", "Level",      "GAppName", "Container",  "Type",     "Name",
                                    "Tag",      "PropertyID", "Property", "ValueAlpha", "ValueNum", "PropSource",
                                    "PropType", "MethodID",   "MethType", "Method",     "MethAction"};

// Case-insensitive match against the pool format's names: the catalog's "objectid" comes back as
// "ObjectID"; a name not listed stays as the server spells it.
QString canonical(const QString& sqlName, const auto& known) {
    for (const char* name : known) {
        if (sqlName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return QString::fromLatin1(name);
    }
    return sqlName;
}

// Reads by the reported length rather than up to a terminator, and decodes as UTF-8, the encoding
// connect() requires.
QString text(const pg_result* result, int row, int column) {
    return QString::fromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

}  // namespace

// Makes a quoted identifier that keeps its case: a"b becomes "a""b" inside the outer quotes.
QString quoteName(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

int TableInfo::columnIndex(const QString& column) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0) return int(i);
    }
    return -1;
}

const IndexInfo* TableInfo::findIndex(const QString& index) const {
    for (const auto& info : indexes) {
        if (info.name.compare(index, Qt::CaseInsensitive) == 0) return &info;
    }
    return nullptr;
}

Result<std::shared_ptr<PgConnection>> PgConnection::connect(const QString& uri) {
    // The URI goes in as dbname with expansion on, so libpq reads its host, user and options; the
    // keywords after it override the encoding and application name.
    const QByteArray dbname = uri.toUtf8();
    const char* keywords[] = {"dbname", "client_encoding", "application_name", nullptr};
    const char* values[] = {dbname.constData(), "UTF8", "MnemoraGadget", nullptr};
    std::shared_ptr<PgConnection> connection(new PgConnection());
    connection->conn_ = PQconnectdbParams(keywords, values, 1);
    connection->uri_ = uri;
    // A null handle is reported as out of memory; on return the object is dropped and its
    // destructor finishes the handle.
    if (!connection->conn_ || PQstatus(connection->conn_) != CONNECTION_OK) {
        Error error = connection->connectionError();
        return error;
    }
    const char* encoding = PQparameterStatus(connection->conn_, "server_encoding");
    // Text is decoded as UTF-8 throughout, so any other server encoding, or none reported, refuses
    // the database.
    if (!encoding || qstrcmp(encoding, "UTF8") != 0) {
        return classic::error(classic::Fault::CannotOpenFile, {uri},
                              QStringLiteral("the database must use the UTF8 encoding, not %1")
                                  .arg(QString::fromUtf8(encoding ? encoding : "?")));
    }
    // schema_ is still empty here, so the session gets no search path; open() sets it afterwards.
    if (auto s = connection->setUpSession(); !s) return s;
    if (auto s = ensureServerFunctions(*connection); !s) return s;
    return connection;
}

Status PgConnection::setUpSession() {
    // lock_timeout turns a long lock wait into SQLSTATE 55P03, which errorFor() reports as locked;
    // client_min_messages keeps notices out. These settings belong to the session, so a reconnect
    // applies them again.
    QString sql = QStringLiteral("SET lock_timeout = %1; SET client_min_messages = warning").arg(kLockWaitMillis);
    // The schema first, then pg_catalog, so unqualified pool table names resolve to this pool.
    if (!schema_.isEmpty()) sql += QStringLiteral("; SET search_path = %1, pg_catalog").arg(quoteName(schema_));
    return execSimple(sql);
}

void PgConnection::reconnectIfBroken() {
    // A transaction the server lost with the session is not quietly replaced: its commit
    // fails and its rollback ends it (popTransaction).
    if (!conn_ || reconnecting_ || begun_ > 0 || PQstatus(conn_) == CONNECTION_OK) return;
    // Guards against the execSimple() inside setUpSession(), which would otherwise call back in
    // here.
    reconnecting_ = true;
    // Pipelined answers died with the old session: they are dropped without being called, and
    // pipeline mode is left if the reset kept it on.
    awaited_.clear();
    PQreset(conn_);
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) (void)PQexitPipelineMode(conn_);
    ++changes_;
    prepared_.clear();  // they went with the session
    if (PQstatus(conn_) == CONNECTION_OK) (void)setUpSession();
    reconnecting_ = false;
}

Result<std::shared_ptr<PgConnection>> PgConnection::open(const QString& uri, const QString& schema) {
    auto connection = connect(uri);
    if (!connection) return connection;
    auto present = (*connection)->queryValue(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = $1"),
                                             {schema});
    if (!present) return present.status();
    if (present->toInt() == 0) return errors::fileNotFound(uri + QLatin1Char('#') + schema);
    (*connection)->schema_ = schema;
    if (auto s = (*connection)->setUpSession(); !s) return s;
    return connection;
}

PgConnection::~PgConnection() { close(); }

bool PgConnection::healthy() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

// Calling it twice does nothing more; the table, statement and answer caches belong to the session
// and go with it.
void PgConnection::close() {
    if (!conn_) return;
    PQfinish(conn_);
    conn_ = nullptr;
    tables_.clear();
    prepared_.clear();
    awaited_.clear();
}

Error PgConnection::connectionError() const {
    // PQconnectdbParams returns null only when it cannot allocate, hence the fixed text.
    const QString detail = conn_ ? QString::fromUtf8(PQerrorMessage(conn_)).trimmed() : QStringLiteral("out of memory");
    return classic::error(classic::Fault::CannotOpenOrWrite, {}, detail);
}

Error PgConnection::errorFor(const pg_result* result, const QString& context) const {
    if (!result) return connectionError();
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const QString detail = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    // Lock timeout, deadlock and serialisation failure all surface as the classic lock error.
    if (code == "55P03" || code == "40P01" || code == "40001") return errors::locked(detail);
    if (code == "23505") return classic::error(classic::Fault::DuplicateKey, {}, detail);
    if (code == "25006") return classic::error(classic::Fault::ReadOnly, {}, detail);
    if (code == "57014") return classic::error(classic::Fault::QueryStopped, {}, detail);
    // String too long: the server's column name when it reports one, otherwise the caller's
    // context.
    if (code == "22001") {
        const char* column = PQresultErrorField(result, PG_DIAG_COLUMN_NAME);
        return errors::fieldTooSmall(column ? QString::fromUtf8(column) : context);
    }
    if (code == "22003") return errors::numericOverflow(context);
    if (code == "42P01") return classic::error(classic::Fault::TableNotFound, {context}, detail);
    // Invalid schema name: this pool's schema is reported as a missing file.
    if (code == "3F000") return errors::fileNotFound(schema_);
    // Connection exceptions (class 08), operator intervention such as a shutdown (57P), and
    // results without a code all report as cannot open or write.
    if (code.startsWith("08") || code.startsWith("57P") || code.isEmpty()) {
        return classic::error(classic::Fault::CannotOpenOrWrite, {}, detail);
    }
    // Syntax and data errors become syntax errors naming the context, or the server text when
    // there is no context.
    if (code.startsWith("42") || code.startsWith("22") || code.startsWith("2201")) {
        return errors::syntax(context.isEmpty() ? detail : context, detail);
    }
    // Anything else is an engine error with the server text as its message and the context as
    // detail.
    return errors::engine(detail, context);
}

Status PgConnection::execSimple(const QString& sql) {
    if (!conn_) return errors::objectInvalid();
    // Statements queued by writeLater() are answered first, since PQexec cannot run while the
    // pipeline is open.
    if (auto s = collect(); !s) return s;
    reconnectIfBroken();
    // PQexec accepts several semicolon-separated statements and returns the last result, so
    // "BEGIN; SELECT pg_advisory_xact_lock(k)" succeeds with TUPLES_OK.
    PgResult result(PQexec(conn_, sql.toUtf8().constData()), clearResult);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return errorFor(result.get(), sql);
    return Status::ok();
}

namespace {

// Parameters in the text form the server reads; a null pointer stands for NULL.
struct ParameterTexts {
    // Owns the bytes that values points into; both are sized once, so no pointer moves.
    std::vector<QByteArray> texts;
    std::vector<const char*> values;

    explicit ParameterTexts(const QVariantList& params)
        : texts(std::size_t(params.size())), values(std::size_t(params.size()), nullptr) {
        for (qsizetype i = 0; i < params.size(); ++i) {
            const QVariant& v = params[i];
            if (!v.isValid() || v.isNull()) continue;
            switch (v.typeId()) {
            case QMetaType::Double:
            case QMetaType::Float:
                // 17 significant digits reproduce the double exactly on the server.
                texts[std::size_t(i)] = QByteArray::number(v.toDouble(), 'g', 17);
                break;
            case QMetaType::Bool:
                // True is written as -1, the classic True, matching how cell() reads booleans
                // back.
                texts[std::size_t(i)] = v.toBool() ? "-1" : "0";
                break;
            default:
                texts[std::size_t(i)] = v.toString().toUtf8();
            }
            values[std::size_t(i)] = texts[std::size_t(i)].constData();
        }
    }
};

}  // namespace

Result<PgResult> PgConnection::query(const QString& sql, const QVariantList& params) {
    if (!conn_) return errors::objectInvalid();
    if (auto s = collect(); !s) return s;
    reconnectIfBroken();
    const ParameterTexts parameters(params);
    // The statement is prepared once per SQL text; parameter types are left to the server, and
    // results come back in text form.
    auto name = preparedName(sql, int(params.size()));
    if (!name) return name.status();
    PgResult result(
        PQexecPrepared(conn_, name->constData(), int(params.size()), parameters.values.data(), nullptr, nullptr, 0),
        clearResult);
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return errorFor(result.get(), sql);
    return result;
}

Status PgConnection::writeLater(const QString& sql, const QVariantList& params, Answer answer) {
    if (!conn_) return errors::objectInvalid();
    // Outside a transaction there is nothing to batch: the write commits on its own and the answer
    // is called at once.
    if (depth_ == 0) {
        auto result = write(sql, params);
        if (!result) return result.status();
        answer(result->get());
        return Status::ok();
    }
    aboutToWrite();
    // The server transaction and any savepoints must exist before statements are queued in it.
    if (auto s = beginPending(); !s) return s;
    // A statement is prepared, and a long batch answered, outside the pipeline.
    if (awaited_.size() >= kMostAwaited || (!awaited_.empty() && !prepared_.contains(sql))) {
        if (auto s = collect(); !s) return s;
    }
    auto name = preparedName(sql, int(params.size()));
    if (!name) return name.status();
    // Pipeline mode starts with the first queued statement, after that statement was prepared
    // synchronously.
    if (awaited_.empty() && PQenterPipelineMode(conn_) != 1) return connectionError();
    const ParameterTexts parameters(params);
    if (PQsendQueryPrepared(conn_, name->constData(), int(params.size()), parameters.values.data(), nullptr, nullptr,
                            0) != 1) {
        // The empty answer gives collect() an entry for this statement, so it drains the pipeline
        // and leaves pipeline mode; the send error is returned instead of collect()'s result.
        const Error sent = connectionError();
        awaited_.push_back({});
        (void)collect();
        return sent;
    }
    // collect() calls the answer with the statement's result, and only if no earlier queued
    // statement failed.
    awaited_.push_back(std::move(answer));
    return Status::ok();
}

void PgConnection::aboutToWrite() {
    // Cursors still standing on an unread first row read it before the data changes under them.
    pending_.readAll();
    ++changes_;
}

Status PgConnection::collect() {
    if (awaited_.empty()) return Status::ok();
    const std::vector<Answer> awaited = std::exchange(awaited_, {});
    // The sync sends the batch and marks its end, which the loop after the answers reads up to.
    if (PQpipelineSync(conn_) != 1) {
        const Error unsent = connectionError();
        (void)PQexitPipelineMode(conn_);
        return unsent;
    }
    Status first;
    // Example: of three queued writes, the second hits a duplicate key: the first answer is
    // called, the second records DuplicateKey, the third comes back PIPELINE_ABORTED and is
    // skipped, and DuplicateKey is returned.
    for (const Answer& answer : awaited) {
        // Once a failure is recorded and the connection is down, nothing more can be read.
        if (!first && !healthy()) break;
        // Each statement's results end with a null; after a failure the rest are aborted.
        bool answered = false;
        while (pg_result* raw = PQgetResult(conn_)) {
            PgResult result(raw, clearResult);
            const ExecStatusType status = PQresultStatus(raw);
            if (answered) continue;
            answered = true;
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                if (first && answer) answer(raw);
            } else if (first) {
                // Only the first failure is kept; an aborted statement as first failure is
                // reported as a connection error.
                first = status == PGRES_PIPELINE_ABORTED ? Status(connectionError()) : Status(errorFor(raw));
            }
        }
        if (!answered && first) first = connectionError();
    }
    // The end of the pipeline.
    while (healthy()) {
        PgResult result(PQgetResult(conn_), clearResult);
        if (!result || PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) break;
    }
    if (PQexitPipelineMode(conn_) != 1 && first) first = connectionError();
    return first;
}

Result<QByteArray> PgConnection::preparedName(const QString& sql, int parameters) {
    // Keyed by the exact SQL text; the first preparation fixes the parameter count.
    if (auto known = prepared_.constFind(sql); known != prepared_.constEnd()) return *known;
    // At kPreparedStatementLimit every prepared statement of the session is dropped and the cache
    // restarts empty.
    if (prepared_.size() >= kPreparedStatementLimit) {
        PgResult dropped(PQexec(conn_, "DEALLOCATE ALL"), clearResult);
        if (!dropped || PQresultStatus(dropped.get()) != PGRES_COMMAND_OK) return errorFor(dropped.get(), sql);
        prepared_.clear();
    }
    // Names run m1, m2 and so on, and the serial is never reset, so no name is reused within this
    // connection.
    const QByteArray name = "m" + QByteArray::number(++preparedSerial_);
    PgResult result(PQprepare(conn_, name.constData(), sql.toUtf8().constData(), parameters, nullptr), clearResult);
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) return errorFor(result.get(), sql);
    prepared_.insert(sql, name);
    return name;
}

Result<QVariant> PgConnection::queryValue(const QString& sql, const QVariantList& params) {
    auto result = query(sql, params);
    if (!result) return result.status();
    // No rows or no columns give Null, as does a NULL first cell.
    if (PQntuples(result->get()) == 0 || PQnfields(result->get()) == 0) return QVariant();
    return cell(result->get(), 0, 0);
}

// Results are in text form: integer types become qlonglong (int4 "42" gives 42), float and numeric
// become double, boolean "t" gives -1 and "f" 0, and every other type its UTF-8 text.
QVariant PgConnection::cell(const pg_result* result, int row, int column) {
    if (PQgetisnull(result, row, column)) return QVariant();
    const char* value = PQgetvalue(result, row, column);
    switch (PQftype(result, column)) {
    case kInt2:
    case kInt4:
    case kInt8:
        return QVariant(qlonglong(QByteArray(value).toLongLong()));
    case kFloat4:
    case kFloat8:
    case kNumeric:
        return QVariant(QByteArray(value).toDouble());
    case kBool:
        return QVariant(qlonglong(value[0] == 't' ? -1 : 0));
    default:
        return QVariant(text(result, row, column));
    }
}

QString PgConnection::lockStatement() const {
    // The key: the first eight bytes of a hash of the schema name.
    const QByteArray hash = QCryptographicHash::hash("mnemora pool " + schema_.toUtf8(), QCryptographicHash::Sha256);
    qint64 key = 0;
    // The first eight bytes are read big-endian into a signed 64-bit key.
    for (int i = 0; i < 8; ++i) key = (key << 8) | quint8(hash[i]);
    return QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(key);
}

// Only counts the level; the server BEGIN waits for the first write, but once an outer level has
// begun the new savepoint opens at once. Example: two levels pushed with no write leave depth_ 2
// and begun_ 0; the first write then sends BEGIN with the lock and SAVEPOINT level_2.
Status PgConnection::pushTransaction() {
    if (!conn_) return errors::objectInvalid();
    ++depth_;
    if (begun_ > 0) return beginPending();
    return Status::ok();
}

Status PgConnection::beginPending() {
    while (begun_ < depth_) {
        if (begun_ == 0) {
            if (auto s = execSimple(QStringLiteral("BEGIN; ") + lockStatement()); !s) {
                (void)execSimple(QStringLiteral("ROLLBACK"));
                return s;
            }
        } else if (auto s = execSimple(QStringLiteral("SAVEPOINT level_%1").arg(begun_ + 1)); !s) {
            return s;
        }
        ++begun_;
    }
    return Status::ok();
}

Status PgConnection::prepareWrite() {
    if (!conn_) return errors::objectInvalid();
    return beginPending();
}

Result<PgResult> PgConnection::write(const QString& sql, const QVariantList& params) {
    if (!conn_) return errors::objectInvalid();
    aboutToWrite();
    if (depth_ > 0) {
        // Inside a transaction a failed statement leaves it failed until it is rolled
        // back, which is what the callers do with a write that fails.
        if (auto s = beginPending(); !s) return s;
        return query(sql, params);
    }
    Result<PgResult> result = errors::objectInvalid();
    // Outside a transaction each write is its own transaction, holding the pool lock like any
    // other writer.
    Status status = execSimple(QStringLiteral("BEGIN; ") + lockStatement());
    if (status) {
        result = query(sql, params);
        status = result ? execSimple(QStringLiteral("COMMIT")) : result.status();
    }
    if (status) return result;
    (void)execSimple(QStringLiteral("ROLLBACK"));
    return status.error();
}

Status PgConnection::popTransaction(bool commit) {
    if (depth_ == 0) return errors::noTransaction();
    ++changes_;
    // When this level was begun on the server but the session is gone, a commit fails and a
    // rollback only pops the counters.
    if (begun_ == depth_ && !healthy()) {
        // The server rolled the whole transaction back when the session broke.
        if (commit) return connectionError();
        --begun_;
        --depth_;
        return Status::ok();
    }
    // The answers of writes sent ahead come first: a commit never hides their failure. A
    // rollback goes on whatever they say.
    const Status answered = collect();
    // A failed queued write fails the commit and leaves the level open.
    if (commit && !answered) return answered;
    if (begun_ == depth_) {
        Status status;
        // A transaction that failed earlier would only be rolled back by COMMIT.
        if (commit && depth_ == 1 && PQtransactionStatus(conn_) == PQTRANS_INERROR) {
            return errors::engine(QStringLiteral("The transaction failed earlier and cannot be committed."));
        }
        // The outermost level ends the transaction; an inner one ends its savepoint, where a
        // rollback rolls back to it and then releases it, and a commit only releases it.
        if (depth_ == 1) {
            status = execSimple(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        } else {
            const QString level = QStringLiteral("level_%1").arg(depth_);
            if (!commit) status = execSimple(QStringLiteral("ROLLBACK TO SAVEPOINT ") + level);
            if (status) status = execSimple(QStringLiteral("RELEASE SAVEPOINT ") + level);
        }
        // On failure both counters stay, so the level remains open.
        if (!status) return status;
        --begun_;
    }
    --depth_;
    return Status::ok();
}

Result<std::shared_ptr<const TableInfo>> PgConnection::table(const QString& name) {
    if (!conn_) return errors::objectInvalid();
    // The cache key is the upper-cased name, so "objects" and "OBJECTS" share one entry; the cache
    // lasts until close().
    const QString key = name.toUpper();
    if (auto it = tables_.find(key); it != tables_.end()) return std::shared_ptr<const TableInfo>(it.value());
    auto columns = query(QStringLiteral(
                             "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attidentity <> '' "
                             "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                             "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
                             "WHERE n.nspname = $1 AND c.relkind = 'r' AND lower(c.relname) = lower($2) "
                             "ORDER BY a.attnum"),
                         {schema_, name});
    if (!columns) return columns.status();
    const pg_result* r = columns->get();
    if (PQntuples(r) == 0) return classic::error(classic::Fault::TableNotFound, {name});
    auto info = std::make_shared<TableInfo>();
    info->sqlName = text(r, 0, 0);
    info->name = canonical(info->sqlName, kTables);
    for (int row = 0; row < PQntuples(r); ++row) {
        ColumnInfo column;
        column.sqlName = text(r, row, 1);
        column.name = canonical(column.sqlName, kColumns);
        const QString type = text(r, row, 2);
        // An identity column is the counter and marks the row-id column.
        if (text(r, row, 3) == QLatin1String("t")) {
            column.kind = ColumnKind::Counter;
            info->rowIdColumn = int(info->columns.size());
        } else if (type.startsWith(QLatin1String("character varying("))) {
            column.kind = ColumnKind::Text;
            // "character varying(255)" loses its 18-character prefix and the closing parenthesis,
            // giving size 255.
            column.size = type.mid(18).chopped(1).toInt();
        } else if (type == QLatin1String("text")) {
            column.kind = ColumnKind::Memo;
        } else if (type == QLatin1String("smallint")) {
            column.kind = ColumnKind::Short;
        } else if (type == QLatin1String("integer") || type == QLatin1String("bigint")) {
            column.kind = ColumnKind::Long;
        } else if (type == QLatin1String("double precision") || type == QLatin1String("real")) {
            column.kind = ColumnKind::Double;
        } else if (type == QLatin1String("boolean")) {
            column.kind = ColumnKind::Boolean;
        } else if (type.startsWith(QLatin1String("timestamp")) || type == QLatin1String("date")) {
            column.kind = ColumnKind::Date;
        }
        info->columns.push_back(column);
    }
    // A pool table must have a counter, which gives its row order.
    if (info->rowIdColumn < 0) return errors::engine(QStringLiteral("the table %1 has no counter column").arg(name));
    // PrimaryKey and the counter's name both mean row order, with no column behind them.
    info->indexes.push_back({QStringLiteral("PrimaryKey"), -1, false});
    info->indexes.push_back({info->columns[std::size_t(info->rowIdColumn)].name, -1, false});
    // Index naming rule: the index X of table T is "t_x" (lower case) in the pool's schema.
    auto indexes = query(QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = $1 AND tablename = $2"),
                         {schema_, info->sqlName});
    if (!indexes) return indexes.status();
    const QString prefix = info->sqlName + QLatin1Char('_');
    for (int row = 0; row < PQntuples(indexes->get()); ++row) {
        const QString indexName = text(indexes->get(), row, 0);
        // For example, index "objects_name" on "objects" leaves "name", found as column Name;
        // indexes whose rest is no column, the counter, or a column already indexed are skipped.
        if (!indexName.startsWith(prefix)) continue;
        const int column = info->columnIndex(indexName.mid(prefix.size()));
        if (column < 0 || column == info->rowIdColumn || info->findIndex(info->columns[std::size_t(column)].name)) continue;
        const ColumnKind kind = info->columns[std::size_t(column)].kind;
        info->indexes.push_back(
            {info->columns[std::size_t(column)].name, column, kind == ColumnKind::Text || kind == ColumnKind::Memo});
    }
    tables_.insert(key, info);
    return std::shared_ptr<const TableInfo>(std::move(info));
}

}  // namespace mnemora::engine::postgres
