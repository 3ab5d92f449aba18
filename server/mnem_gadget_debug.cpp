#include "base/protocol_texts.h"
#include "server/mnem_gadget.h"

#include "pools/db_findindex.h"
#include "pools/db_switch.h"
#include "pools/pool_return.h"

#include "base/trap.h"
#include "engine/errors.h"
#include "engine/pool_format.h"
#include "host/host_context.h"
#include "host/windows_path.h"
#include "store/property_ops.h"

#include <algorithm>
#include <optional>

namespace mnemora::server {

namespace {

constexpr int kTraceSaveThreshold = 64;
// Instances of every client save into the one trace file; a save that finds another one
// writing waits for a later command instead, as long as the trace holds fewer entries.
constexpr int kMostPostponedEntries = 4 * kTraceSaveThreshold;
// Saves within one second are numbered; past this number the trace file is not asked.
constexpr int kMaxSameSecondSaves = 1000;
const QString kMasterPassword = QStringLiteral("Brass Otter Duke");

}  // namespace

store::Gadget MnemGadget::DebugQXB(const QString& subCommand) {
    const QString command = subCommand.toUpper();
    if (command == u"ERRORS") return state_.ErrorLog;
    if (command == u"CLEAR ERRORS") {
        state_.ErrorLog = apartment_.Records.BlankObject;
        state_.ErrorLog.Name = QStringLiteral("Errors Cleared ") + nowText();
    } else if (command == u"TRACE") {
        return state_.TraceLog;
    } else if (command == u"TRACE ON") {
        state_.TraceOn = true;
    } else if (command == u"TRACE OFF") {
        state_.TraceOn = false;
    } else if (command == u"CLEAR TRACE") {
        state_.TraceLog = apartment_.Records.BlankObject;
        state_.TraceLog.Name = QStringLiteral("Trace Cleared ") + nowText();
    } else if (command == u"STATUS") {
        return state_.StatusGadget;
    } else if (command == u"DEVELOPMENT ON") {
        // A missing gadget, a wrong password or a failed recall all leave the mode as it is.
        if (recaller_) {
            QString request = QStringLiteral("Master Gadget");
            QString source = QStringLiteral("from ") + state_.RegistryFile;
            Result<store::Gadget> master = recaller_->Recall(request, source);
            if (master && store::GetMemoryProperty(*master, QStringLiteral("Master Password"), *this) == kMasterPassword)
                state_.DevelopmentMode = true;
        }
    } else if (command == u"DEVELOPMENT OFF") {
        state_.DevelopmentMode = false;
    }
    return store::Gadget();
}

void MnemGadget::CheckTrace() {
    // A save stores through MEMORIZE, which may reach the trace check again (through the
    // writer's reload): one save at a time.
    if (state_.TraceLog.TotalProperties < kTraceSaveThreshold || savingTrace_) return;
    if (state_.TraceLog.TotalProperties < kMostPostponedEntries && traceFileBusy()) return;
    savingTrace_ = true;
    const std::int16_t current = apartment_.Tables.DBGadgetsPTR;
    std::optional<store::Session> here = this->session();
    std::optional<pools::PoolReturn> back;
    if (here) back.emplace(*here);
    Trap trap([this](const Error& error) {
        errorEntry(QStringLiteral("CheckTrace Trapped Error"), QStringLiteral("Error: ") + error.description);
        showMessage(error.description, QStringLiteral("Brain Clear Trace Error"), false);
    });
    // A trace file deleted while the server runs is laid anew from the template, so that
    // this save (or, while the engine still holds the old file, the next) finds it again.
    trap([this]() -> Status {
        if (!apartment_.host || host::FileExists(*apartment_.host, traceFile())) return Status::ok();
        // A trace file not catalogued yet is made by MEMORIZE itself, as any new pool; the
        // name is the one MEMORIZE gives a pool, upper-cased.
        std::optional<store::Session> session = this->session();
        QString name = traceFile().toUpper();
        if (!session || pools::DBFindindex(*session, name) < 0) return Status::ok();
        const QString empty = host::withBackslash(apartment_.applicationFolder) + QStringLiteral("Empty.mem");
        return apartment_.host->copyFileToNew(empty, name);
    });
    trap([this]() -> Status {
        state_.TraceLog.Type = QStringLiteral("Trace Record");
        if (!memorizer_) return engine::errors::objectNotSet();
        // MEMORIZE records its own trace entries while it stores, so it gets a copy: the
        // trace must not change under the record being written.
        store::Gadget saved = state_.TraceLog;
        saved.Name = unusedTraceName(QStringLiteral("Saved: ") + nowText());
        fitToPool(saved);
        state_.TraceLog.Name = saved.Name;
        return saveTrace(saved);
    });
    // Storing made the trace file current; the client's pool is current again afterwards.
    trap([&]() -> Status {
        if (!back) return apartment_.Tables.DBGadgetsPTR == current ? Status::ok() : engine::errors::objectNotSet();
        const pools::SwitchOutcome switched = back->returnNow();
        if (!switched.ok()) return Error(engine::errors::kEngine, switched.text());
        return Status::ok();
    });
    trap([this]() -> Status {
        state_.TraceLog = apartment_.Records.BlankObject;
        state_.TraceLog.Name = QStringLiteral("Trace Cleared ") + nowText();
        return Status::ok();
    });
    savingTrace_ = false;
}

// A pool refuses a gadget with a text longer than its columns, and the trace records client
// texts of any length (a RECALL request, a value): the saved copy carries such an entry cut
// short and marked, so that one long entry does not cost the whole save.
void MnemGadget::fitToPool(store::Gadget& trace) {
    constexpr qsizetype most = engine::kTextColumnSize;
    const QString mark = QStringLiteral("...");
    for (std::int32_t i = 1; i <= trace.TotalProperties; ++i) {
        for (store::DynamicArray<QString>* texts : {&trace.Propity, &trace.ValueAlpha}) {
            const QString* text = texts->at(i);
            if (!text || text->size() <= most) continue;
            qsizetype keep = most - mark.size();
            if (text->at(keep - 1).isHighSurrogate()) --keep;  // never half a character
            (void)texts->set(i, text->left(keep) + mark);
        }
    }
}

QString MnemGadget::traceFile() const {
    return host::withBackslash(apartment_.applicationFolder) + QStringLiteral("Trace.QXB");
}

// Saves within one second share their dated name; MEMORIZE would then update the earlier
// save instead of adding this one, so a later save of the same second is numbered. This
// instance numbers its own saves without asking; one recall finds a name another instance
// took (a name not found costs a seek, not a read).
QString MnemGadget::unusedTraceName(const QString& dated) {
    sameSecondSaves_ = dated == lastSaveDate_ ? sameSecondSaves_ + 1 : 1;
    lastSaveDate_ = dated;
    for (;; ++sameSecondSaves_) {
        const QString candidate =
            sameSecondSaves_ == 1 ? dated : dated + QStringLiteral(" (") + QString::number(sameSecondSaves_) + u')';
        if (!recaller_ || sameSecondSaves_ >= kMaxSameSecondSaves) return candidate;
        QString request = candidate;
        QString source = QStringLiteral("from ") + traceFile();
        Result<store::Gadget> found = recaller_->Recall(request, source);
        if (!found || found->Name != candidate) return candidate;
    }
}

// The save is MEMORIZE's own transaction; the removal of the oldest saves beyond the kept
// number follows, every traceKeep/10 saves, as one statement of its own. The pool holds the
// newest saves, never fewer and never a half-removed one: a removal that fails is tried
// again at the next save. (Inside one outer transaction every row the writer adds would go to a
// statement journal that outgrows memory and is written to a file row by row.)
Status MnemGadget::saveTrace(store::Gadget& saved) {
    // "IN " in capitals: a lower-case clause names no pool and would store the trace in
    // whatever pool the client is working on.
    QString target = QStringLiteral("IN ") + traceFile();
    std::optional<store::Session> session = this->session();
    if (!session || !session->pools.Workspace) return memorizer_->Memorize(saved, target).status();
    Result<store::Gadget> stored = memorizer_->Memorize(saved, target);
    Status status = stored.status();
    if (status && !stored->Status.isEmpty()) status = Error(engine::errors::kEngine, stored->Status);
    if (!status) return status;
    // The trace file is current after a successful store. It holds diagnostics, not the
    // client's data: its commits need not wait for the disk (a power loss may cost the
    // newest saves, never the file), so a command that only reads pays no synchronous write.
    if (session->pools.MyDB) (void)session->pools.MyDB->setDurability(engine::Durability::Relaxed);
    tracePool_ = session->pools.MyDB;
    if (apartment_.traceKeep > 0 && ++apartment_.tracesSincePrune >= std::max(1, apartment_.traceKeep / 10)) {
        status = pruneTraceFile(*session);
        if (status) apartment_.tracesSincePrune = 0;
    }
    return status;
}

bool MnemGadget::traceFileBusy() const {
    const std::shared_ptr<engine::Database> pool = tracePool_.lock();
    if (!pool || !pool->isOpen()) return false;
    const Result<bool> busy = pool->writeLockHeldElsewhere();
    return busy && *busy;
}

Status MnemGadget::pruneTraceFile(store::Session& session) {
    const std::shared_ptr<engine::Database>& pool = session.pools.MyDB;
    if (!pool) return engine::errors::objectNotSet();
    // The newest saves have the highest identifiers; the first one past those kept marks
    // where deleting starts.
    const QString newest = QStringLiteral("SELECT TOP %1 ObjectID FROM Objects WHERE Type = 'Trace Record' "
                                          "ORDER BY ObjectID DESC")
                               .arg(apartment_.traceKeep + 1);
    Result<std::shared_ptr<engine::Recordset>> rows = pool->openRecordset(newest, engine::RecordsetType::Dynaset);
    if (!rows) return rows.status();
    engine::Recordset& list = **rows;
    if (list.eof() && list.bof()) return Status::ok();
    if (Status last = list.moveLast(); !last) return last;
    const Result<int> rowCount = list.recordCount();
    if (!rowCount) return rowCount.status();
    if (*rowCount <= apartment_.traceKeep) return Status::ok();
    Result<QVariant> cut = list.value(QStringLiteral("ObjectID"));
    if (!cut) return cut.status();
    return pool->execute(QStringLiteral("DELETE FROM Objects WHERE Type = 'Trace Record' AND ObjectID <= %1")
                             .arg(cut->toLongLong()));
}

}  // namespace mnemora::server
