// The small routines and constants that routines throughout the server rely on exactly:
// the shared constants and blank record, the pause, the closing of the active window and
// the reset of the pool pointers. Path and file routines (AddBackslash, FileExists,
// WindowsDirectory) and Trim are the host layer's and are used from there.
#pragma once

#include "host/clock.h"
#include "host/text.h"
#include "server/apartment_state.h"
#include "server/instance_state.h"

namespace mnemora::server {

using host::Trim;

// Sets the shared constants (CR, LF, CRLF, Quote, Apostrophe) and the Name, Type and
// Container of the shared BlankObject to "BlankObject".
void InitGlobals(ApartmentState& apartment);

// Waits about `seconds` without yielding to the event loop and returns false. A wait that
// would end after midnight returns at once. Sleeps rather than spinning.
bool Pause(float seconds, const host::Clock& clock);

// Unloads whichever of the server's windows is active on the screen (nothing without windows).
void UnloadActiveForm(ApartmentState& apartment);

// The current open-database slot, the number of open databases, the current application and
// the current pool become 0; the open-database and open-recordset arrays hold slot 0, empty.
void ResetPoolPointers(InstanceState& instance, ApartmentState& apartment);

}  // namespace mnemora::server
