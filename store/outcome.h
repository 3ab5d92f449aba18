// Outcome: what reading or writing a whole gadget came to. ok() when it was done; otherwise
// `failure` says what went wrong, in the words a client is shown. text() is the one place
// the answer's text ("OK" or the failure) is made.
#pragma once

#include "base/protocol_texts.h"

#include <QString>

namespace mnemora::store {

struct Outcome {
    QString failure;  // empty when it was done

    bool ok() const { return failure.isEmpty(); }
    QString text() const { return ok() ? QString(texts::kOk) : failure; }
};

}  // namespace mnemora::store
