// Writing a gadget: makes the stored copy of a record in the current pool equal to the
// record, all or nothing. The Objects row and the Props rows change in one transaction that
// commits at the end, so a reader or a crash sees the old gadget or the new one, never a
// mixture. The write finishes in the pool it started in, which is current again afterwards.
#pragma once

#include "store/gadget.h"
#include "store/outcome.h"
#include "store/session.h"

#include <QString>

#include <cstdint>

namespace mnemora::store {

// `id` is the identifier to write under (callers pass the record's own ObjectID); on
// success the record's ObjectID and `id` hold the key of its Objects row. Empty Type,
// Container, Tag and GAppName of the record become "None", "None", "0" and the executable
// name in upper case. Properties are matched with stored rows by exact name (the k-th entry
// of a name, such as "IS", with the k-th stored row of that name); stored rows of names the
// record lacks are deleted; a row is written only when its value or source differs other
// than in letter case, or its type differs. Results:
//   "OK";
//   "Error: GadgetIDs Goof" - the row at `id` carries the record's name but another id;
//   "Error Locating Existing (Disk) Object" - the stored copy could not be reloaded;
//   "Error Locating Existing (Disk) Object's Property: " + name - a stored row is missing;
//   "Error Writing Gadget: " + why - the record does not fit the pool (for example
//     'property "Depends" is 312 characters; a pool holds at most 255'), a row or a column
//     could not be saved (a locked pool after the retries, a read-only or damaged file), or
//     the transaction could not be committed.
// Any result but "OK" leaves the stored gadget as it was (and the record's ObjectID as it
// came): a gadget is stored whole or not at all. Only a locked row is retried: 51 times,
// 0.1 s apart, waiting through RoutineContext::waitForLock.
[[nodiscard]] Outcome writeGadget(Session& session, std::int32_t& id, Gadget& gadget);
// The same, answered as text: "OK" or the failure.
QString WriteMemGadget(Session& session, std::int32_t& id, Gadget& gadget);

}  // namespace mnemora::store
