// ReadOutcome: what reading a whole gadget (by identifier or by name) came to. ok() when
// the gadget was read; otherwise `failure` says which object could not be located, in the
// words a client is shown ("ERROR: ..."). text() is the one place the answer's text is made.
#pragma once

#include "base/protocol_texts.h"

#include <QString>

namespace mnemora::store {

struct ReadOutcome {
    QString failure;  // empty when the gadget was read

    bool ok() const { return failure.isEmpty(); }
    QString text() const { return ok() ? QString(texts::kOk) : failure; }
};

}  // namespace mnemora::store
