// OpenJetDataBase: opens the database of one catalogue entry in the calling instance, keeps
// the instance's database slots numbered like the catalogue (slot k holds pool DBGadgets(k)),
// attaches the pool's three tables under the slot numbers kept in the recordset index, and
// makes the pool the instance's current pool.
#pragma once

#include "store/gadget.h"
#include "store/session.h"

namespace mnemora::pools {

// Opens the pool `dbGadget` describes ("DB Name", "Path", optional "DU", "DP" and
// "Force OpenDBPTR"); the entry is found in the catalogue by its Name. A pool that is open in
// the instance already is only switched to; one whose application record says
// "Open in this App?" = "False" is not opened, but its slot is reserved and the switch to it
// answers "DB Not Open". The result is an empty record, or one whose Name starts with
// "Error:" when the pool cannot be opened: the engine's message, or the entry's absence from
// the catalogue. A failed open allocates no slot and leaves the current pool as it was.
store::Gadget OpenJetDataBase(store::Session& session, store::Gadget& dbGadget);

}  // namespace mnemora::pools
