/*
 * Reads one whole object by identifier after making the pool its clause names current. RecallByID
 * builds a RecallByIdRun whose run first sets the not-found Name. selectPool then picks the pool:
 * pool 1, a registered name, or a file path that AddDatabase creates from Empty.mem when it is
 * absent. Only when that succeeds does read seek the id on the PrimaryKey index and copy
 * WorkGadget into the result. A step that fails writes trace and error entries and leaves the
 * result with its failure Name or Status.
 */
#include "commands/recall_by_id.h"

#include "base/protocol_texts.h"
#include "commands/command_texts.h"
#include "engine/errors.h"
#include "host/windows_path.h"
#include "pools/add_database.h"
#include "pools/db_findindex.h"
#include "pools/db_switch.h"
#include "pools/parse_path_file.h"
#include "pools/upper_text.h"
#include "store/property_ops.h"
#include "store/read_gadget_by_id.h"
#include "store/time_text.h"

namespace mnemora::commands {

namespace {

constexpr auto kNotRead = "ERROR: Object read failed to locate the object #: ";

// The pool text of a "from ..." clause: what follows "FROM" and one more character, found
// in capitals and taken from the clause as written.
QString poolTextOf(const QString& clause) {
    const pools::UpperText upper(clause);
    const qsizetype start = upper.upper().indexOf(QLatin1String("FROM")) + 5;  // 4 when absent
    // For example, "from Pool2" gives start 5 and the text "Pool2"; a clause no longer than the
    // cut gives an empty text.
    return start < upper.upper().size() ? upper.originalFrom(start).trimmed() : QString();
}

class RecallByIdRun {
public:
    // Keeps the caller's clause by reference, and the clock reading that the elapsed-time trace
    // entry is measured from.
    RecallByIdRun(store::Session& session, std::int32_t id, QString& clause)
        : s_(session), id_(id), clause_(clause), started_(session.context.clock().elapsedSeconds()) {}

    store::Gadget run() {
        s_.context.traceEntry(startLabel(QStringLiteral("RecallByID")), stars());
        s_.context.traceEntry(QStringLiteral("RecallByID"), QString::number(id_) + QStringLiteral(" / ") + clause_);
        // Set before any work, so every path that fails to select the pool or to find the object
        // returns this Name, unless notFound replaces it.
        result_.Name = QLatin1String(kNotRead) + QString::number(id_);
        // read runs only when the pool is the one the clause asks for; otherwise the result
        // carries the Status or Name that selectPool set.
        if (selectPool()) read();
        s_.context.traceEntry(QStringLiteral("RecallByID Time"),
                              store::TimeText::single(float(s_.context.clock().elapsedSeconds() - started_)));
        s_.context.traceEntry(endLabel(QStringLiteral("RecallByID")), stars());
        s_.context.checkTrace();
        return result_;
    }

private:
    // Logs a caught engine failure under both trace and error entries; the result keeps whatever
    // Name it already had.
    void trapped(const QString& message) {
        const QString text = QString::number(id_) + QStringLiteral(" / ") + message;
        s_.context.traceEntry(QStringLiteral("RecallbyID Trapped: "), text);
        s_.context.errorEntry(QStringLiteral("RecallbyID Trapped: "), text);
    }

    // Makes pool `index` current; false when it cannot be: the object would otherwise be
    // read from whichever pool was current, and another pool's object returned.
    bool switchTo(std::int16_t index) {
        const pools::SwitchOutcome switched = pools::SwitchPool(s_, index);
        if (switched.ok()) return true;
        // The switch's own text becomes both the Status and a property, so the client can see why
        // no object was read.
        const QString status = switched.text();
        const QString text = QString::number(id_) + QLatin1Char('/') + clause_ + QStringLiteral(" / ") + status;
        s_.context.traceEntry(QStringLiteral("RecallByID Not trapped Error"), QStringLiteral("DB Switch failed: ") + text);
        s_.context.errorEntry(QStringLiteral("RecallByID Not trapped Error"), QStringLiteral("DB Switch failed: ") + text);
        result_.Status = status;
        (void)store::SetMemoryProperty(result_, QStringLiteral("DBSwitch Failed"), status, s_.context);
        return false;
    }

    // False when the clause names a pool that cannot be found or made.
    bool selectPool() {
        const QString upper = clause_.toUpper();
        const QString poolText = poolTextOf(clause_);
        // An empty clause means pool 1, so an identifier without a clause is never read from
        // whichever pool happens to be current.
        if (clause_.isEmpty()) return switchTo(1);
        if (!upper.startsWith(QLatin1String("FROM "))) return true;  // the current pool
        // Without a backslash the text is taken as a registered pool name; for example, "from
        // Notes" looks up "Notes".
        if (!upper.contains(QLatin1Char('\\'))) {
            // Passed as a separate copy, so that poolText is exactly what the not-found message
            // reports.
            QString name = poolText;
            const std::int16_t index = pools::DBFindindex(s_, name);
            if (index < 0) return notFound(poolText);
            return switchTo(index);
        }
        return selectPoolByPath(poolText);
    }

