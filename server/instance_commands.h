// InstanceCommands: the memory commands as the routines of one instance call them upwards:
// the writer's reload by identifier, the trace save and the pool records (MEMORIZE), and the
// development login (RECALL, without events).
// Each call builds the instance's session afresh, so a command may switch pools and open
// files without leaving stale references behind.
#pragma once

#include "server/mnem_gadget.h"
#include "store/memory_commands.h"

namespace mnemora::server {

class InstanceCommands final : public store::ByIdRecaller, public store::Memorizer, public store::Recaller {
public:
    explicit InstanceCommands(MnemGadget& instance) : instance_(instance) {}

    store::Gadget RecallByID(std::int32_t id, QString& clause) override;
    Result<store::Gadget> Memorize(store::Gadget& gadget, QString& target) override;
    Result<store::Gadget> Recall(QString& request, QString& source) override;

private:
    MnemGadget& instance_;
};

}  // namespace mnemora::server
