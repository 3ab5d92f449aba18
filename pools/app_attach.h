// AppAttach: registers the calling application in the registry pool, or recognises it when
// it came before, and keeps it in the apartment's table of attached applications (one entry
// per application name). A returning application keeps its first registration date.
#pragma once

#include "store/gadget.h"
#include "store/session.h"

namespace mnemora::pools {

// `application`: the caller's record; its "AppName" (its Name when missing) names the
// application. It receives the stored ObjectID and the registration date and time. The
// result is the table entry, with "Status " = "Recognized @ " and the date and time.
// Needs the session's recaller and memorizer; failures are trapped ("AppAttach Trapped
// Error" entries) and the attach goes on. The current pool is the same before and after.
store::Gadget AppAttach(store::Session& session, store::Gadget& application);

}  // namespace mnemora::pools
