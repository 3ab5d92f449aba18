// DBSwitch: makes one catalogued pool the instance's current pool, so that MyDB and the
// three current recordsets (ObjectsRS, PropsRS, MethodsRS) refer to it. On the way it
// enables the pool for the running application the first time that application switches to
// it, and stores that per-application record in the registry pool.
#pragma once

#include "store/session.h"

#include <QString>

#include <cstdint>

namespace mnemora::pools {

// What a switch came to; text() is how it reads to a client, the one place those texts are
// made. `detail` completes the texts that name a file or a reason.
struct SwitchOutcome {
    enum Kind { Switched, NotCatalogued, FileNotFound, Disabled, NotOpenHere, DatabaseNotOpen, NoOpenDatabase, PoolNotUsable };
    Kind kind = Switched;
    QString detail;

    bool ok() const { return kind == Switched; }
    QString text() const;
};

// Makes pool `index` (an index into DBGadgets) current; see DBSwitch for the outcomes.
[[nodiscard]] SwitchOutcome SwitchPool(store::Session& session, std::int16_t index);

// Makes pool `DBToUse` (an index into DBGadgets) current, answering SwitchPool's outcome as
// text. Results:
//   "OK"                         switched, or this instance was on that pool already;
//   "Error"                      no catalogue entry `DBToUse` (negative, or above DBGadgetsCNTR);
//   "File Not Found: " + name    the pool's file cannot be read (nothing is deleted); for an
//                                entry that is no regular file, ": " and what it is follow;
//   "Disabled"                   the application's record for the pool says "Enabled" = "False";
//   "DB Not Open"                the pool is not opened for this application;
//   "Database Not Open"          the database slot searched last holds no database;
//   "Switch Error  [..."         no open database of this instance has the pool's file name
//                                (the text ends with why the pool could not be opened here);
//   "Pool Not Usable: " + name   the pool's file was refused when this instance opened it
//                                (the text says why), or its database is open here but its
//                                tables are not.
// No failure changes the instance's database or tables: a pool that cannot be used is never
// served through another pool's. "Error", "File Not Found: ", "Disabled" and
// "Pool Not Usable: " leave DBGadgetsPTR as it was; after "DB Not Open", "Database Not Open"
// and "Switch Error" DBGadgetsPTR already names `DBToUse`, so callers switch back to a known
// pool.
// Failures inside are trapped as "DBSwitch Trapped Error " entries; `DBToUse` is not changed.
QString DBSwitch(store::Session& session, std::int16_t& DBToUse);

// Why DBSwitch(index) would fail in this instance now, without switching or storing
// anything: "" when it would make the pool current, else a text naming the pool and the
// reason. Lets a search over all pools know in advance which pool it ends on.
QString PoolUnusableReason(store::Session& session, std::int16_t index);

}  // namespace mnemora::pools
