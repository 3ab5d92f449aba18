// Reading a whole gadget by its name from the current pool, narrowed by the container and
// type that a pattern record carries as its "Container" and "Type" properties. The found
// object is read by identifier and copied over the pattern. ObjectsRS is left on the index
// and row it had.
#pragma once

#include "store/gadget.h"
#include "store/outcome.h"
#include "store/session.h"

#include <QString>

namespace mnemora::store {

// The seek on the "Name" index ignores letter case; the container and type criteria, and the
// test whether the next row still carries `name`, are exact. An empty criterion property
// counts as absent. Outcomes, as text:
//   "OK" - `pattern` is now the whole found gadget;
//   "ERROR: Object read failed to locate the object named:" + name - no row of that name
//     (the pattern's Name is cleared);
//   "ERROR: Read failed to locate object: " + name + (" of Type: " + type |
//     " in container: " + container | " Cont: " + container + " Type:" + type) - rows of
//     that name, none matching the criteria;
//   or the error text of reading by identifier.
// Failures inside are skipped silently, step by step.
[[nodiscard]] Outcome readGadgetByName(Session& session, const QString& name, Gadget& pattern);
// The same, answered as text: "OK" or the failure.
QString ReadGadgetByName(Session& session, const QString& name, Gadget& pattern);

}  // namespace mnemora::store
