// What a finished memory command changed, read from its result, and told to a listener:
// a MEMORIZE that stored ("stored"), a FORGETBYID or FORGET that deleted ("deleted"), a
// FORGET that forgot a whole pool ("forgotten"). Other words and failed commands change
// nothing and say nothing.
#pragma once

#include "server/change_listener.h"
#include "server/mnio.h"
#include "store/gadget.h"

#include <QString>

namespace mnemora::server {

// Where the instance's current pool is, as the engine reaches it (a host path or a database
// location); empty when no pool is current or its path does not resolve.
QString currentPoolLocation(const MnemGadget& instance);

// `word`: the upper-cased command word; `call`: its call as the routine left it.
void announceChange(const QString& word, const CommandCall& call, const store::Gadget& result,
                    ChangeListener* listener);

}  // namespace mnemora::server
