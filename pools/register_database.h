// RegisterDatabase: enters a pool file into the catalogue: its DBGadgets entry, this
// application's record for it and the index records of its three tables, all kept in
// memory and stored in the registry pool; then opens the pool in the calling instance.
// A file the catalogue holds already is found again, never catalogued twice.
#pragma once

#include "store/gadget.h"
#include "store/session.h"

namespace mnemora::pools {

// Reads "DB Path and Name", "DB Name", "DB Path", "Created by", "Show DB to User" and
// "DB GadgetsPTR Template" of `request`; writes "DBGadgetsPTR", "DBGadgetStatus" ("Found"
// or "Added") and "AppDBGadgetStatus" ("Found" or "Added") into it. A new entry copies the
// template entry, is named after the upper-cased file name and the next value of the name
// counter ("Last DBGadget Name Index" of DBGadgetDefinition), and is stored in the registry
// with MEMORIZE, as are the counter and the records. A request without a file name
// catalogues nothing ("DBGadgetStatus" "Error"). The pool current on entry is current again
// on return. Failures are trapped as "RegisterDatabase Trapped Error" entries.
void RegisterDatabase(store::Session& session, store::Gadget& request);

}  // namespace mnemora::pools
