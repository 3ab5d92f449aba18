// SessionCommands: the memory commands that lower routines call upwards (store/
// memory_commands.h), run over one session: MEMORIZE for the pool records and the trace's
// own save, RECALL for the development login, RECALLBYID for the writer's reload. The one
// implementation of those interfaces; the server points it at an instance's session.
#pragma once

#include "store/memory_commands.h"
#include "store/session.h"

namespace mnemora::commands {

struct RecallEnvironment;

class SessionCommands final : public store::Memorizer, public store::Recaller, public store::ByIdRecaller {
public:
    // Without `environment`, Recall fails (an object not set). With `saveTrace`, Memorize
    // saves a full trace at its end as the MEMORIZE command does; by default it leaves the
    // trace alone, since its callers run inside a command that saves it.
    explicit SessionCommands(store::Session& session, RecallEnvironment* environment = nullptr, bool saveTrace = false)
        : session_(session), environment_(environment), saveTrace_(saveTrace) {}

    Result<store::Gadget> Memorize(store::Gadget& gadget, QString& target) override;
    Result<store::Gadget> Recall(QString& request, QString& source) override;
    Result<store::Gadget> RecallByID(std::int32_t id, QString& clause) override;

private:
    store::Session& session_;
    RecallEnvironment* environment_;
    const bool saveTrace_;
};

// The names the routines' own tests and tools knew them by: one class serves both.
using SessionMemorizer = SessionCommands;
using SessionByIdRecaller = SessionCommands;

}  // namespace mnemora::commands
