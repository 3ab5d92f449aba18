// The wake-up of an instance's memory (WAKEUP): prepares the engine's files in the Windows
// directory, signs the engine in, opens the registry as pool 0 with its standard records,
// attaches the caller, loads the pool catalogue and opens the pools marked for it. Facts go
// into the status record, progress into the trace, failures into the error log.
#pragma once

#include "server/mnem_gadget.h"
#include "store/gadget.h"

namespace mnemora::server {

// The caller's record `G1` names the caller ("TRACE ON" / "TRACE OFF" switch tracing) and
// may carry the developer login. The result is a copy of the instance's WakeResult. Fails
// only when the engine's system database is in neither the Windows directory nor the
// application folder: the text is shown, the apartment is marked as ending, and the error
// carries the text for the caller.
Result<store::Gadget> WakeUp(MnemGadget& instance, store::Gadget& G1);

// The start-up sequence itself (InitQXB); its result is a copy of the status record. Every
// step's failure is recorded as "InitQXB Trapped Error" and the sequence goes on.
Result<store::Gadget> InitQXB(MnemGadget& instance, store::Gadget& G1);

// The text shown when the system database cannot be found anywhere.
QString systemFileMissingText();

}  // namespace mnemora::server
