// PgWorkspace: a signed-in user's session with pools on PostgreSQL. It opens pool schemas
// (each its own connection) and carries the transaction depth to every one it opened.
#pragma once

#include "engine/pool_format.h"
#include "engine/postgres/pg_connection.h"
#include "engine/transaction_levels.h"
#include "engine/workspace.h"

namespace mnemora::engine::postgres {

class PgWorkspace {
public:
    // `refreshes` is the engine's count of cache refreshes, handed to every connection.
    explicit PgWorkspace(std::shared_ptr<const quint64> refreshes = {}) : refreshes_(std::move(refreshes)) {}
    ~PgWorkspace();

    // `fileName` is the name the database keeps; `location` its database location.
    Result<std::shared_ptr<Database>> openDatabase(const QString& fileName, const QString& location);
    Status beginTrans() { return levels_.begin(); }
    Status commitTrans() { return levels_.end(true); }
    Status rollback() { return levels_.end(false); }
    int transactionDepth() const { return levels_.depth(); }
    void close() { levels_.closeAll(); }

private:
    TransactionLevels<PgConnection> levels_;
    std::shared_ptr<const quint64> refreshes_;
};

// Pools as schemas: create one with the pool tables, indexes and trigger (fails when it
// exists), drop one, tell whether one exists, and list the pool schemas of a database.
// A pool schema's comment is "MnemoraGadget pool", a line feed and its label. `connection`
// is one to the database itself (PgConnection::connect).
Status createPoolSchema(PgConnection& connection, const QString& schema, const QString& label = {});
Status dropPoolSchema(PgConnection& connection, const QString& schema);
Result<bool> poolSchemaExists(PgConnection& connection, const QString& schema);
Result<QList<PoolSchema>> listPoolSchemas(PgConnection& connection);

}  // namespace mnemora::engine::postgres
