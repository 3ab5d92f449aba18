/*
 * Runs RECALL. RecallRun first reads and checks the request, then loops over the pools: every
 * catalogued pool, or only the one the second text names. On each pool it runs the form the first
 * text selects, then builds the result and lists the pools it skipped. The pool current on entry
 * is made current again at the end. readRequest must run first, because it sets the capitalised
 * texts, the exclusion and the pool text that the loop reads. endCall runs even when the request
 * is refused.
 */
#include "commands/recall.h"

#include "base/classic_errors.h"
#include "base/protocol_texts.h"
#include "commands/command_texts.h"
#include "commands/recall_run.h"
#include "host/text.h"
#include "pools/db_findindex.h"
#include "pools/db_switch.h"
#include "store/property_ops.h"
#include "store/time_text.h"

namespace mnemora::commands {

namespace recall {

namespace {

const QString kCommand = QStringLiteral("Recall");
const QString kNotTrapped = QStringLiteral("Recall Not trapped Error");

}  // namespace

// Every error the trap catches goes through trapped(), the same path readRequest uses for its own
// refusals.
RecallRun::RecallRun(store::Session& session, RecallEnvironment& environment, QString& mnp1, QString& mnp2)
    : s_(session),
      env_(environment),
      mnp1_(mnp1),
      mnp2_(mnp2),
      trap_([this](const Error& error) { trapped(error); }) {}

store::Gadget RecallRun::run() {
    s_.context.traceEntry(startLabel(kCommand), stars());
    s_.context.traceEntry(QStringLiteral("Recalling"), mnp1_ + u' ' + mnp2_);
    const host::Clock& clock = s_.context.clock();
    // startTime_ is wall time in seconds since midnight. startElapsed_ is the base that
    // secondsSinceStart subtracts from.
    startTime_ = host::secondsSinceMidnight(clock.now());
    startElapsed_ = clock.elapsedSeconds();

    if (readRequest()) {
        // When the loop ends with EndCall (named pool not found or not switched to), the result
        // already holds the error, so no result is built. Skipped pools are still written.
        if (poolLoop() != After::EndCall) buildResult();
        writeSkipped();
    }
    endCall();
    return result_;
}

// False when the request cannot be run at all (the result then says why).
bool RecallRun::readRequest() {
    // This is done before any refusal below, so endCall always has a PoolReturn to go back with.
    poolReturn_.emplace(s_);
    mnp1_ = host::Trim(mnp1_);
    // The SELECT test ignores case, so "select ..." is also exempt from the length bound.
    if (mnp1_.size() > kMostRequestCharacters && !mnp1_.startsWith(QLatin1String("SELECT "), Qt::CaseInsensitive)) {
        // Each criterion costs index seeks: a request of any length would hold every client
        // of the server for as long as it likes. (SELECT text has the engine's own bound.)
        const Error error = classic::error(classic::Fault::RecallTooLong, {QString::number(kMostRequestCharacters)});
        trapped(error);
        result_.Name = QStringLiteral("ERROR: ") + error.description;
        setProperty(QStringLiteral("Error"), error.description);
        return false;
    }
    u1_ = mnp1_.toUpper();
    u2_ = mnp2_.toUpper();

    // Computed from the second text before any rewrite. A nonzero value makes the loop over all
    // pools start at pool 1 instead of 0.
    exclusion_ = u2_.contains(s_.registryFile.toUpper()) ? 0 : env_.recallScope;
    // This rewrite also sets the caller's recallScope to 0, and that setting persists after the
    // call returns.
    if (u2_ == QLatin1String("FROM MNG MEMORIES")) {
        env_.recallScope = 0;
        mnp2_ = s_.registryFile;
        u2_ = mnp2_.toUpper();
    }

    if (u1_.startsWith(QLatin1String("NAMES CONTAINING "))) {
        // Returns nothing when the quoted text is not fully enclosed.
        const std::optional<QString> text = containsTextOf(u1_);
        if (!text) {
            // Without both quotes there is no text to look for: listing every name instead
            // would answer another question.
            const Error error = classic::error(classic::Fault::RecallNeedsQuotes);
            trapped(error);
            result_.Name = QStringLiteral("0 Names Found");
            setProperty(QStringLiteral("Error"), error.description);
            return false;
        }
        containsText_ = *text;
    }

    criteriaList_ = criteriaListOf(mnp1_, u1_);
    // The criteria list is always built, but it is parsed into a clause only when " WITH: "
    // appears.
    if (u1_.contains(QLatin1String(" WITH: "))) clause_ = parseCriteria(criteriaList_);
    poolText_ = poolTextOf(mnp2_, u2_);
    return true;
}

After RecallRun::poolLoop() {
    // first is 1 only when the exclusion is set and no pool is named.
    const int first = exclusion_ != 0 && !poolNamed() ? 1 : 0;
    // With a named pool, lastUsable_ stays at the catalogue counter.
    lastUsable_ = s_.tables.DBGadgetsCNTR();
    if (!poolNamed()) {
        // The forms finish their answer on the last pool; a pool that cannot be used is no
        // last pool, so the loop learns in advance which pools it will run on.
        lastUsable_ = -1;
        // Worked example: pools 0 to 3 with pool 3 unusable leaves lastUsable_ at 2 and notes pool
        // 3 as skipped, so lastPool() is true on pool 2. If no pool is usable, lastUsable_ stays
        // -1.
        for (int p = first; p <= s_.tables.DBGadgetsCNTR(); ++p) {
            const QString reason = pools::PoolUnusableReason(s_, static_cast<std::int16_t>(p));
            if (reason.isEmpty()) {
                lastUsable_ = static_cast<std::int16_t>(p);
            } else {
                noteSkipped(p, reason);
            }
        }
    }

    for (int p = first; p <= s_.tables.DBGadgetsCNTR(); ++p) {
        if (skipped_.count(p)) continue;

        std::int16_t target = static_cast<std::int16_t>(p);
        if (poolNamed()) {
            QString name = poolText_;
            target = pools::DBFindindex(s_, name);
            if (target < 0) {
                result_.Name = mnp2_ + QStringLiteral(" NOT FOUND");
                setProperty(QStringLiteral("Error"), result_.Name);
                s_.context.traceEntry(kNotTrapped, QStringLiteral("DB Findindex failed: ") + poolText_);
                return After::EndCall;
            }
        }
        const pools::SwitchOutcome switched = pools::SwitchPool(s_, target);
        if (!switched.ok()) {
            const QString status = switched.text();
            if (!poolNamed()) {
                // A pool that passed the pre-scan but fails to switch is skipped too. lastUsable_
                // is not recomputed.
                noteSkipped(p, status);
                continue;
            }
            result_.Name = QStringLiteral("Recall From Failed DBSwitch");
            setProperty(QStringLiteral("DBSwitch Failed"), status);
            s_.context.traceEntry(kNotTrapped, QStringLiteral("DB Switch failed: ") + status + u'/' + poolText_);
            return After::EndCall;
        }
        pool_ = s_.tables.DBGadgetsPTR;
        // A missing catalogue entry leaves the pool label empty.
        const store::Gadget* entry = s_.tables.DBGadgets.at(pool_);
        poolLabel_ = entry ? store::GetMemoryProperty(*entry, QStringLiteral("DB Name"), s_.context) : QString();

        // The form is chosen again on each pool, because formOf takes the current pool index.
        const After after = runForm(formOf(u1_, pool_, env_.developmentMode));
        // Any answer other than NextPool ends the loop and is passed back to run.
        if (after != After::NextPool) return after;
        if (poolNamed()) break;
    }
    return After::LeaveLoop;
}

void RecallRun::noteSkipped(int pool, const QString& reason) {
    const store::Gadget* entry = s_.tables.DBGadgets.at(pool);
    const QString text = (entry ? entry->Name : QString::number(pool)) + QStringLiteral(": ") + reason;
    // Skipped pools are keyed by index, so a second note on the same pool replaces the first.
    skipped_[pool] = text;
    s_.context.traceEntry(QStringLiteral("Recall Skipped Pool"), text);
    s_.context.errorEntry(QStringLiteral("Recall Skipped Pool"), text);
}

// A stored object comes back as it is stored, so that storing it again adds nothing to it:
// its Status (never stored) carries the skipped pools. Other answers list them as properties.
void RecallRun::writeSkipped() {
    if (skipped_.empty()) return;
    // A nonzero ObjectID means a stored object is being returned.
    if (result_.ObjectID != 0) {
        QStringList texts;
        for (const auto& [pool, text] : skipped_) texts.append(text);
        result_.Status = QStringLiteral("Skipped: ") + texts.join(QStringLiteral("; "));
        return;
    }
    int n = 0;
    // Numbering starts at 1: "Skipped 1", "Skipped 2", and so on.
    for (const auto& [pool, text] : skipped_) setProperty(QStringLiteral("Skipped ") + QString::number(++n), text);
}

After RecallRun::runForm(Form form) {
    switch (form) {
        case Form::Select: return selectForm();
        case Form::AllMemoriesPools: return allMemoriesPools();
        case Form::LastObjectId: return lastObjectId();
        case Form::CountObjects: return countObjects();
        case Form::Names: return names();
        case Form::ValueSearch: return valueSearch();
        case Form::PropertyNamesWithoutLines: return propertyNames(true);
        case Form::PropertyNames: return propertyNames(false);
        case Form::NamesByCriteria: return namesByCriteria();
        case Form::NamesContaining: return namesContaining();
        case Form::CountProperties: return countProperties();
        case Form::CountOf: return countOf();
        case Form::ValuesOf: return valuesOf();
        case Form::ByNameAndCriteria: return byNameAndCriteria();
        case Form::ByName: return byName();
    }
    // Reached only for a value that is not one of the listed forms.
    return After::NextPool;
}

void RecallRun::endCall() {
    if (poolReturn_) (void)poolReturn_->returnNow();
    s_.context.traceEntry(QStringLiteral("Recall Time"), store::TimeText::single(float(secondsSinceStart())));
    s_.context.traceEntry(endLabel(kCommand), stars());
    // Cleared on every call, so a cancel stops only the recall that is running.
    env_.userCancelFlag = false;
    // Asking an unloaded window whether it is shown would load it.
    if (ui::UserInterface* windows = s_.windows;
        windows && windows->isLoaded(ui::Form::Progress) && windows->isShown(ui::Form::Progress)) {
        windows->hide(ui::Form::Progress);
    }
    s_.engine.idle(engine::kRefreshCache);
}

void RecallRun::trapped(const Error& error) {
    // Only the latest error's description is kept.
    errorText_ = error.description;
    const QString text = mnp1_ + QStringLiteral(" / ") + error.description;
    s_.context.traceEntry(QStringLiteral("Recall Trapped Error"), text);
    s_.context.errorEntry(QStringLiteral("Recall Trapped Error"), text);
}

// Worked example: with lastUsable_ at 2, pools 0 and 1 give false and pool 2 gives true.
bool RecallRun::lastPool() const { return pool_ >= lastUsable_; }

double RecallRun::secondsSinceStart() const { return s_.context.clock().elapsedSeconds() - startElapsed_; }

}  // namespace recall

store::Gadget Recall(store::Session& session, RecallEnvironment& environment, QString& MNP1, QString& MNP2) {
    return recall::RecallRun(session, environment, MNP1, MNP2).run();
}

}  // namespace mnemora::commands
