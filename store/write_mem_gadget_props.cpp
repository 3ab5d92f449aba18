// The property phase of WriteMemGadget: the stored copy, and the Props rows deleted, added
// and edited so that they match the record.
#include "base/protocol_texts.h"
#include "engine/errors.h"
#include "host/windows_path.h"
#include "store/gadget_writer.h"
#include "store/property_ops.h"
#include "store/read_gadget_by_id.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace mnemora::store {

namespace {

constexpr auto kPropertyMissing = "Error Locating Existing (Disk) Object's Property: ";
constexpr auto kWritingFailed = "Error Writing Gadget: ";
// The Props columns, named once: a gadget writes each of them per property.
const QString kObjectId = QStringLiteral("ObjectID");
const QString kProperty = QStringLiteral("Property");
const QString kValueAlpha = QStringLiteral("ValueAlpha");
const QString kValueNum = QStringLiteral("ValueNum");
const QString kPropSource = QStringLiteral("PropSource");
const QString kPropType = QStringLiteral("PropType");
// The columns of a new Props row, in the order addProperties gives their values.
const QStringList kNewRowColumns{kObjectId, kProperty, kValueAlpha, kValueNum, kPropSource, kPropType};
// New rows handed to the engine at once: a gadget of a million properties is written in
// steps, not copied whole.
constexpr std::size_t kRowsPerAdd = 1024;

// The last entry a walk over 1..TotalProperties can find a name in. A client's record may
// count far more entries than its arrays hold (up to the largest count, where the walk's
// own counter would overflow); the entries past the names have nothing to write.
std::int32_t lastNamedEntry(const Gadget& g) { return std::min(g.TotalProperties, g.Propity.upperBound()); }

}  // namespace

void GadgetWriter::loadDiskCopy() {
    const Gadget* entry = s_.tables.DBGadgets.at(pool_.catalogueIndex);
    if (entry && s_.byIdRecaller) {
        QString clause = reloadClause(*entry);
        // Without the command, nothing was read: the identifier check below reports it.
        const Result<Gadget> recalled = s_.byIdRecaller->RecallByID(id_, clause);
        disk_ = recalled ? recalled.value() : Gadget();
        makePoolCurrent();
    } else {
        (void)readGadgetById(s_, id_);
        disk_ = s_.records.WorkGadget;
    }
    if (disk_.ObjectID != id_) {
        const QString text = QStringLiteral("Error: Recall Object failed to find the disk object: ") +
                             QString::number(id_) + QStringLiteral(" Got: ") + QString::number(disk_.ObjectID);
        s_.context.traceEntry(QStringLiteral("WriteMemGadget DB Trapped"), text);
        s_.context.errorEntry(QStringLiteral("WriteMemGadget DB Trapped"), text);
        fail(QStringLiteral("Error Locating Existing (Disk) Object"));
    }
}

// "from " and the pool's "DB Name", which finds the pool as long as no earlier catalogue
// entry carries the same file name (in another folder); then the full file name, which
// finds this one, so that the copy never comes from another pool.
QString GadgetWriter::reloadClause(const Gadget& entry) const {
    RoutineContext& context = s_.context;
    const QString dbName = GetMemoryProperty(entry, QStringLiteral("DB Name"), context);
    const QString clause = QStringLiteral("from ") + dbName;
    const QString wanted = dbName.toUpper();
    const std::optional<int> first = s_.tables.DBGadgets.findIf([&](const Gadget& other) {
        const QString name = GetMemoryProperty(other, QStringLiteral("DB Name"), context).toUpper();
        const QString path = host::withBackslash(GetMemoryProperty(other, QStringLiteral("Path"), context).toUpper());
        return wanted == name || wanted == path + name;
    });
    if (!first || *first == pool_.catalogueIndex) return clause;
    const QString path = GetMemoryProperty(entry, QStringLiteral("Path"), context);
    if (path.isEmpty() || path == texts::kNotFound) return clause;
    return QStringLiteral("from ") + host::withBackslash(path.toUpper()) + wanted;
}

