// InstanceCommands: the memory commands as the routines of one instance call them upwards
// (the writer's reload by identifier; later the trace save and the development login).
// Each call builds the instance's session afresh, so a command may switch pools and open
// files without leaving stale references behind.
#pragma once

#include "server/mnem_gadget.h"
#include "store/memory_commands.h"

namespace mnemora::server {

class InstanceCommands final : public store::ByIdRecaller {
public:
    explicit InstanceCommands(MnemGadget& instance) : instance_(instance) {}

    store::Gadget RecallByID(std::int32_t id, QString& clause) override;

private:
    MnemGadget& instance_;
};

}  // namespace mnemora::server
