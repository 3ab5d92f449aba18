// The engine's functions on a PostgreSQL server, in the schema "mnemora" of each database
// that holds pools: the folded key (mnemora.text_key, the same rule as text_key.h, its
// case mappings generated from this program's own upper-casing), the dialect's functions
// (jet_instr, jet_ucase, ...), the comparison operators that compare folded keys
// (OPERATOR(mnemora.=) ...), and the trigger function that removes an object's property
// and method rows with it. Installed once per database, under a lock, when missing.
#pragma once

#include "base/status.h"

#include <QStringList>

namespace mnemora::engine::postgres {

class PgConnection;

// Raised with every change to the functions: a database with an older set gets the new one
// (the statements replace what is there).
inline constexpr int kServerFunctionsVersion = 3;
// The advisory lock the installers of the functions take turns under, and how long one
// waits for another (an install takes a fraction of a second).
inline constexpr qint64 kInstallLockKey = 7243170241;
inline constexpr int kInstallWaitMillis = 30000;

// The statements that create the schema "mnemora" and everything in it.
QStringList serverFunctionStatements();
// Creates them on the connection's database unless it has them at this version or later.
Status ensureServerFunctions(PgConnection& connection);

}  // namespace mnemora::engine::postgres
