#include "store/write_mem_gadget.h"

#include "base/trap.h"
#include "engine/errors.h"
#include "store/gadget_writer.h"
#include "store/property_ops.h"
#include "store/routine_context.h"
#include "store/time_text.h"

#include <algorithm>
#include <limits>

namespace mnemora::store {

namespace {

// A write another connection holds locked is tried again this often, a pause apart; any
// other failure (a read-only or full disk, a damaged file) is final at once.
constexpr int kMoreAttempts = 51;
constexpr double kRetryPauseSeconds = 0.1;
constexpr auto kWritingFailed = "Error Writing Gadget: ";

// Failures the algorithm expects (a missing row, the end of a list) pass without entries.
bool expected(const QString& description) {
    const QString upper = description.toUpper();
    return upper.contains(QLatin1String("YOU TRIED")) || upper.contains(QLatin1String("SUBSCRIPT OUT")) ||
           upper.contains(QLatin1String("NO CURRENT RECORD"));
}

bool locked(const Error& error) { return error.number == engine::errors::kLockedByOther; }

// A header column as the comparison reads it: a null column holds no text.
QString textOrEmpty(const QVariant& value) { return value.isValid() && !value.isNull() ? value.toString() : QString(); }

}  // namespace

GadgetWriter::GadgetWriter(Session& session, std::int32_t& id, Gadget& gadget)
    : s_(session),
      id_(id),
      gadget_(gadget),
      entryId_(id),
      entryObjectId_(gadget.ObjectID),
      started_(session.context.clock().elapsedSeconds()),
      trap_([this](const Error& error) { trapped(error); }) {}

void GadgetWriter::trapped(const Error& error) {
    errtext_ = error.description;
    lastError_ = error;
    if (expected(error.description)) return;
    RoutineContext& context = s_.context;
    const QString rule = QStringLiteral(" ///////////////");
    context.errorEntry(QStringLiteral("Trapped WriteMemGadget Error Start "), QString::number(call_) + rule);
    const QString text = gadget_.Name + QLatin1Char('/') + error.description;
    context.traceEntry(QStringLiteral("Trapped WriteMemGadget Error: "), text);
    context.errorEntry(QStringLiteral("Trapped WriteMemGadget Error: "), text);
    context.errorEntry(QStringLiteral("WriteMemGadget"), describeRecord());
    if (const auto pool = describePool()) context.errorEntry(QStringLiteral("WriteMemGadget"), *pool);
    context.errorEntry(QStringLiteral("Trapped WriteMemGadget Error End "), QString::number(call_) + rule);
}

bool GadgetWriter::step(const std::function<Status()>& action) { return trap_(action); }

QString GadgetWriter::describeRecord() const {
    return gadget_.Name + QStringLiteral(" (L=") + QString::number(gadget_.Name.size()) + QStringLiteral(")") +
           QStringLiteral(" / Type: ") + gadget_.Type + QStringLiteral(" / ID: ") + QString::number(gadget_.ObjectID);
}

// Nothing when the current catalogue entry does not exist.
std::optional<QString> GadgetWriter::describePool() const {
    const Gadget* entry = s_.tables.DBGadgets.at(pool_.catalogueIndex);
    if (!entry) return std::nullopt;
    return QStringLiteral("Writing [") + gadget_.Name + QStringLiteral("] to DB: ") + entry->Name;
}

Outcome GadgetWriter::run() {
    if (s_.writeCalls < std::numeric_limits<std::int32_t>::max()) ++s_.writeCalls;
    call_ = s_.writeCalls;
    capturePool();
    s_.context.traceEntry(QStringLiteral("WriteMemGadget"), describeRecord());
    if (const auto pool = describePool()) s_.context.traceEntry(QStringLiteral("WriteMemGadget"), *pool);
    fillEmptyHeaderFields();
    // A gadget that cannot be stored whole is not stored at all.
    if (const std::optional<QString> unfit = checkFits()) {
        s_.context.traceEntry(QStringLiteral("WriteMemGadget Refused"), *unfit);
        s_.context.errorEntry(QStringLiteral("WriteMemGadget Refused"), *unfit);
        fail(QLatin1String(kWritingFailed) + *unfit);
        finish();
        return status_;
    }

    locateObjectRow();
    // The stored copy is read before anything is written, so that the routine it is read
    // through (which may save a full trace elsewhere) never runs inside this write's
    // transaction.
    if (ok() && !isNew_) loadDiskCopy();
    if (ok() && beginTransaction()) {
        if (changed_) writeObjectRow();
        if (ok()) deleteDiskOnlyProperties();
        if (ok()) writeProperties();
    }
    finish();
    return status_;
}

std::optional<QString> GadgetWriter::checkFits() {
    // The declared sizes of the pool's text columns; 0 where a size cannot be read (a table
    // that is missing fails the write later, with its own error).
    auto sizeOf = [](const RecordsetPtr& table, const char* column) {
        if (!table) return 0;
        Result<int> size = table->fieldSize(QString::fromLatin1(column));
        return size ? *size : 0;
    };
    // The text naming the field is written only for a field that does not fit.
    auto unfit = [](auto what, const QString& text, int size) -> std::optional<QString> {
        if (!text.isValidUtf16()) return what() + QStringLiteral(" holds text that is not valid Unicode");
        if (size > 0 && text.size() > size) {
            return what() + QStringLiteral(" is ") + QString::number(text.size()) +
                   QStringLiteral(" characters; a pool holds at most ") + QString::number(size);
        }
        return std::nullopt;
    };
    const struct {
        const char* column;
        const QString& text;
    } header[] = {{"Name", gadget_.Name},           {"Type", gadget_.Type}, {"GAppName", gadget_.GAppName},
                  {"Container", gadget_.Container}, {"Tag", gadget_.Tag}};
    for (const auto& field : header) {
        if (auto why = unfit([&] { return QString::fromLatin1(field.column); }, field.text,
                             sizeOf(pool_.current.ObjectsRS, field.column)))
            return why;
    }
    const int nameSize = sizeOf(pool_.current.PropsRS, "Property");
    const int valueSize = sizeOf(pool_.current.PropsRS, "ValueAlpha");
    const int sourceSize = sizeOf(pool_.current.PropsRS, "PropSource");
    for (std::int32_t i = 1; i <= std::min(gadget_.TotalProperties, gadget_.Propity.upperBound()); ++i) {
        const QString* name = gadget_.Propity.at(i);
        if (!name) continue;
        const auto quoted = [name] { return QStringLiteral("property \"") + *name + u'"'; };
        if (auto why = unfit([&] { return QStringLiteral("the name of ") + quoted(); }, *name, nameSize)) return why;
        if (const QString* value = gadget_.ValueAlpha.at(i)) {
            if (auto why = unfit(quoted, *value, valueSize)) return why;
        }
        if (const QString* source = gadget_.PropSource.at(i)) {
            if (auto why = unfit([&] { return QStringLiteral("the source of ") + quoted(); }, *source, sourceSize))
                return why;
        }
    }
    return std::nullopt;
}

void GadgetWriter::fillEmptyHeaderFields() {
    if (gadget_.Type.isEmpty()) gadget_.Type = QStringLiteral("None");
    if (gadget_.GAppName.isEmpty()) gadget_.GAppName = executableNameUpper();
    if (gadget_.Container.isEmpty()) gadget_.Container = QStringLiteral("None");
    if (gadget_.Tag.isEmpty()) gadget_.Tag = QStringLiteral("0");
}

void GadgetWriter::capturePool() {
    pool_ = Pool{.current = s_.pools.current(), .workspace = s_.pools.Workspace, .catalogueIndex = s_.tables.DBGadgetsPTR};
}

void GadgetWriter::makePoolCurrent() {
    s_.pools.current() = pool_.current;
    s_.tables.DBGadgetsPTR = pool_.catalogueIndex;
}

void GadgetWriter::locateObjectRow() {
    const RecordsetPtr& objects = pool_.current.ObjectsRS;
    // A table that cannot be read leads to adding the row. An empty one needs no count (a
    // count reads every row, so each write would cost more as the pool grows): the seek
    // below finds no row in it, which makes the gadget new just the same.
    if (!objects) {
        step(notSet);
        isNew_ = changed_ = true;
        s_.context.traceEntry(QStringLiteral("WriteMemGadget NOT an Error"),
                              QStringLiteral("Checking Reccount: ") + errtext_);
        return;
    }

    positionsSaved_ = true;
    step([&] { return rememberPosition(objects, objectsAt_); });
    step([&] { return rememberPosition(pool_.current.PropsRS, propsAt_); });
    errtext_.clear();
    step([&] { return objects->setIndex(QStringLiteral("PrimaryKey")); });
    const bool sought = step([&] { return objects->seek(QStringLiteral("="), id_); });
    if (!sought || objects->noMatch()) {
        isNew_ = changed_ = true;
        return;
    }
    compareObjectRow();
}

void GadgetWriter::compareObjectRow() {
    const RecordsetPtr& objects = pool_.current.ObjectsRS;
    auto column = [&](const char* field) {
        QVariant value;
        step([&]() -> Status {
            Result<QVariant> read = objects->value(QString::fromLatin1(field));
            if (!read) return read.status();
            value = *read;
            return Status::ok();
        });
        return value;
    };
    step([&]() -> Status {
        Result<engine::Bookmark> row = objects->bookmark();
        if (!row) return row.status();
        objectRow_ = *row;
        return Status::ok();
    });

    const QVariant rowId = column("ObjectID");
    if (sameIgnoringCase(textOrEmpty(column("Name")), gadget_.Name) && id_ >= 1 && rowId.isValid() &&
        rowId.toLongLong() != gadget_.ObjectID) {
        s_.context.traceEntry(QStringLiteral("WriteMemGadget ERROR"),
                              QStringLiteral("Passed ID: ") + QString::number(gadget_.ObjectID) +
                                  QStringLiteral("Disk ID: ") + rowId.toString());
        status_.failure = QStringLiteral("Error: GadgetIDs Goof");
        return;
    }
    // Stops at the first difference, as only whether to write matters.
    changed_ = textOrEmpty(column("Name")) != gadget_.Name || textOrEmpty(column("Type")) != gadget_.Type ||
               textOrEmpty(column("Container")) != gadget_.Container || column("Level").toLongLong() != gadget_.Level ||
               textOrEmpty(column("GAppName")) != gadget_.GAppName || textOrEmpty(column("Tag")) != gadget_.Tag;
    if (!errtext_.isEmpty()) s_.context.traceEntry(QStringLiteral("WriteMemGadget Check if Write Error"), errtext_);
}

bool GadgetWriter::beginTransaction() {
    if (!step([&] {
            if (!pool_.workspace) return notSet();
            entryDepth_ = pool_.workspace->transactionDepth();
            return pool_.workspace->beginTrans();
        })) {
        fail(QLatin1String(kWritingFailed) + lastError_.description);
        return false;
    }
    inTransaction_ = true;
    return true;
}

void GadgetWriter::setObjectColumn(const QString& column, const QVariant& value) {
    errtext_.clear();
    if (step([&] { return pool_.current.ObjectsRS->setValue(column, value); })) return;
    s_.context.traceEntry(QStringLiteral("WriteMemGadget ") + column + QStringLiteral(" Error"), errtext_);
    // A header without this column would be stored as another gadget than the one asked for.
    fail(QLatin1String(kWritingFailed) + column + QStringLiteral(": ") + lastError_.description);
}

void GadgetWriter::writeObjectRow() {
    const RecordsetPtr& objects = pool_.current.ObjectsRS;
    if (!objects) {
        step(notSet);
        fail(QLatin1String(kWritingFailed) + lastError_.description);
        return;
    }
    const bool editing = isNew_ ? step([&] { return objects->addNew(); })
                                // The reload may have moved the recordset; the row to edit is the one found.
                                : (!objectRow_ || step([&] { return objects->setBookmark(*objectRow_); })) &&
                                      step([&] { return objects->edit(); });
    if (!editing) {
        fail(QLatin1String(kWritingFailed) + lastError_.description);
        return;
    }
    setObjectColumn(QStringLiteral("Name"), gadget_.Name);
    setObjectColumn(QStringLiteral("Type"), gadget_.Type);
    setObjectColumn(QStringLiteral("GAppName"), gadget_.GAppName);
    setObjectColumn(QStringLiteral("Container"), gadget_.Container);
    setObjectColumn(QStringLiteral("Tag"), gadget_.Tag);
    setObjectColumn(QStringLiteral("Level"), gadget_.Level);

    if (!ok()) return;
    if (!saveWithRetries([&] { return objects->update(); })) {
        // Without its row the properties would belong to no object (or to another one).
        fail(QLatin1String(kWritingFailed) + lastError_.description);
        return;
    }
    std::optional<std::int32_t> key;
    step([&] { return objects->setBookmark(objects->lastModified()); });
    step([&]() -> Status {
        Result<std::int32_t> read = longField(objects, QStringLiteral("ObjectID"));
        if (!read) return read.status();
        key = *read;
        return Status::ok();
    });
    if (!key) {
        fail(QLatin1String(kWritingFailed) + lastError_.description);
        return;
    }
    gadget_.ObjectID = *key;
    id_ = *key;
}

bool GadgetWriter::saveWithRetries(const std::function<Status()>& save) {
    // Attempts that meet the lock fail quietly; only the outcome is recorded.
    Error last;
    Trap quiet([&last](const Error& error) { last = error; });
    bool saved = quiet(save);
    for (int attempt = 0; !saved && locked(last) && attempt < kMoreAttempts; ++attempt) {
        s_.freeLocks();
        s_.context.waitForLock(kRetryPauseSeconds);
        saved = quiet(save);
    }
    if (saved) return true;
    s_.freeLocks();
    trapped(last);
    return false;
}

void GadgetWriter::fail(const QString& status) {
    if (ok()) status_.failure = status;
}

void GadgetWriter::finish() {
    const RecordsetPtr& objects = pool_.current.ObjectsRS;
    const RecordsetPtr& props = pool_.current.PropsRS;
    const int objectsMode = objects ? int(objects->editMode()) : 0;
    const int propsMode = props ? int(props->editMode()) : 0;
    if (objectsMode != 0 || propsMode != 0) {
        s_.context.traceEntry(QStringLiteral("NT WriteMemGadget Error"),
                              QStringLiteral("A Recordset is Still in EditMode: ObjectsRS: ") +
                                  QString::number(objectsMode) + QStringLiteral("PropsRS: ") +
                                  QString::number(propsMode));
        // A buffer left behind would be read as the current row by the next routine.
        if (objectsMode != 0) step([&] { return objects->cancelUpdate(); });
        if (propsMode != 0) step([&] { return props->cancelUpdate(); });
    }

    endTransaction();

    if (positionsSaved_) {
        step([&] { return restoreIndex(objects, objectsAt_); });
        step([&] { return restoreBookmark(objects, objectsAt_); });
        step([&] { return restoreIndex(props, propsAt_); });
        step([&] { return restoreBookmark(props, propsAt_); });
    }
    makePoolCurrent();
    s_.freeLocks();
    s_.context.traceEntry(QStringLiteral("WriteMemGadget Time"),
                          TimeText::single(static_cast<float>(s_.context.clock().elapsedSeconds() - started_)));
}

// Closes the levels this call opened (none when a caller's transaction encloses it): commits
// a successful write, rolls back any other, so the pool holds the old gadget or the new one.
void GadgetWriter::endTransaction() {
    if (!inTransaction_) return;
    const std::shared_ptr<engine::Workspace>& workspace = pool_.workspace;
    errtext_.clear();
    bool committed = ok();
    while (committed && workspace->transactionDepth() > entryDepth_) {
        committed = step([&] { return workspace->commitTrans(); });
    }
    if (!committed) {
        fail(QLatin1String(kWritingFailed) + lastError_.description);
        while (workspace->transactionDepth() > entryDepth_) {
            if (!step([&] { return workspace->rollback(); })) break;
        }
        // The key of a row that was rolled back would name no object, or a later one.
        gadget_.ObjectID = entryObjectId_;
        id_ = entryId_;
    }
    inTransaction_ = false;
}

Outcome writeGadget(Session& session, std::int32_t& id, Gadget& gadget) { return GadgetWriter(session, id, gadget).run(); }

QString WriteMemGadget(Session& session, std::int32_t& id, Gadget& gadget) { return writeGadget(session, id, gadget).text(); }

}  // namespace mnemora::store
