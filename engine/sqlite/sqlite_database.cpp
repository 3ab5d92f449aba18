#include "engine/sqlite/sqlite_database.h"

#include "engine/errors.h"
#include "engine/sqlite/dynaset.h"
#include "engine/sqlite/jet_sql.h"
#include "engine/sqlite/table_recordset.h"

#include <sqlite3.h>

namespace mnemora::engine::sqlite {

namespace {

bool looksLikeQuery(const QString& source) {
    const QString text = source.trimmed();
    for (const char* word : {"SELECT", "TRANSFORM", "PARAMETERS", "WITH"}) {
        const QLatin1String keyword(word);
        if (text.startsWith(keyword, Qt::CaseInsensitive) &&
            (text.size() == keyword.size() || !text[keyword.size()].isLetterOrNumber())) {
            return true;
        }
    }
    return false;
}

}  // namespace

SqliteDatabase::SqliteDatabase(QString name, std::shared_ptr<Connection> connection, ClientSelectLimits limits)
    : name_(std::move(name)), connection_(std::move(connection)), limits_(limits) {}

SqliteDatabase::~SqliteDatabase() = default;

Result<std::shared_ptr<Recordset>> SqliteDatabase::openRecordset(const QString& source, RecordsetType type) {
    if (!isOpen()) return errors::objectInvalid();
    if (type == RecordsetType::Table && !looksLikeQuery(source)) {
        auto table = connection_->table(source.trimmed());
        if (!table) return table.status();
        return std::shared_ptr<Recordset>(std::make_shared<TableRecordset>(connection_, *table));
    }
    auto translated = translateJetSql(source);
    if (!translated) return translated.status();
    if (!translated->isSelect) {
        return errors::invalidOperation(QStringLiteral("a recordset needs a SELECT query"));
    }
    auto stmt = connection_->prepareOnce(translated->sql);
    if (!stmt) return stmt.status();
    auto rows = Dynaset::read(*connection_, stmt->get(), limits_.maxRows);
    if (!rows) return rows.status();
    return std::shared_ptr<Recordset>(std::move(rows.value()));
}

Status SqliteDatabase::execute(const QString& sql) {
    if (!isOpen()) return errors::objectInvalid();
    auto translated = translateJetSql(sql);
    if (!translated) return translated.status();
    if (translated->isSelect) {
        return errors::invalidOperation(QStringLiteral("Execute runs action queries; a SELECT opens a recordset"));
    }
    if (auto s = connection_->prepareWrite(); !s) return s;
    auto stmt = connection_->prepareOnce(translated->sql);
    if (!stmt) return stmt.status();
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return connection_->errorFor(rc, sql);
    return Status::ok();
}

Result<std::shared_ptr<Recordset>> SqliteDatabase::openClientSelect(const QString& sql) {
    if (!isOpen()) return errors::objectInvalid();
    QueryTimeBudget budget(connection_->handle(), limits_.maxMilliseconds);
    auto prepared = prepareClientSelect(connection_->handle(), sql, limits_);
    if (!prepared) return prepared.status();
    Connection::OwnedStatement stmt(prepared.value(), sqlite3_finalize);
    auto rows = Dynaset::read(*connection_, stmt.get(), limits_.maxRows);
    if (!rows) {
        if (budget.expired()) {
            return Error{errors::kQueryCancelled,
                         QStringLiteral("The query ran longer than %1 ms and was stopped.").arg(limits_.maxMilliseconds)};
        }
        return rows.status();
    }
    return std::shared_ptr<Recordset>(std::move(rows.value()));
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
