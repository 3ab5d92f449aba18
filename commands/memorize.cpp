#include "commands/memorize.h"

#include "base/protocol_texts.h"
#include "base/trap.h"
#include "commands/command_texts.h"
#include "commands/recall.h"
#include "host/text.h"
#include "host/windows_path.h"
#include "pools/add_database.h"
#include "pools/db_findindex.h"
#include "pools/db_switch.h"
#include "pools/parse_path_file.h"
#include "pools/pool_return.h"
#include "pools/upper_text.h"
#include "store/property_ops.h"
#include "store/time_text.h"
#include "store/write_mem_gadget.h"

#include <utility>

namespace mnemora::commands {

namespace {

const QString kCommand = QStringLiteral("Memorize");
const QString kTypeMark = QStringLiteral("/Type=");

class MemorizeRun {
public:
    MemorizeRun(store::Session& session, store::Gadget& gadget, QString& clause, bool saveTrace)
        : s_(session), gadget_(gadget), clause_(clause), saveTrace_(saveTrace), trap_([this](const Error& error) {
              const QString text = gadget_.Name + QStringLiteral(" / ") + clause_ + QStringLiteral(" / ") +
                                   error.description;
              s_.context.traceEntry(QStringLiteral("Trapped Memorize Error: "), text);
              s_.context.errorEntry(QStringLiteral("Trapped Memorize Error: "), text);
              // A step that failed before the result was made stored nothing.
              if (result_.Status.isEmpty()) result_.Status = QStringLiteral("Trapped Memorize Error: ") + error.description;
          }) {}

    store::Gadget run() {
        started_ = s_.context.clock().elapsedSeconds();
        parseClause();
        s_.context.traceEntry(startLabel(kCommand), stars());
        s_.context.traceEntry(QStringLiteral("Memorizing"),
                              QStringLiteral("Name: ") + gadget_.Name + QStringLiteral(" / ") + poolText_);
        bool chosen = false;
        trap_([&] {
            chosen = choosePool();
            return Status::ok();
        });
        if (chosen) trap_([&] { return write(); });
        endCall();
        return result_;
    }

    // Only the pool step: the pool the clause names is made (and catalogued) when missing, and
    // made current. Empty when it is ready, else why not.
    QString preparePool() {
        parseClause();
        reuse_ = false;
        bool chosen = false;
        trap_([&] {
            chosen = choosePool();
            return Status::ok();
        });
        s_.freeLocks();
        if (chosen) return QString();
        return result_.Status.isEmpty() ? QStringLiteral("The pool could not be prepared") : result_.Status;
    }

private:
    void parseClause() {
        if (!clause_.contains(kTypeMark)) clause_ += QStringLiteral("/Type=Jet");
        poolType_ = clause_.mid(clause_.indexOf(kTypeMark) + kTypeMark.size());
        clause_ = clause_.left(clause_.indexOf(QLatin1Char('/')));
        // The pool text is what follows the first "IN" and one more character, found in
        // capitals and taken from the clause as written; a clause too short to hold one has
        // none (an empty clause is the common case, not a failure).
        const pools::UpperText upper(clause_);
        const qsizetype start = upper.upper().indexOf(QLatin1String("IN")) + 3;
        poolText_ = start < upper.upper().size() ? host::Trim(upper.originalFrom(start)) : QString();
    }

    // False when nothing is to be written; the result then says why.
    bool choosePool() {
        if (clause_.isEmpty()) return switchTo(1);
        // Only "IN " in capitals names a pool; other clauses write into the current one.
        if (!clause_.startsWith(QLatin1String("IN ")) || poolType_.toUpper() != QLatin1String("JET")) return true;
        if (!clause_.contains(QLatin1Char('\\'))) {
            const std::int16_t index = pools::DBFindindex(s_, poolText_);
            if (index < 0) {
                return notFound(QStringLiteral("FXN Memorize Find DB Error"),
                                gadget_.Name + QStringLiteral(" / ") + poolText_ + QStringLiteral(" / Find Index Failed"));
            }
            return switchTo(index);
        }
        return choosePoolByPath();
    }

    bool choosePoolByPath() {
        store::Gadget scratch = s_.records.BlankObject;
        (void)store::SetMemoryProperty(scratch, QStringLiteral("PathFile"), poolText_, s_.context);
        pools::ParsePathFile(s_, scratch);
        const QString path =
            host::withBackslash(store::GetMemoryProperty(scratch, QStringLiteral("Path Only"), s_.context).toUpper());
        const QString file = store::GetMemoryProperty(scratch, QStringLiteral("File Only"), s_.context).toUpper();

        QString fullName = path + file;
        if (pools::DBFindindex(s_, fullName) < 0 && !createPool(path, file)) return false;
        fullName = path + file;
        const std::int16_t index = pools::DBFindindex(s_, fullName);
        if (index < 0) {
            return notFound(QStringLiteral("FXN Memorize Find DB Error: "),
                            gadget_.Name + QLatin1Char('/') + clause_ + QStringLiteral(" / Find Index Failed"));
        }
        if (reuse_) reuseIdentifier(path + file);
        return switchTo(index);
    }

