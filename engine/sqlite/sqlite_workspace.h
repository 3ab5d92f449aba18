// SqliteWorkspace: a signed-in user's session. It opens databases (each its own SQLite
// connection) and carries the transaction depth to every database it opened.
#pragma once

#include "engine/db_engine.h"
#include "engine/sqlite/connection.h"
#include "engine/transaction_levels.h"

namespace mnemora::engine::sqlite {

class SqliteWorkspace final : public Workspace {
public:
    // `refreshes` is the engine's count of cache refreshes, handed to every connection.
    SqliteWorkspace(QString name, QString user, PathResolver resolver, std::shared_ptr<const quint64> refreshes = {});
    ~SqliteWorkspace() override;

    QString name() const override { return name_; }
    QString userName() const override { return user_; }
    Result<std::shared_ptr<Database>> openDatabase(const QString& fileName) override;
    Status beginTrans() override { return levels_.begin(); }
    Status commitTrans() override { return levels_.end(true); }
    Status rollback() override { return levels_.end(false); }
    int transactionDepth() const override { return levels_.depth(); }
    void close() override { levels_.closeAll(); }

private:
    QString name_;
    QString user_;
    PathResolver resolver_;
    std::shared_ptr<const quint64> refreshes_;
    TransactionLevels<Connection> levels_;
};

}  // namespace mnemora::engine::sqlite
