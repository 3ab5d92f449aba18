// ParsePathFile: splits the "PathFile" property of a record into its drive, folder, file
// name, name without extension and extension, written back into the same record as the
// properties "Drive Only", "Path Only", "File Only", "File Name Without Extension" and
// "Extension Only", in that order (each replaces a property of that name or is added).
#pragma once

#include "store/gadget.h"
#include "store/session.h"

namespace mnemora::pools {

// "File Only": what follows the last backslash; "Path Only": what precedes it, backslash
// included; "Drive Only": the first two characters when the second is ":", otherwise
// "None Provided"; the extension starts at the first "." of the file name.
// A value without any backslash names a file and no folder: "File Only" is the whole value
// and "Path Only" is empty (a lone "\" would name the current drive's root instead).
void ParsePathFile(store::Session& session, store::Gadget& target);

}  // namespace mnemora::pools
