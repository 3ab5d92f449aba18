// MnemoraGadget: the automation server. Started by the session bus on the first call to
// io.mnemora.MnemoraGadget (or by hand); leaves when no client apartment is left.
#include "automation/run_server.h"

int main(int argc, char** argv) {
    return mnemora::automation::runServer(argc, argv, mnemora::server::standardCommands());
}
