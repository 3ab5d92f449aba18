// DBEngine: the engine object of one apartment. It carries the engine settings (system
// database, initialisation path, default user and password), creates workspaces after
// checking the account against the system database, and offers idle processing.
// Every path it receives is in the server's (Windows) syntax and goes through the path
// resolver the owner installs; the engine itself knows no drive map. The resolver decides
// where a database is: a host file path (SQLite), or a database location (see
// database_location.h: a PostgreSQL URI and a schema), so one engine per apartment serves
// both. The system database is always a host file.
#pragma once

#include "base/status.h"
#include "engine/workspace.h"

#include <functional>
#include <memory>

namespace mnemora::engine {

// Turns a server path into a host path or a database location, or fails (for example an
// unmapped drive).
using PathResolver = std::function<Result<QString>(const QString& serverPath)>;

enum IdleOption { kFreeLocks = 1, kRefreshCache = 8 };  // dbFreeLocks, dbRefreshCache

class DBEngine {
public:
    virtual ~DBEngine() = default;

    virtual void setPathResolver(PathResolver resolver) = 0;

    virtual QString systemDB() const = 0;
    virtual void setSystemDB(const QString& path) = 0;
    virtual QString iniPath() const = 0;
    // An initialisation file with "[Options]" / "SystemDB=" names the system database
    // when none was set explicitly. A folder or a missing file is accepted and ignored.
    virtual void setIniPath(const QString& path) = 0;
    virtual QString defaultUser() const = 0;
    virtual void setDefaultUser(const QString& user) = 0;
    virtual QString defaultPassword() const = 0;
    virtual void setDefaultPassword(const QString& password) = 0;

    // Fails with "Not a valid account name or password." when the account does not match
    // the system database (without a system database only "admin" with no password exists).
    virtual Result<std::shared_ptr<Workspace>> createWorkspace(const QString& name, const QString& user,
                                                               const QString& password) = 0;
    // Opens a database in the default workspace (default user and password).
    virtual Result<std::shared_ptr<Database>> openDatabase(const QString& fileName) = 0;

    virtual void idle(int options) = 0;
};

// The engine over SQLite files: pools, the registry and the system database.
std::unique_ptr<DBEngine> createSqliteEngine();
// The engine the server uses: SQLite for host files, PostgreSQL for database locations.
// Accounts, settings and Idle are the SQLite engine's; a workspace's transactions span
// the databases of both kinds it opened.
std::unique_ptr<DBEngine> createEngine();

}  // namespace mnemora::engine
