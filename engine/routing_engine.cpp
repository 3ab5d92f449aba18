// The engine the server uses: a workspace opens host files with the SQLite engine and
// database locations with the PostgreSQL one, and carries its transactions to both.
#include "engine/database_location.h"
#include "engine/db_engine.h"
#include "engine/errors.h"
#include "engine/pool_format.h"
#include "engine/postgres/pg_workspace.h"

#include <QFile>
#include <QHash>

#include <chrono>
#include <mutex>

namespace mnemora::engine {

namespace {

// Pairs a workspace of the SQLite engine with a PgWorkspace. Which of the two opens a database is
// chosen per name by the resolved location. The transaction depth is counted on the file side
// alone, and every transaction call is carried to both sides.
class RoutingWorkspace final : public Workspace {
public:
    // The counter is shared with the RoutingEngine that made this workspace, so that engine's idle
    // calls reach this PgWorkspace.
    RoutingWorkspace(std::shared_ptr<Workspace> files, PathResolver resolver, std::shared_ptr<const quint64> refreshes)
        : files_(std::move(files)), databases_(std::move(refreshes)), resolver_(std::move(resolver)) {}
    // Only the PostgreSQL side is closed here; the file workspace is held through a shared_ptr.
    ~RoutingWorkspace() override { databases_.close(); }

    QString name() const override { return files_->name(); }
    QString userName() const override { return files_->userName(); }

    // Without a resolver, the name is its own location. A database URI goes to PostgreSQL with
    // both the name and the location. Any other location sends the original name, not the resolved
    // one, to the file workspace, whose engine RoutingEngine::setPathResolver gives the same
    // resolver.
    Result<std::shared_ptr<Database>> openDatabase(const QString& fileName) override {
        auto location = resolver_ ? resolver_(fileName) : Result<QString>(fileName);
        if (!location) return location.status();
        if (isDatabaseUri(*location)) return databases_.openDatabase(fileName, *location);
        return files_->openDatabase(fileName);
    }

    // The file side begins first. If PostgreSQL then refuses, the file level just begun is rolled
    // back, so both sides keep the same depth.
    Status beginTrans() override {
        if (auto s = files_->beginTrans(); !s) return s;
        if (auto s = databases_.beginTrans(); !s) {
            (void)files_->rollback();
            return s;
        }
        return Status::ok();
    }
    // PostgreSQL commits first, and the files commit only after it succeeded. When it fails, the
    // error is returned and the file transaction stays open.
    Status commitTrans() override {
        if (files_->transactionDepth() == 0) return errors::noTransaction();
        if (auto s = databases_.commitTrans(); !s) return s;
        return files_->commitTrans();
    }
    // Both sides roll back even when the first fails. The PostgreSQL error is returned in
    // preference; when PostgreSQL succeeded, the files' status is returned.
    Status rollback() override {
        if (files_->transactionDepth() == 0) return errors::noTransaction();
        const Status databases = databases_.rollback();
        const Status files = files_->rollback();
        return databases ? files : databases;
    }
    int transactionDepth() const override { return files_->transactionDepth(); }
    void close() override {
        databases_.close();
        files_->close();
    }

private:
    std::shared_ptr<Workspace> files_;
    postgres::PgWorkspace databases_;
    PathResolver resolver_;
};

// Forwards the settings to a SQLite engine and wraps each workspace it makes in a
// RoutingWorkspace, which gets this engine's resolver and refresh counter.
class RoutingEngine final : public DBEngine {
public:
    // A copy is kept for workspaces made later. Workspaces made earlier keep the resolver they
    // were given.
    void setPathResolver(PathResolver resolver) override {
        resolver_ = resolver;
        files_->setPathResolver(std::move(resolver));
    }
    QString systemDB() const override { return files_->systemDB(); }
    void setSystemDB(const QString& path) override { files_->setSystemDB(path); }
    QString iniPath() const override { return files_->iniPath(); }
    void setIniPath(const QString& path) override { files_->setIniPath(path); }
    QString defaultUser() const override { return files_->defaultUser(); }
    void setDefaultUser(const QString& user) override { files_->setDefaultUser(user); }
    QString defaultPassword() const override { return files_->defaultPassword(); }
    void setDefaultPassword(const QString& password) override { files_->setDefaultPassword(password); }