// Rows of the stored copy whose name the record no longer holds (letter case counts).
void GadgetWriter::deleteDiskOnlyProperties() {
    if (disk_.TotalProperties <= 0) return;
    QSet<QString> names;
    for (std::int32_t i = 1; i <= lastNamedEntry(gadget_); ++i) {
        if (const QString* name = gadget_.Propity.at(i)) names.insert(*name);
    }
    for (std::int32_t j = 1; j <= lastNamedEntry(disk_); ++j) {
        const QString* name = disk_.Propity.at(j);
        const std::int32_t* propertyId = disk_.PropertyID.at(j);
        if (!name || !propertyId || names.contains(*name)) continue;
        if (!seekStoredProperty(*propertyId, *name)) {
            fail(QLatin1String(kPropertyMissing) + *name);
            return;
        }
        const RecordsetPtr& props = pool_.current.PropsRS;
        if (!saveWithRetries([&] { return props->remove(); })) {
            fail(QLatin1String(kWritingFailed) + QStringLiteral("property \"") + *name + QStringLiteral("\": ") +
                 lastError_.description);
            return;
        }
    }
}

// The rows the stored copy lacks are added, those that differ are edited. Rows of names
// that were deleted above cannot match a name the record holds, so the copy needs no reload.
// Entries of one name (several "IS") pair in order with the stored rows of that name: the
// k-th entry with the k-th row, an entry beyond the stored rows gets a row of its own, and a
// stored row beyond the entries stays. So one entry never overwrites another's row.
void GadgetWriter::writeProperties() {
    QHash<QString, QList<std::int32_t>> stored;  // name -> its entries in the stored copy
    for (std::int32_t j = 1; j <= lastNamedEntry(disk_); ++j) {
        if (const QString* name = disk_.Propity.at(j)) stored[*name].append(j);
    }
    QHash<QString, qsizetype> seen;
    std::vector<std::int32_t> added;  // new entries with a value in every column, in order
    for (std::int32_t i = 1; i <= lastNamedEntry(gadget_) && ok(); ++i) {
        const QString* name = gadget_.Propity.at(i);
        if (!name) continue;  // a record shorter than its count: nothing to store
        const qsizetype occurrence = seen[*name]++;
        const auto rows = stored.constFind(*name);
        const std::int32_t j = rows != stored.cend() && occurrence < rows->size() ? rows->at(occurrence) : 0;
        if (j == 0 && hasEveryColumn(i)) {
            added.push_back(i);
            if (added.size() == kRowsPerAdd) addProperties(added);
        } else if (j == 0) {
            // Rows get their identifiers in the record's order.
            addProperties(added);
            if (ok()) writeProperty(i, *name, true);
        } else if (propertyChanged(i, j)) {
            const std::int32_t* propertyId = disk_.PropertyID.at(j);
            if (!propertyId || !seekStoredProperty(*propertyId, *name)) {
                fail(QLatin1String(kPropertyMissing) + *name);
                return;
            }
            writeProperty(i, *name, false);
        }
    }
    addProperties(added);
}

bool GadgetWriter::hasEveryColumn(std::int32_t i) const {
    return gadget_.ValueAlpha.at(i) && gadget_.ValueNum.at(i) && gadget_.PropSource.at(i) && gadget_.PropType.at(i);
}

