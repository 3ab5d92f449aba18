// DBGadgetsLoad: builds the apartment's pool tables from the registry pool (pool 0): the
// catalogue from its "DBGadget" objects, the running application's per-pool records and the
// recordset index. Pools whose files are gone leave the registry, with their records; the
// records this application lacks are created and stored, so the next load finds them.
#pragma once

#include "store/gadget.h"
#include "store/session.h"

namespace mnemora::pools {

// REQUIRES: the registry open in OpenDBs slot 0, its tables in OpenRS 0..2. `parameters`
// with "Reset Gadgets" = "True" empties the catalogue (entry 0 too) before loading. Entry 0
// is otherwise kept; an object whose Name is catalogued already is not added twice. The
// current pool is the same before and after. Failures are trapped ("Trapped DBGadgetsLoad
// Error" entries) and the load goes on with its next step.
void DBGadgetsLoad(store::Session& session, store::Gadget& parameters);

}  // namespace mnemora::pools
