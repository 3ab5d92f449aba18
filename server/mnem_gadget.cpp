#include "server/mnem_gadget.h"

#include "server/instance_commands.h"

#include "server/log_keys.h"
#include "server/shared_utilities.h"
#include "server/show_message.h"
#include "store/property_ops.h"

#include <limits>

namespace mnemora::server {

namespace {

// Recording an entry may itself fail (SetMemoryProperty reports through these same
// entries); one nested level is recorded, deeper ones are dropped so that a failing log
// cannot recurse without end.
constexpr int kMaxEntryDepth = 2;
// The error log is kept in memory for as long as the instance lives (a client may read it
// after months): it keeps the newest kErrorLogKept entries, and drops the oldest in steps
// of a tenth of that so that dropping costs a constant per entry. The keys' numbers show
// where entries are missing.
constexpr std::int32_t kErrorLogKept = 1000;

}  // namespace

MnemGadget::MnemGadget(ApartmentState& apartment) : apartment_(apartment) {
    auto commands = std::make_shared<InstanceCommands>(*this);
    byIdRecaller_ = commands;
    memorizer_ = commands;
    recaller_ = commands;
    ClassInitialize();
}

void MnemGadget::ClassInitialize() {
    if (state_.InstanceInitialised) return;
    state_.InstanceInitialised = true;
    ResetPoolPointers(state_, apartment_);
    InitGlobals(apartment_);
    (void)store::SetMemoryProperty(state_.StatusGadget, QStringLiteral("Class Init"), nowText(), *this);
}

void MnemGadget::ClassTerminate() {
    if (apartment_.windows) apartment_.windows->unload(ui::Form::Progress);
    apartment_.TerminationFlag = true;
}

Result<QString> MnemGadget::NextLogKey(QString& kind) { return server::NextLogKey(state_, kind, clock().now()); }

Result<QString> MnemGadget::NextLogKey(const QString& kind) {
    QString copy = kind;
    return NextLogKey(copy);
}

void MnemGadget::entry(LogKind kind, store::Gadget& log, const QString& label, const QString& text) {
    if (entryDepth_ >= kMaxEntryDepth) return;
    if (countTraceOnly_ && kind == LogKind::Trace && state_.TraceOn) {
        // Counted, not kept: the numbering goes on without a key to write.
        if (state_.TraceCount < std::numeric_limits<std::int32_t>::max()) ++state_.TraceCount;
        return;
    }
    // A key that cannot be issued (a counter at its end) leaves the entry unrecorded.
    const std::int64_t issuedBefore = std::int64_t(state_.TraceCount) + state_.ErrorCount;
    Result<QString> key = server::NextLogKey(state_, kind, clock().now());
    if (!key) return;
    // The trace is emptied when a save of it ends, whatever the save did: trace entries of
    // the save's own work take their keys, so the numbering goes on, but nobody could read them.
    if (savingTrace_ && &log == &state_.TraceLog) return;
    ++entryDepth_;
    // Counters only grow and every key carries its number, so no entry can be named after
    // a key just issued: the log grows without a search through all it holds. A key used
    // again (tracing off) may name an entry that exists, which is then changed.
    if (std::int64_t(state_.TraceCount) + state_.ErrorCount != issuedBefore) {
        (void)store::AppendMemoryProperty(log, *key + label, text, *this);
        if (kind == LogKind::Error && log.TotalProperties > kErrorLogKept + kErrorLogKept / 10)
            store::removeProperties(log, 1, log.TotalProperties - kErrorLogKept);
    } else {
        (void)store::SetMemoryProperty(log, *key + label, text, *this);
    }
    --entryDepth_;
}

void MnemGadget::traceEntry(const QString& label, const QString& text) {
    entry(LogKind::Trace, state_.TraceLog, label, text);
}

void MnemGadget::errorEntry(const QString& label, const QString& text) {
    entry(LogKind::Error, state_.ErrorLog, label, text);
}

void MnemGadget::showMessage(const QString& message, const QString& title, bool clear) {
    if (apartment_.windows) ShowMessage(*apartment_.windows, message, title, clear);
}

ui::Answer MnemGadget::messageBox(const ui::MessageBoxRequest& request) {
    return apartment_.windows ? apartment_.windows->messageBox(request) : ui::defaultAnswer(request);
}

void MnemGadget::waitForLock(double seconds) {
    if (apartment_.lockWait) apartment_.lockWait(seconds);
    else clock().sleep(seconds);
}

QString MnemGadget::nowText() const { return apartment_.timeText.generalDate(clock().now()); }

}  // namespace mnemora::server

namespace mnemora::server {

std::optional<store::Session> MnemGadget::session() {
    if (!apartment_.engine || !apartment_.host) return std::nullopt;
    return store::Session{*this,
                          apartment_.Tables,
                          apartment_.Records,
                          state_.Pools,
                          *apartment_.engine,
                          *apartment_.host,
                          apartment_.windows.get(),
                          state_.RegistryFile,
                          state_.RegistryPathFile,
                          apartment_.applicationFolder,
                          state_.WriteCalls,
                          memorizer_.get(),
                          recaller_.get(),
                          byIdRecaller_.get()};
}

}  // namespace mnemora::server
