#include "server/instance_commands.h"

#include "commands/recall_by_id.h"
#include "engine/errors.h"

namespace mnemora::server {

store::Gadget InstanceCommands::RecallByID(std::int32_t id, QString& clause) {
    std::optional<store::Session> session = instance_.session();
    if (!session) {
        store::Gadget failed;
        failed.Name = engine::errors::objectNotSet().description;
        return failed;
    }
    return commands::RecallByID(*session, id, clause);
}

}  // namespace mnemora::server
