// FORGET: removes memories. By its two texts it empties a pool's Objects table ("ALL
// OBJECTS"; never the registry's, which holds every client's catalogue: that is refused),
// forgets a whole pool (its catalogue entries leave the registry and the brain restarts),
// lists the objects carrying a property value ("ALL ... WITH: p=v"), or deletes the one
// object a name finds. The pool current on entry is current again on return, found by its
// file (a restart numbers the catalogue afresh); when it was the pool forgotten, the
// registry is current.
#pragma once

#include "commands/recall.h"
#include "store/gadget.h"
#include "store/session.h"

#include <QString>

#include <functional>

namespace mnemora::commands {

// What FORGET needs from above the commands layer: RECALL's own environment for the lookups
// it makes, and the server's routines that a forgotten pool's restart runs. An empty
// callback is skipped.
struct ForgetEnvironment {
    RecallEnvironment& recall;
    std::function<void()> clearTrace;                               // DEBUGQXB "clear trace"
    std::function<Result<store::Gadget>(store::Gadget& G1)> initQXB;  // the start-up sequence
    std::function<Result<store::Gadget>(store::Gadget& G1)> wakeUp;   // WAKEUP for one application
};

// MNP1 and MNP2 are trimmed in place. Engine failures are recorded as "Forget Trapped: "
// trace and error entries and the command goes on; nothing escapes.
store::Gadget Forget(store::Session& session, ForgetEnvironment& environment, QString& MNP1, QString& MNP2);

}  // namespace mnemora::commands
