// DBSwitch: makes one catalogued pool the instance's current pool, so that MyDB and the
// three current recordsets (ObjectsRS, PropsRS, MethodsRS) refer to it. On the way it
// enables the pool for the running application the first time that application switches to
// it, and stores that per-application record in the registry pool.
#pragma once

#include "store/session.h"

#include <QString>

#include <cstdint>

namespace mnemora::pools {

// Makes pool `DBToUse` (an index into DBGadgets) current. Results:
//   "OK"                         switched, or this instance was on that pool already;
//   "Error"                      no catalogue entry `DBToUse` (negative, or above DBGadgetsCNTR);
//   "File Not Found: " + name    the pool's file cannot be read (nothing is deleted);
//   "Disabled"                   the application's record for the pool says "Enabled" = "False";
//   "DB Not Open"                the pool is not opened for this application;
//   "Database Not Open"          the database slot searched last holds no database;
//   "Switch Error  [..."         no open database of this instance has the pool's file name.
// "Error", "File Not Found: " and "Disabled" leave DBGadgetsPTR and the current pool as they
// were; after the last three DBGadgetsPTR already names `DBToUse` while the instance's
// database is still the previous one, so callers switch back to a known pool.
// Failures inside are trapped as "DBSwitch Trapped Error " entries; `DBToUse` is not changed.
QString DBSwitch(store::Session& session, std::int16_t& DBToUse);

}  // namespace mnemora::pools
