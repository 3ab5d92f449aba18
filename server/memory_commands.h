// The memory commands that the diagnostic routines call upwards into: MEMORIZE stores the
// full trace, RECALL reads the development password. The commands layer plugs in its
// implementation; until then (and in tests) a double stands in. A failure a command does
// not trap itself comes back as the Result's error.
#pragma once

#include "engine/status.h"
#include "store/gadget.h"

#include <QString>

namespace mnemora::server {

class Memorizer {
public:
    virtual ~Memorizer() = default;
    // Stores `gadget` where `target` says ("in " and a pool); the result is the stored copy.
    // Both arguments are the caller's variables and may be changed.
    virtual Result<store::Gadget> Memorize(store::Gadget& gadget, QString& target) = 0;
};

class Recaller {
public:
    virtual ~Recaller() = default;
    // Looks up `request` where `source` says ("from " and a pool). A found gadget comes back
    // with its Name equal to the request. Both arguments may be changed.
    virtual Result<store::Gadget> Recall(QString& request, QString& source) = 0;
};

}  // namespace mnemora::server
