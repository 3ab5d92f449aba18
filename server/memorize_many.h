// MEMORIZE of many gadgets as one unit: every gadget is stored in the pool `clause` names,
// inside one workspace transaction that spans every pool it touches, or none is. Each
// gadget's trace and log entries are those of one MEMORIZE; the trace is saved once, after
// the transaction has ended. Stores are announced only once committed. A pool the clause
// names that does not exist yet is created and catalogued first, on its own.
#pragma once

#include "base/status.h"
#include "server/mnio.h"
#include "store/gadget.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace mnemora::server {

struct MemorizeManyOutcome {
    bool endApartment = false;  // as for Mnio: an instance of the apartment has ended, nothing ran
    QList<std::int32_t> ids;    // in the order of the gadgets
    // When nothing was stored: the index (0-based) of the gadget that could not be, and why.
    int failedIndex = -1;
    QString failure;
    bool stored() const { return failedIndex < 0 && failure.isEmpty(); }
};

// `gadgets` come back as MEMORIZE left them (their identifiers set). Fails only when the
// instance has no session; a gadget that cannot be stored, or a transaction that cannot be
// opened or committed, is an outcome with nothing stored.
Result<MemorizeManyOutcome> MemorizeMany(MnemGadget& instance, Platform& platform, const QString& clause,
                                         std::vector<store::Gadget>& gadgets);

}  // namespace mnemora::server
