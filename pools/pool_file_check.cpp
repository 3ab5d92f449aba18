/*
 * Decides in stages whether a file can be a pool. CheckRegularFile looks at the file through the
 * host or asks the database server, CheckPoolTables opens each pool table and reads its first row,
 * and CheckPoolFile runs both on a database it opens and closes itself. Failures keep the
 * underlying error number and detail; poolFailureText prefixes the file name, except on the table
 * check's own errors, which its callers prefix.
 */
#include "pools/pool_file_check.h"

#include "engine/errors.h"
#include "engine/pool_format.h"
#include "host/errors.h"
#include "host/host_context.h"
#include "pools/table_slots.h"

#include <QFileInfo>

namespace mnemora::pools {

Status CheckRegularFile(const host::HostContext& host, const QString& fileName) {
    // Once FileExists says no, every later branch returns a failure and only chooses its number
    // and wording; a regular file it still rejects ends as "cannot be read".
    if (host::FileExists(host, fileName)) return Status::ok();
    // A name the host maps to a server database is asked about there: a failed query passes on the
    // server's error, and any answer it gives ends as file not found.
    if (auto database = host.databasePath(fileName)) {
        // The server's own words when it cannot be asked (unreachable, wrong password).
        Result<bool> exists = host.databasePools().exists(database->location);
        if (!exists) {
            return Error{exists.error().number, poolFailureText(fileName, exists.error().description), exists.error().detail};
        }
        return Error{host::errors::kFileNotFound, poolFailureText(fileName, classic::text(classic::Fault::FileNotFound))};
    }
    Result<QString> path = host.resolve(fileName);
    if (!path) {
        const Error& error = path.error();
        return Error{error.number, poolFailureText(fileName, error.description), error.detail};
    }
    const QFileInfo info(path.value());
    if (!info.exists()) {
        return Error{host::errors::kFileNotFound, poolFailureText(fileName, classic::text(classic::Fault::FileNotFound))};
    }
    const auto refuse = [&](const QString& what) {
        return Status(Error{host::errors::kPathFileAccess, poolFailureText(fileName, what)});
    };
    // These refusals carry kPathFileAccess rather than kFileNotFound, so OpenJetDataBase stops
    // before the engine opens the file.
    if (info.isDir()) return refuse(QStringLiteral("is a folder, not a memories pool file"));
    if (!info.isFile()) return refuse(QStringLiteral("is not a regular file (a device, a pipe or a socket)"));
    return refuse(QStringLiteral("cannot be read"));
}

Status CheckPoolTables(engine::Database& database, PoolTableSet* tables) {
    PoolTableSet opened;
    for (std::size_t i = 0; i < kPoolTableNames.size(); ++i) {
        const QString& table = kPoolTableNames[i];
        Result<std::shared_ptr<engine::Recordset>> recordset = database.openRecordset(table, engine::RecordsetType::Table);
        if (!recordset) {
            return Error{recordset.error().number,
                         QStringLiteral("not a memories pool (") + recordset.error().description + QLatin1Char(')'),
                         recordset.error().detail};
        }
        // Reading the first row reaches the table's pages: a cut-off or damaged file fails here.
        const Status moved = recordset.value()->moveFirst();
        // An empty table answers kNoCurrentRecord, which counts as readable; any other failure
        // names the table.
        if (!moved && moved.number() != engine::errors::kNoCurrentRecord) {
            return Error{moved.number(), QStringLiteral("table ") + table + QStringLiteral(" cannot be read (") +
                                             moved.description() + QLatin1Char(')'),
                         moved.error().detail};
        }
        // On the first failure the caller's set is left untouched, since `tables` is assigned only
        // after all three tables passed.
        opened[i] = recordset.value();
    }
    if (tables) *tables = std::move(opened);
    return Status::ok();
}

Status CheckPoolFile(store::Session& session, const QString& fileName) {
    if (Status regular = CheckRegularFile(session.host, fileName); !regular) return regular;
    if (!session.pools.Workspace) return engine::errors::objectNotSet();
    Result<std::shared_ptr<engine::Database>> opened = session.pools.Workspace->openDatabase(fileName);
    if (!opened) {
        const Error& error = opened.error();
        return Error{error.number, poolFailureText(fileName, error.description), error.detail};
    }
    Status checked = CheckPoolTables(*opened.value());
    (void)opened.value()->close();
    if (!checked) return Error{checked.number(), poolFailureText(fileName, checked.description()), checked.error().detail};
    return Status::ok();
}

QString poolFailureText(const QString& fileName, const QString& reason) { return fileName + QStringLiteral(": ") + reason; }

}  // namespace mnemora::pools
