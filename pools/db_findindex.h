// DBFindindex: the catalogue index of a pool named by its file name alone ("DB Name") or by
// its full file name (folder and file name), compared after upper-casing. Entries are tried
// from index 0 up, the bare name before the full name, so the lowest index wins.
#pragma once

#include "store/session.h"

#include <QString>

#include <cstdint>

namespace mnemora::pools {

// The index in DBGadgets of the pool named `DBName`, or -1 when no entry has that name.
// Upper-cases the caller's `DBName` in place. An entry without "DB Name" compares as
// "NOT FOUND". Records trace entries of what it compared; reports no errors.
std::int16_t DBFindindex(store::Session& session, QString& DBName);

}  // namespace mnemora::pools
