/*
 * Serves a pool schema's database operations over one shared PgConnection. Table names open a
 * PgTableRecordset, while dialect SQL is translated to PostgreSQL and is either read whole into a
 * Dynaset through readRows or sent through the connection's write path, which takes the pool lock.
 * Client SELECT text must pass, in order, a length check, a first-word check, translation, a LIKE
 * length check, the function allow-list and a plan check that runs inside a read-only scope under
 * statement_timeout; that scope is rolled back once the rows are read or refused. close() rolls
 * back the open transaction levels and closes the shared connection.
 */
#include "engine/postgres/pg_database.h"

#include "engine/errors.h"
#include "engine/postgres/pg_table_recordset.h"
#include "engine/sqlite/client_select.h"
#include "engine/sqlite/dynaset.h"
#include "engine/sqlite/jet_sql.h"

#include <libpq-fe.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mnemora::engine::postgres {

namespace {

// The pool's own column names in the case the pool format writes them; columnName matches server
// result names against them.
constexpr const char* kColumns[] = {"ObjectID", "Level",      "GAppName", "Container",  "Type",     "Name",
                                    "Tag",      "PropertyID", "Property", "ValueAlpha", "ValueNum", "PropSource",
                                    "PropType", "MethodID",   "MethType", "Method",     "MethAction"};

// The server names result columns in lower case; the pool's own columns get their names back.
QString columnName(const char* name) {
    const QString text = QString::fromUtf8(name);
    for (const char* known : kColumns) {
        // Example: the server returns "propertyid", which comes back as "PropertyID"; an alias
        // such as "total" matches nothing and is returned unchanged.
        if (text.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) return QString::fromLatin1(known);
    }
    return text;
}

Error notReadOnly(const QString& why) { return classic::error(classic::Fault::NotReadOnlySelect, {why}); }
Error tooComplex(const QString& why) { return classic::error(classic::Fault::QueryTooComplex, {why}); }

// Every relation a plan reads, with its schema.
void collectRelations(const QJsonObject& plan, QList<std::pair<QString, QString>>& out, bool& functionScan) {
    if (plan.contains(QLatin1String("Relation Name"))) {
        out.append({plan.value(QLatin1String("Schema")).toString(), plan.value(QLatin1String("Relation Name")).toString()});
    }
    // A function scan reads rows that the schema comparison cannot see, so one such node anywhere
    // marks the whole plan.
    if (plan.contains(QLatin1String("Function Name"))) functionScan = true;
    // Subplans sit in the node's "Plans" array; the walk is depth-first and keeps every relation,
    // duplicates included.
    for (const auto& child : plan.value(QLatin1String("Plans")).toArray()) collectRelations(child.toObject(), out, functionScan);
}

}  // namespace

PgDatabase::PgDatabase(QString name, std::shared_ptr<PgConnection> connection, ClientLimits limits)
    : name_(std::move(name)), connection_(std::move(connection)), limits_(limits) {}

Result<std::shared_ptr<Recordset>> PgDatabase::readRows(const QString& sql, int maxRows) {
    // libpq holds the whole answer before the row limit is checked, so maxRows bounds what is
    // copied into the dynaset, not what the server sends.
    auto result = connection_->query(sql);
    if (!result) return result.status();
    const pg_result* r = result->get();
    const int rows = PQntuples(r);
    const int columns = PQnfields(r);
    if (rows > maxRows) return classic::error(classic::Fault::TooManyRows, {QString::number(maxRows)});
    QStringList names;
    for (int c = 0; c < columns; ++c) names << columnName(PQfname(r, c));
    std::vector<QVariant> cells;
    // Cells are stored row-major: the cell at row r and column c lands at r * columns + c.
    cells.reserve(std::size_t(rows) * std::size_t(columns));
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < columns; ++c) cells.push_back(PgConnection::cell(r, row, c));
    }
    return std::shared_ptr<Recordset>(sqlite::Dynaset::fromCells(std::move(names), std::move(cells)));
}

Result<std::shared_ptr<Recordset>> PgDatabase::openRecordset(const QString& source, RecordsetType type) {
    if (!isOpen()) return errors::objectInvalid();
    // Only text that does not read like a query is taken as a table name; a table-type request
    // holding SELECT text falls through to the dynaset path.
    if (type == RecordsetType::Table && !sqlite::looksLikeQuery(source)) {
        auto table = connection_->table(source.trimmed());
        if (!table) return table.status();
        return std::shared_ptr<Recordset>(std::make_shared<PgTableRecordset>(connection_, *table));
    }
    auto translated = sqlite::translateJetSql(source, {}, sqlite::SqlDialect::Postgres);
    if (!translated) return translated.status();
    if (!translated->isSelect) return errors::invalidOperation(QStringLiteral("a recordset needs a SELECT query"));
    return readRows(translated->sql, limits_.maxRows);
}

