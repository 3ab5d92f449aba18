// SqliteWorkspace: a signed-in user's session. It opens databases (each its own SQLite
// connection) and carries the transaction depth to every database it opened.
#pragma once

#include "engine/db_engine.h"
#include "engine/sqlite/connection.h"

#include <vector>

namespace mnemora::engine::sqlite {

class SqliteWorkspace final : public Workspace {
public:
    // `refreshes` is the engine's count of cache refreshes, handed to every connection.
    SqliteWorkspace(QString name, QString user, PathResolver resolver, std::shared_ptr<const quint64> refreshes = {});
    ~SqliteWorkspace() override;

    QString name() const override { return name_; }
    QString userName() const override { return user_; }
    Result<std::shared_ptr<Database>> openDatabase(const QString& fileName) override;
    Status beginTrans() override;
    Status commitTrans() override;
    Status rollback() override;
    int transactionDepth() const override { return depth_; }
    void close() override;

private:
    Status endTransaction(bool commit);
    std::vector<std::shared_ptr<Connection>> liveConnections();

    QString name_;
    QString user_;
    PathResolver resolver_;
    std::shared_ptr<const quint64> refreshes_;
    std::vector<std::weak_ptr<Connection>> connections_;
    int depth_ = 0;
};

}  // namespace mnemora::engine::sqlite
