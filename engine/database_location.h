// Where a database is: a host file (SQLite) or a schema of a PostgreSQL database. The path
// resolver a DBEngine owner installs returns either a host path, or a database location
// written "<connection URI>#<schema>" (the URI starts with postgresql:// or postgres://;
// the schema after the last "#" is 1 to 63 characters of a-z, 0-9 and "_", not starting
// with a digit and not "mnemora", which holds the engine's own functions).
#pragma once

#include "base/status.h"

#include <QString>

#include <optional>

namespace mnemora::engine {

struct DatabaseLocation {
    QString uri;
    QString schema;
};

// True when `location` names a PostgreSQL database (it may still be malformed).
bool isDatabaseUri(const QString& location);
// The URI and schema of a location; fails with a clear error for a malformed one.
Result<DatabaseLocation> parseDatabaseLocation(const QString& location);
QString databaseLocation(const DatabaseLocation& location);
bool isValidSchemaName(const QString& schema);

}  // namespace mnemora::engine
