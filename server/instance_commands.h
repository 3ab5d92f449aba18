// InstanceCommands: the memory commands as the routines of one instance call them upwards
// (the writer's reload by identifier, the trace save and the pool records, the development
// login), through commands::SessionCommands. Each call builds the instance's session afresh,
// so a command may switch pools and open files without leaving stale references behind;
// the start-up pins the session it runs on, so that the commands share its deferred trace
// save.
#pragma once

#include "server/mnem_gadget.h"
#include "store/memory_commands.h"

namespace mnemora::server {

class InstanceCommands final : public store::ByIdRecaller, public store::Memorizer, public store::Recaller {
public:
    explicit InstanceCommands(MnemGadget& instance) : instance_(instance) {}

    // Runs every call over `session` (null: a fresh one each call). A pinned session's
    // MEMORIZE saves the trace at its end, as the command does.
    void pin(store::Session* session) { pinned_ = session; }

    Result<store::Gadget> RecallByID(std::int32_t id, QString& clause) override;
    Result<store::Gadget> Memorize(store::Gadget& gadget, QString& target) override;
    Result<store::Gadget> Recall(QString& request, QString& source) override;

private:
    // Runs `call` with the commands over the session this call uses; `unset` when there is none.
    template <typename R, typename Call>
    R withCommands(R unset, Call&& call);

    MnemGadget& instance_;
    store::Session* pinned_ = nullptr;
};

}  // namespace mnemora::server