Status PgDatabase::execute(const QString& sql) {
    if (!isOpen()) return errors::objectInvalid();
    auto translated = sqlite::translateJetSql(sql, {}, sqlite::SqlDialect::Postgres);
    if (!translated) return translated.status();
    if (translated->isSelect) {
        return errors::invalidOperation(QStringLiteral("Execute runs action queries; a SELECT opens a recordset"));
    }
    // Going through write() puts the statement in the workspace's transaction or in one of its
    // own, under the pool's write lock either way.
    auto result = connection_->write(translated->sql, {});
    return result.status();
}

Status PgDatabase::checkPlanReadsPoolOnly(const QString& sql) {
    // EXPLAIN plans the statement without running it; VERBOSE adds the "Schema" field of each
    // relation, which is compared below.
    auto plan = connection_->queryValue(QStringLiteral("EXPLAIN (VERBOSE, FORMAT JSON) ") + sql);
    if (!plan) return plan.status();
    // FORMAT JSON yields an array with one object per statement, each holding its root node under
    // "Plan".
    const QJsonArray plans = QJsonDocument::fromJson(plan->toString().toUtf8()).array();
    QList<std::pair<QString, QString>> relations;
    bool functionScan = false;
    for (const auto& entry : plans) collectRelations(entry.toObject().value(QLatin1String("Plan")).toObject(), relations, functionScan);
    if (functionScan) return notReadOnly(QStringLiteral("A query may not read the rows of a function"));
    for (const auto& [schema, relation] : relations) {
        // A relation in any other schema refuses the query, system catalogs such as pg_catalog
        // included.
        if (schema != connection_->schema()) {
            return notReadOnly(QStringLiteral("The table %1.%2 cannot be read by a query").arg(schema, relation));
        }
    }
    return Status::ok();
}

Result<std::shared_ptr<Recordset>> PgDatabase::openClientSelect(const QString& sql) {
    if (!isOpen()) return errors::objectInvalid();
    if (sql.size() > limits_.maxSqlLength) {
        return tooComplex(QStringLiteral("The query is longer than %1 characters").arg(limits_.maxSqlLength));
    }
    if (auto refused = sqlite::refuseByFirstWord(sql)) return *refused;
    auto translated = sqlite::translateJetSql(sql, {}, sqlite::SqlDialect::Postgres);
    if (!translated) return translated.status();
    if (!translated->isSelect) return notReadOnly(QStringLiteral("Only a SELECT statement can be run as a query"));
    if (translated->longestLikePattern > limits_.maxLikePatternLength) {
        return tooComplex(QStringLiteral("A LIKE pattern is longer than %1 characters").arg(limits_.maxLikePatternLength));
    }
    for (const QString& name : translated->otherCalls) {
        if (!sqlite::isClientFunctionAllowed(name)) {
            return notReadOnly(QStringLiteral("The function %1 is not allowed in a query").arg(name.toLower()));
        }
    }
    if (translated->qualifiedCall) return notReadOnly(QStringLiteral("A function named with its schema is not allowed in a query"));
    // begunDepth counts the levels actually begun on the server; when none is begun, even at a
    // nonzero transactionDepth, a read-only transaction of its own is opened, since a savepoint
    // needs a running transaction.
    const bool inside = connection_->begunDepth() > 0;
    const QString timeout = QStringLiteral("SET LOCAL statement_timeout = %1").arg(limits_.maxMilliseconds);
    // SET LOCAL lasts only until the transaction ends or is rolled back to the savepoint, so the
    // timeout and the read-only setting end with this query.
    if (auto s = connection_->execSimple(
            inside ? QStringLiteral("SAVEPOINT client_select; SET LOCAL transaction_read_only = on; ") + timeout
                   : QStringLiteral("BEGIN READ ONLY; ") + timeout);
        !s) {
        return s;
    }
    // The EXPLAIN also runs inside the read-only scope, so it is bound by the same timeout.
    Status allowed = checkPlanReadsPoolOnly(translated->sql);
    // The rows are copied out before the rollback that follows. Inside a transaction only the
    // savepoint is rolled back, which also clears the aborted state a failed query leaves, and the
    // workspace's own writes stay. The rollback's own result is ignored.
    Result<std::shared_ptr<Recordset>> out = allowed.isOk() ? readRows(translated->sql, limits_.maxRows)
                                                            : Result<std::shared_ptr<Recordset>>(allowed);
    (void)connection_->execSimple(inside ? QStringLiteral("ROLLBACK TO SAVEPOINT client_select; RELEASE SAVEPOINT client_select")
                                         : QStringLiteral("ROLLBACK"));
    // A query the server stopped, as statement_timeout does, is reported as a timeout naming the
    // limit, 5000 milliseconds by default.
    if (!out && out.error().number == classic::number(classic::Fault::QueryStopped)) {
        return classic::error(classic::Fault::QueryTimedOut, {QString::number(limits_.maxMilliseconds)});
    }
    return out;
}

Status PgDatabase::close() {
    if (!isOpen()) return errors::objectInvalid();
    // Levels are rolled back innermost first; the first failing rollback ends the loop, yet the
    // connection still closes and close() returns ok.
    while (connection_->transactionDepth() > 0) {
        if (auto s = connection_->popTransaction(false); !s) break;
    }
    connection_->close();
    return Status::ok();
}

}  // namespace mnemora::engine::postgres
