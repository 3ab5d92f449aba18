// PgDatabase: an open pool schema of a workspace. Table names open table-type recordsets;
// dialect SQL, translated to the PostgreSQL dialect, opens dynasets or runs through
// Execute; client SELECT text runs read-only under the client guard (see openClientSelect).
#pragma once

#include "engine/database.h"
#include "engine/postgres/pg_connection.h"

namespace mnemora::engine::postgres {

struct ClientLimits {
    int maxSqlLength = 64 * 1024;
    int maxLikePatternLength = 1000;
    int maxMilliseconds = 5000;  // statement_timeout of the query
    int maxRows = 1000000;
};

class PgDatabase final : public Database {
public:
    PgDatabase(QString name, std::shared_ptr<PgConnection> connection, ClientLimits limits = {});

    QString name() const override { return name_; }
    Result<std::shared_ptr<Recordset>> openRecordset(const QString& source, RecordsetType type) override;
    Status execute(const QString& sql) override;
    // One SELECT, translated, whose calls are all on the client allow-list and that names no
    // qualified function; run in a read-only transaction (or a read-only savepoint inside
    // the workspace's transaction) under statement_timeout, after its plan shows that it
    // reads the pool's own tables only.
    Result<std::shared_ptr<Recordset>> openClientSelect(const QString& sql) override;
    Status close() override;
    bool isOpen() const override { return connection_ && connection_->isOpen(); }

private:
    Result<std::shared_ptr<Recordset>> readRows(const QString& sql, int maxRows);
    Status checkPlanReadsPoolOnly(const QString& sql);

    QString name_;
    std::shared_ptr<PgConnection> connection_;
    ClientLimits limits_;
};

}  // namespace mnemora::engine::postgres