    bool createPool(const QString& path, const QString& file) {
        store::Gadget parameters = s_.records.BlankObject;
        parameters.ObjectID = 0;
        parameters.Container = QStringLiteral("AddDatabase");
        parameters.Type = QStringLiteral("Parameter");
        parameters.Name = QStringLiteral("Parameters To Database Add Method");
        const std::pair<const char*, QString> properties[] = {
            {"Long Name", clause_},
            {"Mem Pool Type", poolType_},
            {"SourcePath", host::withBackslash(s_.applicationFolder.toUpper())},
            {"SourceFile", QStringLiteral("Empty.mem")},
            {"DestPath", path},
            {"DestFile", file},
            {"Stop on error", QStringLiteral("No")},
            {"Write Location", QStringLiteral("Yes")},
            {"Write Location File DBGadgetPTR", QStringLiteral("0")},
            {"Created by", QStringLiteral("Mnemora Memorize")},
        };
        for (const auto& [name, value] : properties) {
            (void)store::SetMemoryProperty(parameters, QString::fromLatin1(name), value, s_.context);
        }

        store::Gadget added = pools::AddDatabase(s_, parameters);
        const QString status = store::GetMemoryProperty(added, QStringLiteral("Status"), s_.context);
        if (status == texts::kOk) return true;
        const QString text = gadget_.Name + QLatin1Char('/') + path + file + QStringLiteral(" / ") + status;
        s_.context.traceEntry(QStringLiteral("FXN Memorize Add DB and Path Error"), text);
        s_.context.errorEntry(QStringLiteral("FXN Memorize Add DB and Path Error"), text);
        result_ = std::move(added);
        const QString error = store::GetMemoryProperty(result_, QStringLiteral("Error"), s_.context);
        result_.Status = error == texts::kNotFound ? status : status + QStringLiteral(" / ") + error;
        return false;
    }

    // An object of the same Name stored in that pool already is updated rather than added
    // again. The pool is named by its full file name: by its file name alone, a pool of the
    // same name in another folder could lend the identifier of an unrelated object.
    void reuseIdentifier(const QString& fullName) {
        std::int32_t scope = 0;
        bool cancel = false;
        RecallEnvironment environment{scope, false, cancel, {}, {}};
        QString request = gadget_.Name;
        QString source = QStringLiteral("from ") + fullName;
        const store::Gadget recalled = Recall(s_, environment, request, source);
        // A keyword form answers with a summary, never with a stored object's identifier.
        if (recalled.Name == gadget_.Name && recalled.ObjectID != 0) gadget_.ObjectID = recalled.ObjectID;
    }

    // Makes pool `index` current. A pool that cannot be made current gets nothing: the write
    // would go into whichever pool is current instead. The pool current before is restored.
    bool switchTo(std::int16_t index) {
        pools::PoolReturn back(s_);
        const pools::SwitchOutcome switched = pools::SwitchPool(s_, index);
        if (switched.ok()) {
            back.stay();
            return true;
        }
        const QString answer = switched.text();
        const QString text = gadget_.Name + QStringLiteral(" / ") + QString::number(index) + QStringLiteral(" / ") + answer;
        s_.context.traceEntry(QStringLiteral("FXN Memorize Switch DB Error"), text);
        s_.context.errorEntry(QStringLiteral("FXN Memorize Switch DB Error"), text);
        result_ = gadget_;
        result_.Status = QStringLiteral("Error Switching to Pool: ") + answer;
        return false;
    }

    bool notFound(const QString& label, const QString& text) {
        s_.context.traceEntry(label, text);
        s_.context.errorEntry(label, text);
        result_ = store::Gadget();
        result_.Name = QStringLiteral("Could not Create: ") + clause_;
        result_.Status = result_.Name;
        return false;
    }

    Status write() {
        std::int32_t id = gadget_.ObjectID;
        const store::Outcome written = store::writeGadget(s_, id, gadget_);
        result_ = gadget_;
        // The record's own Status is not stored; in the result it tells a stored gadget
        // (empty) from a lost one (the write's failure).
        result_.Status = written.failure;
        return Status::ok();
    }

    void endCall() {
        s_.context.traceEntry(QStringLiteral("Memorize Time"),
                              store::TimeText::single(float(s_.context.clock().elapsedSeconds() - started_)));
        s_.context.traceEntry(endLabel(kCommand), stars());
        s_.freeLocks();
        s_.engine.idle(engine::kRefreshCache);
        if (saveTrace_) s_.context.checkTrace();
    }

    store::Session& s_;
    store::Gadget& gadget_;
    QString& clause_;
    const bool saveTrace_;
    Trap trap_;
    store::Gadget result_;
    QString poolType_;
    QString poolText_;
    double started_ = 0;
    bool reuse_ = true;  // a gadget is being stored: an object of its Name lends its identifier
};

}  // namespace

store::Gadget Memorize(store::Session& session, store::Gadget& gadget, QString& clause) {
    return MemorizeRun(session, gadget, clause, true).run();
}

QString PrepareMemorizePool(store::Session& session, const QString& clause) {
    store::Gadget none;
    QString target = clause;
    return MemorizeRun(session, none, target, false).preparePool();
}

Result<store::Gadget> SessionCommands::Memorize(store::Gadget& gadget, QString& target) {
    return MemorizeRun(session_, gadget, target, saveTrace_).run();
}

}  // namespace mnemora::commands
