#include "server/mnem_gadget.h"

#include "pools/db_switch.h"

#include "engine/errors.h"
#include "host/windows_path.h"
#include "store/property_ops.h"
#include "store/trap.h"

namespace mnemora::server {

namespace {

constexpr int kTraceSaveThreshold = 64;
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
    savingTrace_ = true;
    const std::int16_t current = apartment_.Tables.DBGadgetsPTR;
    store::Trap trap([this](const Error& error) {
        errorEntry(QStringLiteral("CheckTrace Trapped Error"), QStringLiteral("Error: ") + error.description);
        showMessage(error.description, QStringLiteral("Brain Clear Trace Error"), false);
    });
    trap([this]() -> Status {
        state_.TraceLog.Name = QStringLiteral("Saved: ") + nowText();
        state_.TraceLog.Type = QStringLiteral("Trace Record");
        if (!memorizer_) return engine::errors::objectNotSet();
        // MEMORIZE records its own trace entries while it stores, so it gets a copy: the
        // trace must not change under the record being written.
        store::Gadget saved = state_.TraceLog;
        QString folder = apartment_.applicationFolder;
        // "IN " in capitals: a lower-case clause names no pool and would store the trace in
        // whatever pool the client is working on.
        QString target = QStringLiteral("IN ") + host::AddBackslash(folder) + QStringLiteral("Trace.QXB");
        return memorizer_->Memorize(saved, target).status();
    });
    // Storing made the trace file current; the client's pool is current again afterwards.
    trap([this, current]() -> Status {
        if (apartment_.Tables.DBGadgetsPTR == current) return Status::ok();
        std::optional<store::Session> session = this->session();
        if (!session) return engine::errors::objectNotSet();
        std::int16_t back = current;
        const QString status = pools::DBSwitch(*session, back);
        if (status != QLatin1String("OK")) return Error(engine::errors::kEngine, status);
        return Status::ok();
    });
    trap([this]() -> Status {
        state_.TraceLog = apartment_.Records.BlankObject;
        state_.TraceLog.Name = QStringLiteral("Trace Cleared ") + nowText();
        return Status::ok();
    });
    savingTrace_ = false;
}

}  // namespace mnemora::server
