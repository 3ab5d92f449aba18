#include "commands/session_commands.h"

#include "base/trap.h"
#include "commands/recall.h"
#include "commands/recall_by_id.h"

namespace mnemora::commands {

// Memorize is defined beside the MEMORIZE command it runs (memorize.cpp).

Result<store::Gadget> SessionCommands::Recall(QString& request, QString& source) {
    if (!environment_) return notSet().error();
    return commands::Recall(session_, *environment_, request, source);
}

Result<store::Gadget> SessionCommands::RecallByID(std::int32_t id, QString& clause) {
    return commands::RecallByID(session_, id, clause);
}

}  // namespace mnemora::commands
