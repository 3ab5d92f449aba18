// How the catalogue names a pool: its full file name (the upper-cased "Path" with a
// trailing backslash, then the upper-cased "DB Name") and its application key (the
// executable's name in upper case, "-", and the entry's Name as stored).
#pragma once

#include "store/gadget.h"
#include "store/routine_context.h"

#include <QString>

namespace mnemora::pools {

QString fullFileName(const store::Gadget& entry, store::RoutineContext& context);
QString applicationKey(const store::Gadget& entry);

}  // namespace mnemora::pools
