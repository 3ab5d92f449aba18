// The system database: the workgroup accounts that workspaces sign in with. Names are
// compared without regard to letter case, passwords exactly; passwords are stored as
// salted hashes.
#pragma once

#include "engine/pool_format.h"
#include "engine/status.h"

namespace mnemora::engine::sqlite {

// Checks `user` and `password` against the system database at a host path.
Status verifyAccount(const QString& systemDbHostPath, const QString& user, const QString& password);

// The system database named by an initialisation file ("[Options]" / "SystemDB="), or
// empty when the file is missing, is a folder or names none.
QString systemDbFromIni(const QString& iniHostPath);

}  // namespace mnemora::engine::sqlite
