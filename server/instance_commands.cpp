#include "server/instance_commands.h"

#include "commands/memorize.h"
#include "commands/recall.h"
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

Result<store::Gadget> InstanceCommands::Memorize(store::Gadget& gadget, QString& target) {
    std::optional<store::Session> session = instance_.session();
    if (!session) return engine::errors::objectNotSet();
    return commands::SessionMemorizer(*session).Memorize(gadget, target);
}

Result<store::Gadget> InstanceCommands::Recall(QString& request, QString& source) {
    std::optional<store::Session> session = instance_.session();
    if (!session) return engine::errors::objectNotSet();
    InstanceState& state = instance_.state();
    commands::RecallEnvironment environment{state.RecallScope, state.DevelopmentMode,
                                            instance_.apartment().UserCancelFlag, {}, {}};
    return commands::Recall(*session, environment, request, source);
}

}  // namespace mnemora::server
