// AddDatabase: creates a pool file from the template, catalogues it in the registry and
// opens it, from a parameter gadget ("DestPath", "DestFile", "SourcePath", "SourceFile",
// ...). The result gadget's "Status" property is "OK" on success.
#pragma once

#include "store/gadget.h"
#include "store/session.h"

namespace mnemora::pools {

store::Gadget AddDatabase(store::Session& session, store::Gadget& parameters);

}  // namespace mnemora::pools
