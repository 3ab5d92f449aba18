// Reading a whole gadget by its ObjectID from the current pool into the shared WorkGadget:
// the header from the Objects row, the properties from Props in PropertyID order (the order
// they were first stored). The stored Tag is not read back. ObjectsRS and PropsRS are left
// on the index and row they had.
#pragma once

#include "store/outcome.h"
#include "store/session.h"

#include <QString>

#include <cstdint>

namespace mnemora::store {

// Read, or "ERROR: Object read failed to locate the object #: " and the identifier, when
// the current pool has no such object (WorkGadget then equals BlankObject). WorkGadget is
// first reset to BlankObject, then filled as far as the rows can be read: each failure (a
// null column, an empty property list) is recorded as a "Trapped ReadGadgetByID Error"
// trace and error entry and the read goes on.
[[nodiscard]] Outcome readGadgetById(Session& session, std::int32_t id);
// The same, answered as text: "OK" or the failure.
QString ReadGadgetByID(Session& session, std::int32_t id);

}  // namespace mnemora::store
