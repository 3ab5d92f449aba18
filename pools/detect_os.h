// DetectOS: names the operating system for the start-up's status record. Only the two
// platform families the server knew get a name and a version; any other platform code,
// including this one's, is "Unidentified" and leaves the record untouched.
#pragma once

#include "host/host_context.h"
#include "store/gadget.h"
#include "store/routine_context.h"

#include <QString>

namespace mnemora::pools {

// Platform code 1 gives "Windows 95, ver. V(B)", 2 gives "Windows NT, ver. V(B)" (V the
// major.minor version, B the build), and fills `osRecord` (Name "Operating System
// Definition", Type "System") with "Name", "Version" and "Build"; anything else gives
// "Unidentified".
QString DetectOS(const host::HostContext& host, store::Gadget& osRecord, store::RoutineContext& context);

}  // namespace mnemora::pools
