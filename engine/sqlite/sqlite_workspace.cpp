#include "engine/sqlite/sqlite_workspace.h"

#include "engine/errors.h"
#include "engine/sqlite/sqlite_database.h"

namespace mnemora::engine::sqlite {

SqliteWorkspace::SqliteWorkspace(QString name, QString user, PathResolver resolver,
                                 std::shared_ptr<const quint64> refreshes)
    : name_(std::move(name)), user_(std::move(user)), resolver_(std::move(resolver)), refreshes_(std::move(refreshes)) {}

SqliteWorkspace::~SqliteWorkspace() { close(); }

std::vector<std::shared_ptr<Connection>> SqliteWorkspace::liveConnections() {
    std::vector<std::shared_ptr<Connection>> live;
    std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : connections_) {
        if (auto connection = weak.lock(); connection && connection->isOpen()) live.push_back(connection);
    }
    return live;
}

Result<std::shared_ptr<Database>> SqliteWorkspace::openDatabase(const QString& fileName) {
    auto hostPath = resolver_ ? resolver_(fileName) : Result<QString>(fileName);
    if (!hostPath) return hostPath.status();
    auto connection = Connection::open(*hostPath, refreshes_);
    if (!connection) return connection.status();
    // A database opened inside a transaction joins it.
    for (int level = 0; level < depth_; ++level) {
        if (auto s = (*connection)->pushTransaction(); !s) return s;
    }
    connections_.push_back(*connection);
    return std::shared_ptr<Database>(std::make_shared<SqliteDatabase>(fileName, std::move(connection.value())));
}

Status SqliteWorkspace::beginTrans() {
    for (const auto& connection : liveConnections()) {
        if (auto s = connection->pushTransaction(); !s) return s;
    }
    ++depth_;
    return Status::ok();
}

Status SqliteWorkspace::endTransaction(bool commit) {
    if (depth_ == 0) return errors::noTransaction();
    for (const auto& connection : liveConnections()) {
        if (connection->transactionDepth() < depth_) continue;
        if (auto s = connection->popTransaction(commit); !s) return s;
    }
    --depth_;
    return Status::ok();
}

Status SqliteWorkspace::commitTrans() { return endTransaction(true); }
Status SqliteWorkspace::rollback() { return endTransaction(false); }

void SqliteWorkspace::close() {
    while (depth_ > 0) {
        if (!endTransaction(false)) break;
    }
    for (const auto& connection : liveConnections()) connection->close();
    connections_.clear();
    depth_ = 0;
}

}  // namespace mnemora::engine::sqlite
