#include "pools/add_database.h"

#include "store/property_ops.h"

namespace mnemora::pools {

// Creating and registering pools arrives with the command that stores gadgets into new
// files; until then the request is refused, so that callers report it and write nothing.
store::Gadget AddDatabase(store::Session& session, store::Gadget& parameters) {
    store::Gadget result = session.records.BlankObject;
    result.Name = parameters.Name;
    (void)store::SetMemoryProperty(result, QStringLiteral("Status"),
                                   QStringLiteral("Error: adding pools is not available yet"), session.context);
    return result;
}

}  // namespace mnemora::pools
