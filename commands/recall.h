// RECALL: the query command. MNP1 says what is wanted (an object name, a keyword form, a
// client "SELECT ", any of them with a " WITH: " criteria list), MNP2 where to look (one
// pool, "FROM MNG MEMORIES" for the registry, or every pool when empty). The result's Name
// is the status line and its properties carry what was found. The pool current on entry is
// current again on return; MNP1 comes back trimmed and MNP2 may be replaced (see Recall).
#pragma once

#include "store/gadget.h"
#include "store/memory_commands.h"
#include "store/session.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace mnemora::commands {

// What RECALL needs from above the commands layer: instance and apartment state, the
// client's event and the message loop.
struct RecallEnvironment {
    std::int32_t& recallScope;  // the instance's RecallScope: non-zero keeps pool 0 out of an all-pools search
    bool developmentMode;       // the instance's DevelopmentMode
    bool& userCancelFlag;       // the apartment's UserCancelFlag (the progress window's Cancel)
    // The client's RecallStatus event. Left empty when no sink is advised: nothing is then
    // built or called for it.
    std::function<void(std::int32_t done, std::int32_t toDo, bool& cancel)> recallStatus;
    // One turn of the message loop; may be empty.
    std::function<void()> yield;
};

// Runs the request. MNP1 is trimmed of blanks in place; MNP2 equal to "FROM MNG MEMORIES"
// (any case) is replaced in place by the registry file name and clears RecallScope for good.
// Failures are trapped ("Recall Trapped Error" trace and error entries) and never escape.
store::Gadget Recall(store::Session& session, RecallEnvironment& environment, QString& MNP1, QString& MNP2);

}  // namespace mnemora::commands
