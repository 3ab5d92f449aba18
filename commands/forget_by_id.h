// FORGETBYID: deletes the object with a given identifier from the pool a clause names
// ("from " and a pool, or a pool alone; empty: the current pool). The result's Name and its
// "Delete Results" property carry the delete's status ("OK" or "NOT FOUND").
#pragma once

#include "store/gadget.h"
#include "store/session.h"

#include <cstdint>

namespace mnemora::commands {

store::Gadget ForgetByID(store::Session& session, std::int32_t id, QString& clause);

}  // namespace mnemora::commands
