// The memory commands that lower routines call upwards into: MEMORIZE stores the full
// trace and the per-application pool records, RECALL reads the development password, and
// reading by identifier reloads the stored copy of a gadget being written. The commands
// layer plugs in its implementation; tests use doubles. A failure a command does not trap
// itself comes back as the Result's error.
#pragma once

#include "base/status.h"
#include "store/gadget.h"

#include <QString>

#include <cstdint>

namespace mnemora::store {

class Memorizer {
public:
    virtual ~Memorizer() = default;
    // Stores `gadget` where `target` says ("in " and a pool); the result is the stored copy.
    // Both arguments are the caller's variables and may be changed.
    virtual Result<Gadget> Memorize(Gadget& gadget, QString& target) = 0;
};

class ByIdRecaller {
public:
    virtual ~ByIdRecaller() = default;
    // RECALLBYID: the object `id` from the pool `clause` names ("from " and a pool; empty:
    // pool 1), or RECALLBYID's own answer when it finds none. The clause is the caller's
    // variable and may be changed.
    virtual Result<Gadget> RecallByID(std::int32_t id, QString& clause) = 0;
};

class Recaller {
public:
    virtual ~Recaller() = default;
    // Looks up `request` where `source` says ("from " and a pool). A found gadget comes back
    // with its Name equal to the request. Both arguments may be changed.
    virtual Result<Gadget> Recall(QString& request, QString& source) = 0;
};

}  // namespace mnemora::store