    bool selectPoolByPath(const QString& poolText) {
        // A blank scratch object carries the path to ParsePathFile, which answers with the "Path
        // Only" and "File Only" properties. Both are capitalised and the path ends with a
        // backslash, so path + file forms the full name that is looked up.
        store::Gadget scratch = s_.records.BlankObject;
        (void)store::SetMemoryProperty(scratch, QStringLiteral("PathFile"), poolText, s_.context);
        pools::ParsePathFile(s_, scratch);
        QString path = store::GetMemoryProperty(scratch, QStringLiteral("Path Only"), s_.context).toUpper();
        host::AddBackslash(path);
        const QString file = store::GetMemoryProperty(scratch, QStringLiteral("File Only"), s_.context).toUpper();

        QString fullName = path + file;
        // A file that is not yet registered is created from Empty.mem in the application folder
        // (see addParameters); an existing one is only switched to.
        if (pools::DBFindindex(s_, fullName) < 0) {
            s_.context.traceEntry(QStringLiteral("RecallByID Adding DB"), path + file);
            store::Gadget parameters = addParameters(path, file);
            const store::Gadget added = pools::AddDatabase(s_, parameters);
            const QString status = store::GetMemoryProperty(added, QStringLiteral("Status"), s_.context);
            if (status != texts::kOk) {
                const QString text = QString::number(id_) + QLatin1Char('/') + path + file + QStringLiteral(" / ") + status;
                s_.context.traceEntry(QStringLiteral("FXN RecallByID Add DB Error"), text);
                s_.context.errorEntry(QStringLiteral("FXN RecallByID Add DB Error"), text);
                const QString error = store::GetMemoryProperty(added, QStringLiteral("Error"), s_.context);
                // A "not found" Error adds nothing to the Status, so only other errors are
                // appended.
                result_.Status = error == texts::kNotFound ? status : status + QStringLiteral(" / ") + error;
                return false;
            }
        }
        // Rebuilt before the second lookup, so that it again holds path and file whatever the
        // first lookup did with it.
        fullName = path + file;
        // Looked up again even after a successful add, because the pool's index is known only once
        // the pool is registered.
        const std::int16_t index = pools::DBFindindex(s_, fullName);
        if (index < 0) return notFound(poolText);
        return switchTo(index);
    }

    // The add parameters: the whole clause as the long name, and a Jet pool made from Empty.mem
    // and written to the requested path and file, with "Stop on error" set to No.
    store::Gadget addParameters(const QString& path, const QString& file) {
        store::Gadget parameters = s_.records.BlankObject;
        parameters.Container = QStringLiteral("AddDatabase");
        parameters.Type = QStringLiteral("Parameter");
        parameters.Name = QStringLiteral("Parameters To Database Add Method");
        // Capitalised and given a trailing backslash, as the destination path is.
        QString source = s_.applicationFolder.toUpper();
        host::AddBackslash(source);
        const std::pair<const char*, QString> properties[] = {
            {"Long Name", clause_},
            {"Mem Pool Type", QStringLiteral("Jet")},
            {"SourcePath", source},
            {"SourceFile", QStringLiteral("Empty.mem")},
            {"DestPath", path},
            {"DestFile", file},
            {"Stop on error", QStringLiteral("No")},
            {"Write From", QStringLiteral("Yes")},
            {"Write From File DBGadgetPTR", QStringLiteral("0")},
            {"Created by", QStringLiteral("Mnemora RecallByID")},
        };
        for (const auto& [name, value] : properties) {
            (void)store::SetMemoryProperty(parameters, QString::fromLatin1(name), value, s_.context);
        }
        return parameters;
    }

    bool notFound(const QString& poolText) {
        const QString text = QString::number(id_) + QLatin1Char('/') + poolText + QStringLiteral(" / Find Index Failed");
        s_.context.traceEntry(QStringLiteral("FXN RecallByID Find DB Error: "), text);
        s_.context.errorEntry(QStringLiteral("FXN RecallByID Find DB Error: "), text);
        // Replaces the not-read Name, since no object was looked for; the same text is also shown
        // to the user.
        result_.Name = QStringLiteral("Could not Create: ") + clause_;
        s_.context.showMessage(result_.Name, QStringLiteral("RecallByID Failure"), false);
        return false;
    }

    void read() {
        const auto& objects = s_.pools.ObjectsRS;
        // Without an objects recordset nothing can be sought; the trapped message is the engine's
        // object-not-set text.
        if (!objects) return trapped(engine::errors::objectNotSet().description);
        // A failure here is only logged; the seek below still runs.
        if (auto status = objects->setIndex(QStringLiteral("PrimaryKey")); !status) trapped(status.description());
        if (auto status = objects->seek(QStringLiteral("="), id_); !status) return trapped(status.description());
        // No row has this id, so the not-read Name stays.
        if (objects->noMatch()) return;
        // readGadgetById fills WorkGadget with the whole object. The result is replaced only on
        // success, so a failed read keeps the not-read Name.
        if (store::readGadgetById(s_, id_).ok()) result_ = s_.records.WorkGadget;
    }

    store::Session& s_;
    std::int32_t id_;
    QString& clause_;
    double started_;
    store::Gadget result_;
};

}  // namespace

// Each call builds a fresh run, so no state carries over from one recall to the next.
store::Gadget RecallByID(store::Session& session, std::int32_t id, QString& clause) {
    return RecallByIdRun(session, id, clause).run();
}

}  // namespace mnemora::commands
