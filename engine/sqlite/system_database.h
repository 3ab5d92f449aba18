// The system database: the workgroup accounts that workspaces sign in with. Names are
// compared without regard to letter case, passwords exactly; passwords are stored as
// yescrypt hashes (libxcrypt). Files of the first format (salted SHA-256) still sign in,
// and each such hash is rewritten as yescrypt on its first successful check.
#pragma once

#include "engine/pool_format.h"
#include "base/status.h"

namespace mnemora::engine::sqlite {

// Checks `user` and `password` against the system database at a host path.
Status verifyAccount(const QString& systemDbHostPath, const QString& user, const QString& password);

// A new yescrypt hash of `password` with a fresh random salt ("$y$...").
Result<QString> hashPassword(const QString& password);

// true iff `password` matches `storedHash`: a crypt hash ("$y$..."), or a hash of the first
// format with its `salt`. `*upgrade` (when given) is set iff it matched a first-format hash.
bool checkPassword(const QString& storedHash, const QString& salt, const QString& password, bool* upgrade = nullptr);

// The system database named by an initialisation file ("[Options]" / "SystemDB="), or
// empty when the file is missing, is a folder or names none.
QString systemDbFromIni(const QString& iniHostPath);

}  // namespace mnemora::engine::sqlite
