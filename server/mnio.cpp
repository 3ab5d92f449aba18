/*
 * Dispatches one client command by its upper-cased word to a routine held in a CommandTable, with
 * the table of standard commands built by standardCommands. Each routine gets a CommandCall
 * bundling the instance, the platform and the caller's parameters and gadgets by reference, so
 * routines can change them in place. Most routines first ask the instance for a session and fail
 * with objectNotSet when it has none. After a routine runs, Mnio may save the trace, answers
 * RECALL with backtalk events and announces the change only when the command succeeded.
 */
#include "server/mnio.h"

#include "commands/forget.h"
#include "commands/forget_by_id.h"
#include "commands/memorize.h"
#include "commands/recall.h"
#include "commands/recall_by_id.h"
#include "engine/errors.h"
#include "server/change_notice.h"
#include "server/legacy_converter.h"
#include "server/wake_up.h"

#include "base/leading_number.h"

namespace mnemora::server {

// A word wired twice keeps only the later routine. Words are looked up upper-cased, so a key with
// lower-case letters would never be found.
void CommandTable::wire(const QString& word, CommandRoutine routine) { routines_[word] = std::move(routine); }

// Returns null for an unknown word, which Mnio treats as a command that does nothing.
const CommandRoutine* CommandTable::find(const QString& word) const {
    auto it = routines_.find(word);
    return it == routines_.end() ? nullptr : &it->second;
}

QStringList CommandTable::words() const {
    QStringList words;
    for (const auto& [word, routine] : routines_) words.append(word);
    return words;
}

namespace {

// RECALL as a client call runs it: with the instance's scope and mode, the apartment's
// Cancel flag, the client's RecallStatus event and the message loop.
commands::RecallEnvironment recallEnvironment(CommandCall& call) {
    // The progress callback captures `call` by reference, so the environment must not outlive the
    // call it was built from.
    InstanceState& state = call.instance.state();
    return commands::RecallEnvironment{state.RecallScope, state.DevelopmentMode,
                                       call.instance.apartment().UserCancelFlag,
                                       [&call](std::int32_t done, std::int32_t toDo, bool& cancel) {
                                           call.platform.events.RecallStatus(done, toDo, cancel);
                                       },
                                       call.platform.yield};
}

}  // namespace

CommandTable standardCommands() {
    CommandTable table;
    // An empty MNF upper-cases to this empty key, so an empty command name returns an empty gadget
    // instead of the unknown-word outcome.
    table.wire(QString(), [](CommandCall&) -> Result<store::Gadget> { return store::Gadget(); });
    table.wire(QStringLiteral("DEBUGQXB"),
               [](CommandCall& call) -> Result<store::Gadget> { return call.instance.DebugQXB(call.MNP1); });
    table.wire(QStringLiteral("MEMORIZE"), [](CommandCall& call) -> Result<store::Gadget> {
        std::optional<store::Session> session = call.instance.session();
        if (!session) return engine::errors::objectNotSet();
        return commands::Memorize(*session, call.G1, call.MNP2);
    });
    table.wire(QStringLiteral("RECALL"), [](CommandCall& call) -> Result<store::Gadget> {
        std::optional<store::Session> session = call.instance.session();
        if (!session) return engine::errors::objectNotSet();
        commands::RecallEnvironment environment = recallEnvironment(call);
        return commands::Recall(*session, environment, call.MNP1, call.MNP2);
    });
    table.wire(QStringLiteral("FORGET"), [](CommandCall& call) -> Result<store::Gadget> {
        std::optional<store::Session> session = call.instance.session();
        if (!session) return engine::errors::objectNotSet();
        commands::RecallEnvironment recall = recallEnvironment(call);
        // FORGET is handed its side effects as callbacks: clearing the trace through DebugQXB, and
        // the instance's InitQXB and WakeUp.
        commands::ForgetEnvironment environment{
            recall, [&call] { (void)call.instance.DebugQXB(QStringLiteral("CLEAR TRACE")); },
            [&call](store::Gadget& g) { return InitQXB(call.instance, g); },
            [&call](store::Gadget& g) { return WakeUp(call.instance, g); }};
        return commands::Forget(*session, environment, call.MNP1, call.MNP2);
    });
    table.wire(QStringLiteral("CONVERTLEGACY"), [](CommandCall& call) -> Result<store::Gadget> {
        std::optional<store::Session> session = call.instance.session();
        if (!session) return engine::errors::objectNotSet();
        ApartmentState& apartment = call.instance.apartment();
        ConversionHooks hooks{apartment.UserCancelFlag, apartment.timeText, call.platform.yield, call.platform.progress};
        return ConvertLegacy(*session, call.MNP1, hooks);
    });
    // A start that cannot find the system database fails the call with the text it showed,
    // and its apartment ends.
    table.wire(QStringLiteral("WAKEUP"),
               [](CommandCall& call) -> Result<store::Gadget> { return WakeUp(call.instance, call.G1); });
    table.wire(QStringLiteral("RECALLBYID"), [](CommandCall& call) -> Result<store::Gadget> {
        std::optional<store::Session> session = call.instance.session();
        if (!session) return engine::errors::objectNotSet();
        return commands::RecallByID(*session, call.objectId, call.MNP2);
    });
    table.wire(QStringLiteral("FORGETBYID"), [](CommandCall& call) -> Result<store::Gadget> {
        std::optional<store::Session> session = call.instance.session();
        if (!session) return engine::errors::objectNotSet();
        return commands::ForgetByID(*session, call.objectId, call.MNP2);
    });
    return table;
}

Result<MnioOutcome> Mnio(const CommandTable& table, MnemGadget& instance, Platform& platform, const QString& MNF,
                         QString& MNP1, QString& MNP2, store::Gadget& G1, store::Gadget& G2, store::Gadget& G3) {
    const QString word = MNF.toUpper();
    // Checked before the lookup, so once the apartment is terminating no command runs, known or
    // not.
    if (instance.apartment().TerminationFlag) return MnioOutcome{true, {}};

    const CommandRoutine* routine = table.find(word);
    // An unknown word is not an error: the outcome is a default MnioOutcome and nothing is traced
    // or announced.
    if (!routine) return MnioOutcome{};

    CommandCall call{instance, platform, MNP1, MNP2, G1, G2, G3};
    // Only the by-identifier commands read MNP1 as a number. Text that does not parse fails the
    // call before the routine runs, so the trace check below is skipped too.
    if (word == u"RECALLBYID" || word == u"FORGETBYID") {
        Result<std::int32_t> id = identifierFromText(MNP1);
        if (!id) return id.error();
        call.objectId = *id;
    }

    // Both counts are taken because a command may only advance TraceCount while countTraceOnly
    // keeps no text, or may add entries without a new key. A change in either means the command
    // traced.
    const std::int32_t traceKeys = instance.state().TraceCount;
    const std::int32_t traceEntries = instance.state().TraceLog.TotalProperties;
    Result<store::Gadget> result = (*routine)(call);
    // MNP1 was passed to Recall by reference, so Backtalk reports the request as Recall left it.
    // Yielding after each event lets the client handle it before the next.
    if (result && word == u"RECALL") {
        platform.events.Backtalk(MNP1);
        platform.yield();
        platform.events.Backtalk2(*result);
        platform.yield();
    }
    // A full trace is saved after every command that added to it, so an instance holds at
    // most one command's entries beyond the save threshold however long it runs.
    if (instance.state().TraceCount != traceKeys || instance.state().TraceLog.TotalProperties != traceEntries)
        instance.CheckTrace();
    // The trace check above runs even when the routine failed, so a failing command's entries are
    // still saved. A failure skips the change announcement.
    if (!result) return result.error();
    announceChange(word, call, *result, platform.changes);
    return MnioOutcome{false, std::move(result).value()};
}

}  // namespace mnemora::server
