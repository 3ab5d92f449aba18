// MnemGadget: the core of one server instance, without a transport. It owns the instance's
// state, works on its apartment's shared state, and is the context its routines record
// entries and show messages through. Split by concern: mnem_gadget.cpp (creation, entries,
// windows), mnem_gadget_debug.cpp (the diagnostic command and the trace save).
#pragma once

#include "server/apartment_state.h"
#include "server/instance_state.h"
#include "server/log_keys.h"
#include "store/gadget.h"
#include "store/memory_commands.h"
#include "store/routine_context.h"
#include "store/session.h"

#include <QString>

#include <memory>
#include <optional>

namespace mnemora::server {

class MnemGadget final : public store::RoutineContext {
public:
    // Creates the instance and runs its class initialisation. `apartment` outlives it.
    explicit MnemGadget(ApartmentState& apartment);
    MnemGadget(const MnemGadget&) = delete;
    MnemGadget& operator=(const MnemGadget&) = delete;

    InstanceState& state() { return state_; }
    const InstanceState& state() const { return state_; }
    ApartmentState& apartment() { return apartment_; }
    const ApartmentState& apartment() const { return apartment_; }

    // Once per instance: resets the pool pointers, sets the shared constants and notes
    // "Class Init" in the status record. Further calls do nothing.
    void ClassInitialize();
    // The instance ends: the progress window goes and the apartment starts terminating.
    void ClassTerminate();

    // See server/log_keys.h. `kind` is upper-cased in place when it is a variable.
    Result<QString> NextLogKey(QString& kind);
    Result<QString> NextLogKey(const QString& kind);

    // The diagnostic command: reads or clears the error log and the trace, reads the status
    // record, switches tracing and development mode. Unknown sub-commands (compared
    // upper-cased, exactly) do nothing; the result is then an empty record.
    store::Gadget DebugQXB(const QString& subCommand);
    // A trace of 64 or more entries is memorized into "Trace.QXB" and started afresh. The
    // trace file keeps the newest `ApartmentState::traceKeep` saves (0: all of them), and
    // up to a tenth more between removals: the oldest are removed every tenth of that
    // many saves, so that a save does not pay for a removal each time. While another
    // instance's save holds the file, the save is put off to a later command, until the
    // trace holds 256 entries.
    void CheckTrace();

    // While set, a trace entry takes its key (the numbering goes on) but its text is not
    // kept: a long batch keeps only the entries of its end. Error entries are always kept.
    void countTraceOnly(bool on) { countTraceOnly_ = on; }

    void setMemorizer(std::shared_ptr<store::Memorizer> memorizer) { memorizer_ = std::move(memorizer); }
    void setRecaller(std::shared_ptr<store::Recaller> recaller) { recaller_ = std::move(recaller); }
    void setByIdRecaller(std::shared_ptr<store::ByIdRecaller> recaller) { byIdRecaller_ = std::move(recaller); }

    // The routines' view of this instance; none until the apartment has an engine and a
    // file system.
    std::optional<store::Session> session();

    // RoutineContext
    void traceEntry(const QString& label, const QString& text) override;
    bool keepsTraceTexts() const override { return !countTraceOnly_; }
    void errorEntry(const QString& label, const QString& text) override;
    void showMessage(const QString& message, const QString& title, bool clear) override;
    ui::Answer messageBox(const ui::MessageBoxRequest& request) override;
    bool terminating() const override { return apartment_.TerminationFlag; }
    const host::Clock& clock() const override { return *apartment_.clock; }
    void checkTrace() override { CheckTrace(); }
    void waitForLock(double seconds) override;

private:
    QString nowText() const;
    QString traceFile() const;
    static void fitToPool(store::Gadget& trace);
    QString unusedTraceName(const QString& dated);
    Status saveTrace(store::Gadget& saved);
    Status pruneTraceFile(store::Session& session);
    // Whether another instance's save holds the trace file's lock right now.
    bool traceFileBusy() const;
    void entry(LogKind kind, store::Gadget& log, const QString& label, const QString& text);

    ApartmentState& apartment_;
    InstanceState state_;
    std::shared_ptr<store::Memorizer> memorizer_;
    std::shared_ptr<store::Recaller> recaller_;
    std::shared_ptr<store::ByIdRecaller> byIdRecaller_;
    int entryDepth_ = 0;
    bool savingTrace_ = false;
    bool countTraceOnly_ = false;
    std::weak_ptr<engine::Database> tracePool_;  // the trace file, once a save has opened it
    QString lastSaveDate_;     // the dated name of this instance's last trace save
    int sameSecondSaves_ = 0;  // saves of this instance under that name
};

}  // namespace mnemora::server