    // When the file workspace cannot be made, its error is returned and nothing is wrapped.
    Result<std::shared_ptr<Workspace>> createWorkspace(const QString& name, const QString& user,
                                                       const QString& password) override {
        auto files = files_->createWorkspace(name, user, password);
        if (!files) return files.status();
        return std::shared_ptr<Workspace>(
            std::make_shared<RoutingWorkspace>(std::move(files.value()), resolver_, refreshes_));
    }

    // The default workspace is made again when there is none or the default user or password has
    // changed since it was made. For example, after setDefaultPassword("x") the next open signs in
    // anew with "x".
    Result<std::shared_ptr<Database>> openDatabase(const QString& fileName) override {
        if (!defaultWorkspace_ || defaultWorkspace_->userName() != defaultUser() || signedInWith_ != defaultPassword()) {
            auto workspace = createWorkspace(QStringLiteral("#Default Workspace#"), defaultUser(), defaultPassword());
            if (!workspace) return workspace.status();
            defaultWorkspace_ = std::move(workspace.value());
            signedInWith_ = defaultPassword();
        }
        return defaultWorkspace_->openDatabase(fileName);
    }

    // The PostgreSQL side holds no lock between calls; its rows read ahead are refreshed
    // as the files' are.
    void idle(int options) override {
        files_->idle(options);
        // Every RoutingWorkspace made by createWorkspace shares this counter, so one increment
        // reaches each PgWorkspace.
        if (options & kRefreshCache) ++*refreshes_;
    }

private:
    std::unique_ptr<DBEngine> files_ = createSqliteEngine();
    std::shared_ptr<quint64> refreshes_ = std::make_shared<quint64>(0);
    PathResolver resolver_;
    std::shared_ptr<Workspace> defaultWorkspace_;
    // The password the default workspace was made with, kept because the workspace reports only
    // its user name.
    QString signedInWith_;
};

}  // namespace

std::unique_ptr<DBEngine> createEngine() { return std::make_unique<RoutingEngine>(); }

// A URI location goes to a temporary DatabasePools, so its connection and remembered presence last
// only for this call.
Status createPool(const QString& location, const QString& label) {
    if (!isDatabaseUri(location)) return createPoolFile(location);
    return DatabasePools().create(location, label);
}

// A file pool is a file: a missing one gives fileNotFound, and one that cannot be removed gives
// PermissionDenied.
Status dropPool(const QString& location) {
    if (!isDatabaseUri(location)) {
        if (!QFile::exists(location)) return errors::fileNotFound(location);
        if (!QFile::remove(location)) return classic::error(classic::Fault::PermissionDenied, {}, location);
        return Status::ok();
    }
    return DatabasePools().drop(location);
}

Result<bool> poolExists(const QString& databaseLocation) { return DatabasePools().exists(databaseLocation); }

Result<QList<PoolSchema>> listPools(const QString& uri) { return DatabasePools().list(uri); }

// ---- DatabasePools ----------------------------------------------------------------------

struct DatabasePools::State {
    // Guards all the fields below. It is also held for the whole of each `with` call, so calls
    // through one DatabasePools run one at a time, connecting included.
    std::mutex mutex;
    QHash<QString, std::shared_ptr<postgres::PgConnection>> connections;  // by URI
    QHash<QString, std::chrono::steady_clock::time_point> presentUntil;  // by location
    quint64 drops = 0;  // a presence seen before a drop began is not remembered

    // Read before a server call, then handed to rememberPresent to detect a drop that ran
    // meanwhile.
    quint64 dropsSoFar() {
        std::lock_guard lock(mutex);
        return drops;
    }

