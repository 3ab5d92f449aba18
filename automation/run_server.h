// runServer: the MnemoraGadget process from start to exit: the application object (on the
// offscreen platform without a display), the session bus connection (the activating bus
// when the bus started the process), the well-known name and the event loop.
#pragma once

#include "server/mnio.h"

namespace mnemora::automation {

// Returns the process's exit code: 0 after the last apartment left, non-zero when the
// bus cannot be reached or another process owns the name.
int runServer(int argc, char** argv, server::CommandTable commands);

}  // namespace mnemora::automation
