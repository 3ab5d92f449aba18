/*
 * Opens recordsets, runs action queries and reports the sync level for one SQLite connection. A
 * bare table name with the Table type becomes a TableRecordset. Any other text is translated from
 * the dialect, prepared and read whole into a Dynaset, with up to `limits_.maxRows` rows.
 * `translatedShapes_` lets repeated query texts that differ only in their numbers skip
 * translation. Client SELECT text runs under a time budget, and every public method first checks
 * that the connection is open.
 */
#include "engine/sqlite/sqlite_database.h"

#include "engine/errors.h"
#include "engine/sqlite/dynaset.h"
#include "engine/sqlite/jet_sql.h"
#include "engine/sqlite/table_recordset.h"

#include <sqlite3.h>

#include <algorithm>

namespace mnemora::engine::sqlite {

SqliteDatabase::SqliteDatabase(QString name, std::shared_ptr<Connection> connection, ClientSelectLimits limits)
    : name_(std::move(name)), connection_(std::move(connection)), limits_(limits) {}

SqliteDatabase::~SqliteDatabase() = default;

Result<std::shared_ptr<Recordset>> SqliteDatabase::openRecordset(const QString& source, RecordsetType type) {
    if (!isOpen()) return errors::objectInvalid();
    // Only a bare table name takes the table path; query text opened with the Table type still
    // becomes a dynaset.
    if (type == RecordsetType::Table && !looksLikeQuery(source)) {
        auto table = connection_->table(source.trimmed());
        if (!table) return table.status();
        return std::shared_ptr<Recordset>(std::make_shared<TableRecordset>(connection_, *table));
    }
    // The server's own queries repeat with other numbers (the properties of object n):
    // each shape is translated and prepared once.
    auto shape = translatedShape(source);
    if (!shape) return shape.status();
    // When `prepareRecent` yields no statement, control falls through and the whole text is
    // translated again and prepared once.
    if (auto stmt = connection_->prepareRecent(shape->sql)) {
        // The shape's numbers bind as parameters 1, 2, … in order: values {42, 7} bind ?1 = 42 and
        // ?2 = 7.
        for (std::size_t k = 0; k < shape->values.size(); ++k) stmt->bindInt64(int(k + 1), shape->values[k]);
        auto rows = Dynaset::read(*connection_, stmt->get(), limits_.maxRows);
        if (!rows) return rows.status();
        return std::shared_ptr<Recordset>(std::move(rows.value()));
    }
    // Prepared as written, so that the error names the query the caller gave.
    auto translated = translateJetSql(source, connection_->keyedColumns());
    if (!translated) return translated.status();
    auto stmt = connection_->prepareOnce(translated->sql);
    if (!stmt) return stmt.status();
    auto rows = Dynaset::read(*connection_, stmt->get(), limits_.maxRows);
    if (!rows) return rows.status();
    return std::shared_ptr<Recordset>(std::move(rows.value()));
}

// A cache hit returns the stored translation with this text's own numbers and does no translation.
// A miss translates the text, rejects anything but a SELECT, and returns the shape of the
// translated SQL.
Result<QueryShape> SqliteDatabase::translatedShape(const QString& source) {
    const QueryShape sourceShape = shapeOf(source);
    if (sourceShape.shaped) {
        if (auto it = translatedShapes_.constFind(sourceShape.sql); it != translatedShapes_.constEnd()) {
            return QueryShape{it.value(), sourceShape.values, true};
        }
    }
    auto translated = translateJetSql(source, connection_->keyedColumns());
    if (!translated) return translated.status();
    if (!translated->isSelect) {
        return errors::invalidOperation(QStringLiteral("a recordset needs a SELECT query"));
    }
    QueryShape shape = shapeOf(translated->sql);
    // The translation keeps the numbers in their order (checked here on distinct values),
    // so every text of this shape translates to this shape.
    std::vector<qint64> sorted = shape.values;
    std::sort(sorted.begin(), sorted.end());
    const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    if (sourceShape.shaped && shape.shaped && shape.values == sourceShape.values && distinct) {
        constexpr qsizetype kShapesKept = 64;
        // The cache holds at most 64 entries; on reaching that, it is emptied whole rather than
        // trimmed.
        if (translatedShapes_.size() >= kShapesKept) translatedShapes_.clear();
        translatedShapes_.insert(sourceShape.sql, shape.sql);
    }
    return shape;
}

Status SqliteDatabase::execute(const QString& sql) {
    if (!isOpen()) return errors::objectInvalid();
    auto translated = translateJetSql(sql, connection_->keyedColumns());
    if (!translated) return translated.status();
    if (translated->isSelect) {
        return errors::invalidOperation(QStringLiteral("Execute runs action queries; a SELECT opens a recordset"));
    }
    if (auto s = connection_->prepareWrite(); !s) return s;
    auto stmt = connection_->prepareOnce(translated->sql);
    if (!stmt) return stmt.status();
    int rc;
    // Rows an action query returns are stepped past and discarded; only the final result code
    // counts.
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    }
    // The error is reported against the caller's text, not the translated SQL.
    if (rc != SQLITE_DONE) return connection_->errorFor(rc, sql);
    return Status::ok();
}

Result<std::shared_ptr<Recordset>> SqliteDatabase::openClientSelect(const QString& sql) {
    if (!isOpen()) return errors::objectInvalid();
    QueryTimeBudget budget(connection_->handle(), limits_.maxMilliseconds);
    auto prepared = prepareClientSelect(connection_->handle(), sql, limits_, connection_->keyedColumns());
    if (!prepared) return prepared.status();
    // The statement is finalized on every return path below.
    Connection::OwnedStatement stmt(prepared.value(), sqlite3_finalize);
    auto rows = Dynaset::read(*connection_, stmt.get(), limits_.maxRows);
    if (!rows) {
        // A read failure after the budget has run out is reported as a timeout naming the limit in
        // milliseconds, not as SQLite's own error.
        if (budget.expired()) {
            return classic::error(classic::Fault::QueryTimedOut, {QString::number(limits_.maxMilliseconds)});
        }
        return rows.status();
    }
    return std::shared_ptr<Recordset>(std::move(rows.value()));
}

Status SqliteDatabase::setDurability(Durability durability) {
    if (!isOpen()) return errors::objectInvalid();
    return connection_->setSynchronous(durability == Durability::Full);
}

Result<Durability> SqliteDatabase::durability() {
    if (!isOpen()) return errors::objectInvalid();
    auto level = connection_->synchronous();
    if (!level) return level.status();
    // SQLite's levels: 0 OFF, 1 NORMAL, 2 FULL, 3 EXTRA.
    return *level >= 2 ? Durability::Full : Durability::Relaxed;
}

Result<bool> SqliteDatabase::writeLockHeldElsewhere() {
    if (!isOpen()) return errors::objectInvalid();
    return connection_->writeLockHeldElsewhere();
}

Status SqliteDatabase::close() {
    if (!isOpen()) return errors::objectInvalid();
    if (connection_->transactionDepth() > 0) {
        // Closing a database ends its pending work the way the classic engine did.
        while (connection_->transactionDepth() > 0) {
            if (auto s = connection_->popTransaction(false); !s) break;
        }
    }
    connection_->close();
    return Status::ok();
}

}  // namespace mnemora::engine::sqlite
