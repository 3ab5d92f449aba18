// Deleting one object of the current pool by its ObjectID. The pool format removes the
// object's Props and Methods rows with its Objects row, so no orphaned property is left for
// a later query to find. ObjectsRS is left on the "PrimaryKey" index.
#pragma once

#include "store/session.h"

#include <QString>

#include <cstdint>

namespace mnemora::store {

// "OK" when the row was deleted, "NOT FOUND" when no object has that identifier, or
// "Error Deleting Object: " and the engine's description when the row could not be deleted
// (for example while another process holds the pool's write lock). A failure is also
// recorded as a "DeleteGadget Trapped Error" trace and error entry and shown in a message
// box.
QString DeleteGadget(Session& session, std::int32_t id);

// The same delete, its outcome typed, for routines that act on it rather than pass it on.
struct DeleteOutcome {
    enum Kind { Deleted, NotFound, Failed };
    Kind kind = Failed;
    Error failure;  // when Failed: why
    // The text DeleteGadget answers with.
    QString text() const;
};
DeleteOutcome deleteGadget(Session& session, std::int32_t id);

}  // namespace mnemora::store
