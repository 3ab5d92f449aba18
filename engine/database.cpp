/*
 * Base behaviour for a database that cannot relax commits or see other connections' locks: only
 * Full durability is accepted or reported, and no foreign write lock.
 */
#include "engine/database.h"

#include "engine/errors.h"

namespace mnemora::engine {

Status Database::setDurability(Durability durability) {
    if (durability == Durability::Full) return Status::ok();
    return errors::invalidOperation(QStringLiteral("Relaxed durability on this database"));
}

Result<Durability> Database::durability() { return Durability::Full; }

Result<bool> Database::writeLockHeldElsewhere() { return false; }

}  // namespace mnemora::engine
