/*
 * Opens one database per call. The file name is resolved to a host path, a Connection is opened
 * that shares the engine's refresh counter, and the connection is enrolled in this workspace's
 * transaction levels. The database keeps the name as the caller gave it.
 */
#include "engine/sqlite/sqlite_workspace.h"

#include "engine/sqlite/sqlite_database.h"

namespace mnemora::engine::sqlite {

SqliteWorkspace::SqliteWorkspace(QString name, QString user, PathResolver resolver,
                                 std::shared_ptr<const quint64> refreshes)
    : name_(std::move(name)), user_(std::move(user)), resolver_(std::move(resolver)), refreshes_(std::move(refreshes)) {}

// Closing at destruction ends every transaction level still open.
SqliteWorkspace::~SqliteWorkspace() { close(); }

Result<std::shared_ptr<Database>> SqliteWorkspace::openDatabase(const QString& fileName) {
    auto hostPath = resolver_ ? resolver_(fileName) : Result<QString>(fileName);
    if (!hostPath) return hostPath.status();
    auto connection = Connection::open(*hostPath, refreshes_);
    if (!connection) return connection.status();
    // A database opened inside a transaction joins it.
    if (auto s = levels_.join(*connection); !s) return s;
    return std::shared_ptr<Database>(std::make_shared<SqliteDatabase>(fileName, std::move(connection.value())));
}

}  // namespace mnemora::engine::sqlite
