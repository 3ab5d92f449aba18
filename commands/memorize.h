// MEMORIZE: stores one gadget in the pool a clause names: "IN " and a pool name, "IN " and a
// file path (a file not yet catalogued is created from "Empty.mem" and registered), either
// optionally followed by "/Type=" and a pool type; empty for pool 1; anything else, or a
// type other than Jet, writes into the current pool. The selected pool stays current.
#pragma once

#include "commands/session_commands.h"
#include "store/gadget.h"
#include "store/memory_commands.h"
#include "store/session.h"

#include <QString>

namespace mnemora::commands {

// The command as MNIO runs it. `clause` comes back without its "/Type=" suffix (cut at its
// first "/"); `gadget.ObjectID` takes the identifier of the stored object (for a file path,
// that of an object of the same Name stored there already). The result is a copy of the
// gadget as stored, with an empty Status. When nothing was stored, Status says why:
//   "Could not Create: " + clause - the named pool is not in the catalogue (the result is
//     then an otherwise empty record with that Name);
//   the request's "Status" - the pool file could not be made (the result is AddDatabase's);
//   "Error Switching to Pool: " + the switch's answer - the pool could not be made current;
//   the write's own failure text (see WriteMemGadget).
// Ends by saving a full trace.
store::Gadget Memorize(store::Session& session, store::Gadget& gadget, QString& clause);

// The pool step of MEMORIZE alone, committed on its own: the pool `clause` names is created
// and catalogued when it is missing, and made current. Empty when the pool is ready, else
// the Status a MEMORIZE into it would have answered. A batch calls it before its transaction,
// so that a batch rolled back never leaves a pool file whose catalogue record was undone.
QString PrepareMemorizePool(store::Session& session, const QString& clause);

}  // namespace mnemora::commands
