// RECALLBYID: the whole object with a given identifier, from the pool a clause names
// ("from " and a pool name, "from " and a file path (created and registered when new), or
// empty for pool 1; anything else reads the current pool). The selected pool stays
// current. A pool that cannot be made current or created is never read in place of
// another: the result keeps its not-found Name ("ERROR: Object read failed ...") and its
// Status says why (the switch's answer, also in the property "DBSwitch Failed", or the
// creation's failure). Ends by saving a full trace.
#pragma once

#include "commands/session_commands.h"
#include "store/gadget.h"
#include "store/memory_commands.h"
#include "store/session.h"

#include <cstdint>

namespace mnemora::commands {

store::Gadget RecallByID(store::Session& session, std::int32_t id, QString& clause);

}  // namespace mnemora::commands