// New rows go to the pool in as few writes as the engine makes of them, and `entries` is
// emptied. A write that meets the lock is tried again from the first row not stored; a
// failure is reported at the property whose row it concerns.
void GadgetWriter::addProperties(std::vector<std::int32_t>& entries) {
    const std::vector<std::int32_t> taken = std::exchange(entries, {});
    if (taken.empty() || !ok()) return;
    const RecordsetPtr& props = pool_.current.PropsRS;
    if (!props) {
        writeProperty(taken.front(), *gadget_.Propity.at(taken.front()), true);
        return;
    }
    std::vector<std::vector<QVariant>> rows;
    rows.reserve(taken.size());
    for (std::int32_t i : taken) {
        rows.push_back({QVariant(gadget_.ObjectID), QVariant(*gadget_.Propity.at(i)), QVariant(*gadget_.ValueAlpha.at(i)),
                        QVariant(*gadget_.ValueNum.at(i)), QVariant(*gadget_.PropSource.at(i)),
                        QVariant(*gadget_.PropType.at(i))});
    }
    std::size_t written = 0;
    const bool saved = saveWithRetries([&]() -> Status {
        std::size_t more = 0;
        Status status = props->addRows(kNewRowColumns, std::span(rows).subspan(written), more);
        written += more;
        return status;
    });
    if (saved) return;
    const std::int32_t failed = taken[std::min(written, taken.size() - 1)];
    propertyFailed(failed, *gadget_.Propity.at(failed));
}

void GadgetWriter::propertyFailed(std::int32_t i, const QString& name) {
    const QString* value = gadget_.ValueAlpha.at(i);
    s_.context.errorEntry(QStringLiteral("Trapped WriteMemGadget Error"),
                          QStringLiteral("Field: ") + name + QLatin1Char('/') + (value ? *value : QString()));
    fail(QLatin1String(kWritingFailed) + QStringLiteral("property \"") + name + QStringLiteral("\": ") +
         lastError_.description);
}

// Value and source compare without regard to letter case; an entry the record lacks counts
// as a change.
bool GadgetWriter::propertyChanged(std::int32_t i, std::int32_t j) const {
    const QString* value = gadget_.ValueAlpha.at(i);
    const QString* source = gadget_.PropSource.at(i);
    const std::int16_t* type = gadget_.PropType.at(i);
    const QString* storedValue = disk_.ValueAlpha.at(j);
    const QString* storedSource = disk_.PropSource.at(j);
    const std::int16_t* storedType = disk_.PropType.at(j);
    if (!value || !source || !type || !storedValue || !storedSource || !storedType) return true;
    return !sameIgnoringCase(*value, *storedValue) || !sameIgnoringCase(*source, *storedSource) || *type != *storedType;
}

bool GadgetWriter::seekStoredProperty(std::int32_t propertyId, const QString& name) {
    const RecordsetPtr& props = pool_.current.PropsRS;
    if (!props) {
        step([] { return Status(engine::errors::objectNotSet()); });
        return false;
    }
    if (props->index() != QLatin1String("PropertyID"))
        step([&] { return props->setIndex(QStringLiteral("PropertyID")); });
    if (!step([&] { return props->seek(QStringLiteral("="), propertyId); }) || props->noMatch()) return false;
    // A row of another object or name means the copy is not this object's: never touch it.
    Result<QString> storedName = textField(props, QStringLiteral("Property"));
    Result<std::int32_t> owner = longField(props, QStringLiteral("ObjectID"));
    return storedName && *storedName == name && owner && *owner == gadget_.ObjectID;
}

void GadgetWriter::writeProperty(std::int32_t i, const QString& name, bool isNew) {
    const RecordsetPtr& props = pool_.current.PropsRS;
    // Every column is written, or the gadget is not stored: a row missing a value would
    // be a silent loss.
    bool whole = step([&]() -> Status {
        if (!props) return engine::errors::objectNotSet();
        return isNew ? props->addNew() : props->edit();
    });
    auto column = [&](const QString& field, const QVariant& value) {
        if (whole) whole = step([&] { return props->setValue(field, value); });
    };
    column(kObjectId, gadget_.ObjectID);
    column(kProperty, name);
    if (const QString* value = gadget_.ValueAlpha.at(i)) column(kValueAlpha, *value);
    if (const double* number = gadget_.ValueNum.at(i)) column(kValueNum, *number);
    if (const QString* source = gadget_.PropSource.at(i)) column(kPropSource, *source);
    if (const std::int16_t* type = gadget_.PropType.at(i)) column(kPropType, *type);
    if (whole && saveWithRetries([&] { return props->update(); })) return;
    propertyFailed(i, name);
}

}  // namespace mnemora::store
