#include "server/memorize_many.h"

#include "commands/memorize.h"
#include "engine/errors.h"
#include "server/change_notice.h"

namespace mnemora::server {

namespace {

// The trace keeps the newest entries of a batch only: a batch of many thousands of gadgets
// would otherwise be saved as a trace record of hundreds of thousands of entries, which
// costs more than the batch and grows the trace pool without bound. Trimmed in steps of at
// least as many entries as are kept, so the moving costs a constant per entry.
constexpr std::int32_t kBatchTraceKept = 1000;
// Every gadget records at least one trace entry (a MEMORIZE records dozens), so the batch's
// last kBatchTraceKept gadgets record at least the newest entries the trim keeps: the
// gadgets before them only count theirs.
constexpr std::size_t kBatchGadgetsTraced = kBatchTraceKept;

void trimBatchTrace(store::Gadget& trace, std::int32_t before, std::int64_t& omitted) {
    const std::int32_t grown = trace.TotalProperties - before;
    if (grown <= 2 * kBatchTraceKept) return;
    const std::int32_t drop = grown - kBatchTraceKept;
    store::removeProperties(trace, before + 1, drop);
    omitted += drop;
}

// Ends every transaction level above `depth`: commits them when `commit`, else rolls them
// back. A failed commit rolls back what is left.
Status endLevels(engine::Workspace& workspace, int depth, bool commit) {
    Status status = Status::ok();
    while (workspace.transactionDepth() > depth) {
        Status ended = commit && status ? workspace.commitTrans() : workspace.rollback();
        if (!ended) {
            if (status) status = ended;
            if (!commit) break;
            commit = false;
        }
    }
    return status;
}

}  // namespace

Result<MemorizeManyOutcome> MemorizeMany(MnemGadget& instance, Platform& platform, const QString& clause,
                                         std::vector<store::Gadget>& gadgets) {
    MemorizeManyOutcome outcome;
    if (instance.apartment().TerminationFlag) {
        outcome.endApartment = true;
        return outcome;
    }
    std::optional<store::Session> session = instance.session();
    if (!session) return engine::errors::objectNotSet();
    const std::shared_ptr<engine::Workspace> workspace = session->pools.Workspace;
    if (!workspace) {
        outcome.failure = QStringLiteral("No pool is open: the application has not woken up");
        return outcome;
    }

    const std::int32_t traceKeys = instance.state().TraceCount;
    const std::int32_t traceEntries = instance.state().TraceLog.TotalProperties;
    HeldChanges held;
    const int depth = workspace->transactionDepth();
    // A pool the batch creates is created and catalogued before the transaction, so that a
    // batch rolled back leaves an empty catalogued pool, never a file the catalogue forgot.
    bool ok = true;
    if (!gadgets.empty()) {
        outcome.failure = commands::PrepareMemorizePool(*session, clause);
        ok = outcome.failure.isEmpty();
    }
    // No yield inside the transaction: a call of another apartment run meanwhile would wait
    // for this one's write lock with this call below it on the stack.
    if (Status begun = ok ? workspace->beginTrans() : Status::ok(); !begun) {
        ok = false;
        outcome.failure = QStringLiteral("Cannot begin the transaction: ") + begun.description();
    }
    commands::SessionMemorizer memorizer(*session);
    std::int64_t omitted = 0;
    // With tracing off every entry takes the same key and the last one stays: nothing to count.
    const std::size_t countedOnly = instance.state().TraceOn && gadgets.size() > kBatchGadgetsTraced
                                        ? gadgets.size() - kBatchGadgetsTraced
                                        : 0;
    const std::int32_t countBefore = instance.state().TraceCount;
    const auto keepTraceTexts = [&] {  // the entries only counted so far are left out
        if (instance.keepsTraceTexts()) return;
        instance.countTraceOnly(false);
        omitted += std::int64_t(instance.state().TraceCount) - countBefore;
    };
    instance.countTraceOnly(countedOnly > 0);
    for (std::size_t i = 0; ok && i < gadgets.size(); ++i) {
        if (i == countedOnly) keepTraceTexts();
        trimBatchTrace(instance.state().TraceLog, traceEntries, omitted);
        QString target = clause;
        Result<store::Gadget> stored = memorizer.Memorize(gadgets[i], target);
        QString why;
        if (!stored) why = stored.error().description;
        else if (!stored->Status.isEmpty()) why = stored->Status;
        else if (stored->ObjectID <= 0) why = QStringLiteral("No identifier was given to the stored gadget");
        if (!why.isEmpty()) {
            ok = false;
            outcome.failedIndex = static_cast<int>(i);
            outcome.failure = why;
            break;
        }
        outcome.ids.append(stored->ObjectID);
        held.changed(session->pools.MyDBName, QString::fromLatin1(kChangeStored), {stored->ObjectID},
                     currentPoolLocation(instance));
    }
    keepTraceTexts();  // a batch that failed before its last gadgets
    if (omitted > 0) {
        instance.traceEntry(QStringLiteral("MemorizeMany"),
                            QStringLiteral("%1 earlier trace entries of this batch of %2 gadgets left out")
                                .arg(omitted)
                                .arg(gadgets.size()));
    }
    if (Status ended = endLevels(*workspace, depth, ok); !ended && ok) {
        ok = false;
        outcome.failure = QStringLiteral("Cannot commit the transaction: ") + ended.description();
    }
    if (ok) {
        held.release(platform.changes);
    } else {
        held.discard();
        outcome.ids.clear();
    }
    if (instance.state().TraceCount != traceKeys || instance.state().TraceLog.TotalProperties != traceEntries)
        instance.CheckTrace();
    return outcome;
}

}  // namespace mnemora::server