    // True only while the remembered expiry lies in the future; a pool seen absent is never
    // remembered.
    bool knownPresent(const QString& location) {
        std::lock_guard lock(mutex);
        auto found = presentUntil.constFind(location);
        return found != presentUntil.constEnd() && std::chrono::steady_clock::now() < *found;
    }
    // A pool found (or made) present, unless a drop began since `dropsBefore` was read.
    void rememberPresent(const QString& location, quint64 dropsBefore) {
        std::lock_guard lock(mutex);
        // Example: exists reads drops as 2 and asks the server, a drop runs and makes drops 3, and
        // then rememberPresent(location, 2) stores nothing. A presence seen before the drop is not
        // kept.
        if (dropsBefore != drops) return;
        // The table is pruned as it fills: a process touches a bounded set of pools.
        if (presentUntil.size() >= 4096) presentUntil.clear();
        presentUntil.insert(location, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPoolPresenceMillis));
    }
    void forgetPresence(const QString& location) {
        std::lock_guard lock(mutex);
        ++drops;
        presentUntil.remove(location);
    }

    // Runs `call` on the database's connection; once more on a fresh one when the kept
    // connection turns out broken.
    template <typename T, typename Call>
    Result<T> with(const QString& uri, Call call) {
        std::lock_guard lock(mutex);
        for (int attempt = 0;; ++attempt) {
            // operator[] inserts a null entry for a URI not seen before, so the check below
            // connects.
            std::shared_ptr<postgres::PgConnection>& kept = connections[uri];
            if (!kept || !kept->healthy()) {
                auto fresh = postgres::PgConnection::connect(uri);
                if (!fresh) {
                    // The null or broken entry is removed, so a later call connects again.
                    connections.remove(uri);
                    return fresh.status();
                }
                kept = std::move(fresh.value());
            }
            Result<T> result = call(*kept);
            // Returns on success, on a failure with a healthy connection (an error of the
            // statement itself), or after the second attempt. Only a failure that leaves the
            // connection broken loops, and the loop replaces the connection.
            if (result || kept->healthy() || attempt > 0) return result;
        }
    }
    // `with` for a call that only succeeds or fails.
    template <typename Call>
    Status withStatus(const QString& uri, Call call) {
        // The bool is only a carrier, so that `with` can return an error or success.
        return with<bool>(uri, [&](postgres::PgConnection& c) -> Result<bool> {
                   if (Status s = call(c); !s) return s;
                   return true;
               })
            .status();
    }
};

DatabasePools::DatabasePools() : state_(std::make_unique<State>()) {}
DatabasePools::~DatabasePools() = default;

// A location that does not parse fails before any connection. A remembered presence answers
// without the server. Only a true answer is remembered, so an absent pool is asked for every time.
Result<bool> DatabasePools::exists(const QString& databaseLocation) {
    auto parsed = parseDatabaseLocation(databaseLocation);
    if (!parsed) return parsed.status();
    if (state_->knownPresent(databaseLocation)) return true;
    const quint64 dropsBefore = state_->dropsSoFar();
    auto present = state_->with<bool>(parsed->uri, [&](postgres::PgConnection& c) {
        return postgres::poolSchemaExists(c, parsed->schema);
    });
    if (present && *present) state_->rememberPresent(databaseLocation, dropsBefore);
    return present;
}

// A successful create is remembered as present, unless a drop began after dropsBefore was read.
Status DatabasePools::create(const QString& databaseLocation, const QString& label) {
    auto parsed = parseDatabaseLocation(databaseLocation);
    if (!parsed) return parsed.status();
    const quint64 dropsBefore = state_->dropsSoFar();
    Status created = state_->withStatus(
        parsed->uri, [&](postgres::PgConnection& c) { return postgres::createPoolSchema(c, parsed->schema, label); });
    if (created) state_->rememberPresent(databaseLocation, dropsBefore);
    return created;
}

Status DatabasePools::drop(const QString& databaseLocation) {
    auto parsed = parseDatabaseLocation(databaseLocation);
    if (!parsed) return parsed.status();
    Status dropped = state_->withStatus(
        parsed->uri, [&](postgres::PgConnection& c) { return postgres::dropPoolSchema(c, parsed->schema); });
    // Also when the drop failed: what is there is asked again. A presence seen before
    // now is not remembered (drops counts this one).
    state_->forgetPresence(databaseLocation);
    return dropped;
}

Result<QList<PoolSchema>> DatabasePools::list(const QString& uri) {
    // The list is read from the server every time; nothing is remembered.
    return state_->with<QList<PoolSchema>>(uri, [](postgres::PgConnection& c) { return postgres::listPoolSchemas(c); });
}

}  // namespace mnemora::engine
