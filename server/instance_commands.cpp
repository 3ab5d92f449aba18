/*
 * Implements InstanceCommands by routing each of its three overrides through withCommands.
 * withCommands takes the pinned session, or builds a fresh one from the instance, and wraps it in
 * commands::SessionCommands with a recall environment drawn from the instance state, then runs the
 * given call. When no session can be had, every method returns an objectNotSet error instead of
 * running.
 */
#include "server/instance_commands.h"

#include "commands/recall.h"
#include "commands/session_commands.h"
#include "engine/errors.h"

namespace mnemora::server {

template <typename R, typename Call>
R InstanceCommands::withCommands(R unset, Call&& call) {
    // The fresh session lives only until this call returns; a pinned session is never rebuilt.
    std::optional<store::Session> fresh = pinned_ ? std::nullopt : instance_.session();
    // A pinned session wins; otherwise the fresh one is used, or null when the instance could give
    // none.
    store::Session* session = pinned_ ? pinned_ : fresh ? &*fresh : nullptr;
    if (!session) return unset;
    InstanceState& state = instance_.state();
    commands::RecallEnvironment environment{state.RecallScope, state.DevelopmentMode,
                                            instance_.apartment().UserCancelFlag, {}, {}};
    commands::SessionCommands commands(*session, &environment, pinned_ != nullptr);
    return call(commands);
}

Result<store::Gadget> InstanceCommands::RecallByID(std::int32_t id, QString& clause) {
    return withCommands(Result<store::Gadget>(engine::errors::objectNotSet()),
                        [&](commands::SessionCommands& c) { return c.RecallByID(id, clause); });
}

Result<store::Gadget> InstanceCommands::Memorize(store::Gadget& gadget, QString& target) {
    return withCommands(Result<store::Gadget>(engine::errors::objectNotSet()),
                        [&](commands::SessionCommands& c) { return c.Memorize(gadget, target); });
}

Result<store::Gadget> InstanceCommands::Recall(QString& request, QString& source) {
    return withCommands(Result<store::Gadget>(engine::errors::objectNotSet()),
                        [&](commands::SessionCommands& c) { return c.Recall(request, source); });
}

}  // namespace mnemora::server
