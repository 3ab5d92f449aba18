// Whether a file can serve as a memories pool: a regular file the server may read, that
// the engine opens as a database holding the pool tables (Objects, Props, Methods) whose
// rows can be read. A file that fails is never catalogued, opened or switched to: its
// writes would otherwise land in whichever pool was current before.
#pragma once

#include "engine/database.h"
#include "engine/recordset.h"
#include "base/status.h"
#include "store/session.h"

#include <QString>

#include <array>
#include <memory>

namespace mnemora::pools {

using PoolTableSet = std::array<std::shared_ptr<engine::Recordset>, 3>;

// Fails unless `fileName` (a drive path) is a regular file that can be read: a folder, a
// device, a pipe or a socket is no pool. The description names the file and what it is.
Status CheckRegularFile(const host::HostContext& host, const QString& fileName);

// Fails unless `database` holds the three pool tables and their rows can be read; the
// description names what is wrong. On success `tables` (when given) holds the three tables
// opened as table-type recordsets, in the order of kPoolTableNames, on their first rows.
Status CheckPoolTables(engine::Database& database, PoolTableSet* tables = nullptr);

// Both checks on `fileName`, opened through the instance's workspace and closed again.
Status CheckPoolFile(store::Session& session, const QString& fileName);

// "<file name>: <reason>", the form every refusal of a pool file takes.
QString poolFailureText(const QString& fileName, const QString& reason);

}  // namespace mnemora::pools
