// The engine object over SQLite files.
#include "engine/db_engine.h"
#include "engine/errors.h"
#include "engine/sqlite/sqlite_workspace.h"
#include "engine/sqlite/system_database.h"

namespace mnemora::engine {

namespace {

// Holds the sign-in settings and the path resolver. Every workspace it creates shares one refresh
// counter. `openDatabase` reuses a default workspace until the default credentials change.
class SqliteEngine final : public DBEngine {
public:
    void setPathResolver(PathResolver resolver) override { resolver_ = std::move(resolver); }

    QString systemDB() const override { return systemDB_; }
    void setSystemDB(const QString& path) override { systemDB_ = path; }
    QString iniPath() const override { return iniPath_; }
    void setIniPath(const QString& path) override { iniPath_ = path; }
    QString defaultUser() const override { return defaultUser_; }
    void setDefaultUser(const QString& user) override { defaultUser_ = user; }
    QString defaultPassword() const override { return defaultPassword_; }
    void setDefaultPassword(const QString& password) override { defaultPassword_ = password; }

    Result<std::shared_ptr<Workspace>> createWorkspace(const QString& name, const QString& user,
                                                       const QString& password) override {
        // Every workspace is signed in first; a failed sign-in returns its status and creates no
        // workspace.
        if (auto status = signIn(user, password); !status) return status;
        return std::shared_ptr<Workspace>(std::make_shared<sqlite::SqliteWorkspace>(name, user, resolver_, refreshes_));
    }

    Result<std::shared_ptr<Database>> openDatabase(const QString& fileName) override {
        // The default workspace is remade when there is none, when its user differs from
        // `defaultUser_`, or when the default password has changed since it signed in. For
        // example, `setDefaultPassword` followed by `openDatabase` signs in again.
        if (!defaultWorkspace_ || defaultWorkspace_->userName() != defaultUser_ || signedInWith_ != defaultPassword_) {
            auto workspace = createWorkspace(QStringLiteral("#Default Workspace#"), defaultUser_, defaultPassword_);
            if (!workspace) return workspace.status();
            defaultWorkspace_ = std::move(workspace.value());
            signedInWith_ = defaultPassword_;
        }
        return defaultWorkspace_->openDatabase(fileName);
    }

    // No lock is held between calls, so freeing locks has nothing left to do. Refreshing
    // the cache makes every recordset of this engine read again instead of serving rows it
    // read ahead.
    void idle(int options) override {
        // The counter is shared by pointer with every workspace and connection, so one increment
        // is seen by all of them.
        if (options & kRefreshCache) ++*refreshes_;
    }

private:
    // Without a resolver, a path is used unchanged.
    Result<QString> resolve(const QString& path) const { return resolver_ ? resolver_(path) : Result<QString>(path); }

    Status signIn(const QString& user, const QString& password) const {
        QString system = systemDB_;
        // An explicit system database wins over the initialisation file, which is read only when
        // `systemDB_` is empty. An unresolvable path or an unreadable file leaves the system
        // database empty.
        if (system.isEmpty() && !iniPath_.isEmpty()) {
            if (auto ini = resolve(iniPath_)) system = sqlite::systemDbFromIni(*ini);
        }
        if (system.isEmpty()) {
            // Without a system database the engine knows one account: "admin", no password.
            const bool admin = user.compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0 && password.isEmpty();
            return admin ? Status::ok() : Status(errors::badAccount());
        }
        auto hostPath = resolve(system);
        // A system database path that cannot be resolved fails the sign-in with the resolver's
        // status.
        if (!hostPath) return hostPath.status();
        return sqlite::verifyAccount(*hostPath, user, password);
    }

    PathResolver resolver_;
    std::shared_ptr<quint64> refreshes_ = std::make_shared<quint64>(0);
    QString systemDB_;
    QString iniPath_;
    QString defaultUser_ = QStringLiteral("admin");
    QString defaultPassword_;
    std::shared_ptr<Workspace> defaultWorkspace_;
    QString signedInWith_;
};

}  // namespace

std::unique_ptr<DBEngine> createSqliteEngine() { return std::make_unique<SqliteEngine>(); }

}  // namespace mnemora::engine
