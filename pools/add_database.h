// AddDatabase: makes a new pool by copying a blank pool file ("SourcePath", "SourceFile") to
// "DestPath" and "DestFile", then catalogues and opens it through RegisterDatabase. A
// destination that exists already is registered as it is and never overwritten; a failed
// copy leaves no file behind and catalogues nothing.
#pragma once

#include "store/gadget.h"
#include "store/session.h"

namespace mnemora::pools {

// Works on `parameters` (the request, by reference) and returns a copy of it. Its property
// "Status" is "OK" when the pool is catalogued and can be switched to; otherwise "Error",
// or the destination followed by ": Already On Disk" when an existing file was registered
// instead of created. Every outcome but "OK" leaves a text in the property "Error":
// "No Blank File!..." (no template), "Dest File Exists..." (registered as it was),
// "Not a Memories Pool: " and the file and why (an existing destination that is no regular
// file, no database or lacks the pool tables: nothing is catalogued),
// "Error: " and the copy's failure, "Database Creation failed.  VB Error: ..." (no file
// after the copy), "Error Switching to Database" (not found in the catalogue afterwards).
// With "Stop on error" = "Yes" an existing destination or a vanished copy is also shown in a
// message box. The registration properties ("DB Path", "DB Name", "DB Path and Name",
// "Show DB to User", "DB GadgetsPTR Template") and those RegisterDatabase writes come back in
// the request. The pool current on entry is current again on return.
store::Gadget AddDatabase(store::Session& session, store::Gadget& parameters);

}  // namespace mnemora::pools
