/*
 * Registers one pool file in the registry pool (pool 0) and opens it in the calling instance.
 * Registrar::run switches to the registry, reads the request, finds or adds the pool's catalogue
 * entry, makes or refreshes its application record and its three recordset index records, then
 * calls OpenJetDataBase. Each record is stored through the session's memorizer on a copy, and the
 * identifier it gets is written back only while the record at that index still has the same Name.
 * Outcomes are written into the request as "DBGadgetsPTR", "DBGadgetStatus" and
 * "AppDBGadgetStatus"; errors go to the trace and error entries through trap_.
 */
#include "pools/register_database.h"

#include "base/leading_number.h"
#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/errors.h"
#include "host/windows_path.h"
#include "pools/db_switch.h"
#include "pools/open_jet_database.h"
#include "pools/pool_names.h"
#include "pools/pool_return.h"
#include "pools/table_slots.h"
#include "store/property_ops.h"
#include "store/read_gadget_by_name.h"
#include "store/time_text.h"

#include <cmath>
#include <limits>
#include <optional>

namespace mnemora::pools {

namespace {

const QString kLabel = QStringLiteral("RegisterDatabase");
const QString kTrappedLabel = QStringLiteral("RegisterDatabase Trapped Error");
const QString kCounter = QStringLiteral("Last DBGadget Name Index");

// The counter's next value as the registry keeps it: plain decimal digits.
QString nextCounterText(const QString& last) {
    // A last value of "41" gives "42", and one without a number counts as 0 and gives "1". Whole
    // values below 1e15 are printed as integers, since QString::number on a double would write
    // 1000000 as "1e+06"; other values keep 15 significant digits.
    const double value = leadingNumber(last).valueOr(0) + 1;
    if (std::floor(value) == value && std::abs(value) < 1e15) return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

class Registrar {
public:
    Registrar(store::Session& session, store::Gadget& request)
        : s_(session), request_(request), trap_([this](const Error& error) {
              const QString text = QStringLiteral("Error: ") + error.description;
              s_.context.traceEntry(kTrappedLabel, text);
              s_.context.errorEntry(kTrappedLabel, text);
          }) {}

    void run() {
        s_.context.traceEntry(QStringLiteral("RegisterDatabase Start *********************************"),
                              QStringLiteral("************************"));
        {
            // Its own block makes the switch back happen before the End trace; OpenJetDataBase
            // leaves the new pool current, so the caller's pool is current again when the block
            // ends.
            const PoolReturn back(s_);
            // The catalogue and application tables read below are the registry's, so any pool
            // above 0 is left first.
            if (back.saved() > 0) (void)switchTo(0);
            if (readRequest()) {
                // Only a check: when the executable is missing from AppGadgets a message is shown
                // and registration goes on.
                findMyself();
                const int index = findOrAddEntry();
                if (index >= 0) {
                    // Taken by value: the stores below go through MEMORIZE, which may grow the
                    // tables, so a pointer into DBGadgets might not stay valid.
                    const store::Gadget entry = *s_.tables.DBGadgets.at(index);
                    applicationRecord(entry);
                    indexRecords(entry);
                    openPool(entry);
                }
            }
        }
        s_.context.traceEntry(QStringLiteral("RegisterDatabase End *********************************"),
                              QStringLiteral("************************"));
    }

private:
    store::RoutineContext& context() { return s_.context; }
    QString get(const store::Gadget& record, const QString& name) {
        return store::GetMemoryProperty(record, name, s_.context);
    }
    void set(store::Gadget& record, const QString& name, const QString& value) {
        (void)store::SetMemoryProperty(record, name, value, s_.context);
    }
    bool switchTo(std::int16_t index) { return SwitchPool(s_, index).ok(); }

    // A request without a file name would catalogue a pool named "NOT FOUND".
    bool readRequest() {
        key_ = get(request_, QStringLiteral("DB Path and Name")).toUpper();
        dbName_ = get(request_, QStringLiteral("DB Name"));
        // The key is upper-cased here once; findOrAddEntry upper-cases each entry's Path plus DB
        // Name to compare with it.
        if (dbName_ == texts::kNotFound || dbName_.isEmpty() || key_ == texts::kNotFound) {
            trap_([] { return Status(classic::error(classic::Fault::BadFileName)); });
            set(request_, QStringLiteral("DBGadgetStatus"), QStringLiteral("Error"));
            return false;
        }
        return true;
    }

    void findMyself() {
        const QString me = store::executableNameUpper();
        if (s_.tables.AppGadgets.find(me, store::Match::IgnoreCase, 1)) return;
        context().showMessage(QStringLiteral("RegisterDatabase Function didn't find itself"),
                              me + QStringLiteral(" Error"), false);
    }

    // The catalogue index of the pool, found or added; -1 when the table cannot grow.
    int findOrAddEntry() {
        // Entries match by file, not by Name: Path "c:\data" and DB Name "notes.mdb" match the key
        // "C:\DATA\NOTES.MDB", withBackslash supplying the separator.
        const std::optional<int> found = s_.tables.DBGadgets.findIf([&](const store::Gadget& entry) {
            return (host::withBackslash(get(entry, QStringLiteral("Path"))) + get(entry, QStringLiteral("DB Name")))
                       .toUpper() == key_;
        });
        if (!found) return addEntry();
        set(request_, QStringLiteral("DBGadgetsPTR"), QString::number(*found));
        set(request_, QStringLiteral("DBGadgetStatus"), QStringLiteral("Found"));
        return *found;
    }

    int addEntry() {
        store::PoolTables& t = s_.tables;
        // A negative index means the catalogue cannot grow; the request then gets neither
        // DBGadgetsPTR nor a status.
        const int index = t.DBGadgets.append(store::Gadget());
        if (index < 0) {
            trap_([] { return Status(engine::errors::overflow()); });
            return -1;
        }
        set(request_, QStringLiteral("DBGadgetsPTR"), QString::number(index));
        set(request_, QStringLiteral("DBGadgetStatus"), QStringLiteral("Added"));

        // The entry starts from the template's properties; ObjectID is reset to 0 so the
        // template's identifier is not reused, and storeEntry takes the one MEMORIZE assigns.
        store::Gadget entry = templateEntry(index);
        const QDateTime now = context().clock().now();
        const store::TimeText texts;
        entry.ObjectID = 0;
        entry.Tag = QStringLiteral("RegisterDatabase: MyDBPTR>DBGadgetsCNTR ") + texts.shortDate(now.date());
        // The upper-cased file name plus the next counter value, e.g. "NOTES.MDB-42", keeps two
        // files of the same name apart.
        entry.Name = dbName_.toUpper() + QLatin1Char('-') + nextName();
        entry.Type = QStringLiteral("DBGadget");
        entry.Container = QStringLiteral("AppGadget");
        set(entry, QStringLiteral("DB Name"), dbName_.toUpper());
        set(entry, QStringLiteral("Path"), host::withBackslash(get(request_, QStringLiteral("DB Path"))));
        set(entry, QStringLiteral("Date Created"),
            texts.monthDayYear(now.date()) + QLatin1Char(' ') + texts.longTime(now.time()));
        if (const auto createdBy = store::findProperty(request_, QStringLiteral("Created by"), s_.context))
            set(entry, QStringLiteral("Created by"), *createdBy);
        set(entry, QStringLiteral("AutoOpen"), texts::kTrue);

        // The entry is in the catalogue before anything is stored, so that a store that
        // looks the registry up meanwhile never registers this pool a second time.
        t.DBGadgets.set(index, entry);
        storeEntry(index);
        return index;
    }

    // The entry a new one starts from: "DB GadgetsPTR Template" (0 or no number: 1). An
    // index that names no entry gives an empty one.
    store::Gadget templateEntry(int newIndex) {
        // With no number, or 0, the template is entry 1. For a new entry at index 5, a template of
        // 3 copies entry 3; 7 traps subscript-out-of-range and gives an empty entry; 5 gives an
        // empty entry with no trap.
        const Result<double> number = leadingNumber(get(request_, QStringLiteral("DB GadgetsPTR Template")));
        double wanted = number ? number.value() : 0;
        if (wanted == 0) wanted = 1;
        const store::Gadget* found = nullptr;
        // Only indices below the new one are tried, so the still-empty new entry is never its own
        // template.
        if (wanted >= 0 && wanted < newIndex) found = s_.tables.DBGadgets.at(static_cast<long long>(wanted));
        if (found) return *found;
        if (wanted != newIndex) trap_([] { return Status(engine::errors::subscriptOutOfRange()); });
        return store::Gadget();
    }

    // Advances the name counter and stores it; the new value names the entry.
    QString nextName() {
        store::Gadget& definition = s_.records.DBGadgetDefinition;
        if (definition.Name.isEmpty()) {
            // Not read from the registry yet: stored under the name wake-up reads it by.
            definition.Name = definition.Type = QStringLiteral("DBGadget Definition");
            definition.Container = QStringLiteral("KDS Registry");
        }
        // The counter is stored before the entry, so a number is used up even when the entry's own
        // store fails.
        const QString next = nextCounterText(get(definition, kCounter));
        set(definition, kCounter, next);
        (void)storeInRegistry(definition);
        return next;
    }

    // MEMORIZE works on a copy, since it may grow the tables; the identifier it assigns is
    // taken back into the entry, which is found again by its Name.
    void storeEntry(int index) {
        const store::Gadget* held = s_.tables.DBGadgets.at(index);
        if (!held) return;
        store::Gadget copy = *held;
        if (!storeInRegistry(copy)) return;
        store::Gadget* again = s_.tables.DBGadgets.at(index);
        if (again && again->Name == copy.Name) again->ObjectID = copy.ObjectID;
    }

    void applicationRecord(const store::Gadget& entry) {
        store::PoolTables& t = s_.tables;
        const QString key = applicationKey(entry);
        std::optional<int> found = t.AppDBGadgets.find(key, store::Match::Exact);
        if (found) {
            set(request_, QStringLiteral("AppDBGadgetStatus"), QStringLiteral("Found"));
        } else {
            // On overflow the request gets no AppDBGadgetStatus and AppDBGadgetsPTR keeps its
            // value.
            if (t.AppDBGadgets.isFull()) {
                trap_([] { return Status(engine::errors::overflow()); });
                return;
            }
            // "DBGadgets ID" records the entry's ObjectID, which stays 0 when a new entry's store
            // returned no identifier.
            store::Gadget record = s_.records.BlankObject;
            record.ObjectID = 0;
            record.Type = QStringLiteral("AppDBGadget");
            record.Name = key;
            record.Container = store::executableNameUpper();
            record.Tag = QStringLiteral("RegisterDatabase/AppDBGadgetsPTR > AppDBGadgetsCNTR");
            set(record, QStringLiteral("Show DB to User"),
                store::findProperty(request_, QStringLiteral("Show DB to User"), s_.context).value_or(texts::kTrue));
            set(record, QStringLiteral("DB Name"), get(entry, QStringLiteral("DB Name")));
            set(record, QStringLiteral("DBGadgets ID"), QString::number(entry.ObjectID));
            set(record, QStringLiteral("Enabled"), texts::kTrue);
            set(record, QStringLiteral("Open in this App?"), texts::kTrue);
            found = t.AppDBGadgets.append(std::move(record));
            set(request_, QStringLiteral("AppDBGadgetStatus"), QStringLiteral("Added"));
        }
        t.AppDBGadgetsPTR = static_cast<std::int16_t>(*found);

        store::Gadget* record = t.AppDBGadgets.at(*found);
        // An older record without "Enabled" gets "True"; a found record is stored again either
        // way.
        if (!store::findProperty(*record, QStringLiteral("Enabled"), s_.context)) set(*record, QStringLiteral("Enabled"), texts::kTrue);
        store::Gadget copy = *record;
        if (!storeInRegistry(copy)) return;
        store::Gadget* again = t.AppDBGadgets.at(*found);
        if (again && again->Name == copy.Name) again->ObjectID = copy.ObjectID;
    }

    // One index record per table. A record of that name held in memory already (the pool
    // was registered before) is refreshed rather than added again: duplicates would pile up
    // with every registration, and its table slot stays as the opening wrote it.
    void indexRecords(const store::Gadget& entry) {
        store::PoolTables& t = s_.tables;
        const QString key = applicationKey(entry);
        const QString dbName = get(entry, QStringLiteral("DB Name"));
        for (const QString& table : kPoolTableNames) {
            const QString name = key + QLatin1Char('-') + table;
            // Names take the form "<EXE>-NOTES.MDB-42-Objects", the form OpenJetDataBase's
            // attachTables matches.
            std::optional<int> slot = t.AppRSGadgets.find(name, store::Match::Exact);
            if (!slot) {
                if (t.AppRSGadgets.isFull()) {
                    trap_([] { return Status(engine::errors::overflow()); });
                    return;
                }
                store::Gadget record = s_.records.BlankObject;
                record.ObjectID = 0;
                record.Type = QStringLiteral("AppRSGadget");
                record.Name = name;
                record.Container = store::executableNameUpper();
                set(record, QStringLiteral("RS Index"), QStringLiteral("?"));
                slot = t.AppRSGadgets.append(std::move(record), store::EmptyStart::AtZero);
            }
            t.AppRSGadgetsPTR = static_cast<std::int16_t>(*slot);
            store::Gadget* record = t.AppRSGadgets.at(*slot);
            set(*record, QStringLiteral("DB Name"), dbName);
            set(*record, QStringLiteral("RS Name"), QStringLiteral("RS") + table);
            set(*record, QStringLiteral("RS Source"), table);
            // A record made here has ObjectID 0; taking the registry object's identifier ties the
            // store to that object instead of a new one.
            if (record->ObjectID == 0) record->ObjectID = storedIdentifierOf(name);

            store::Gadget copy = *record;
            if (!storeInRegistry(copy)) continue;
            store::Gadget* again = t.AppRSGadgets.at(*slot);
            if (again && again->Name == copy.Name) again->ObjectID = copy.ObjectID;
        }
    }

    // The identifier of the registry's object named `name`, or 0. Only the registry is asked:
    // an identifier taken from another pool would overwrite an unrelated registry object.
    std::int32_t storedIdentifierOf(const QString& name) {
        // When the switch fails, 0 is returned rather than an identifier read from another pool.
        if (!switchTo(0)) return 0;
        store::Gadget pattern;
        pattern.Name = name;
        if (!store::readGadgetByName(s_, name, pattern).ok()) return 0;
        // The identifier counts only when the record read back carries exactly this Name.
        return pattern.Name == name ? pattern.ObjectID : 0;
    }

    void openPool(const store::Gadget& entry) {
        store::Gadget copy = entry;
        // The result's Name is set only on an "Error:" text, which is traced; the registration
        // already stored is kept.
        const store::Gadget opened = OpenJetDataBase(s_, copy);
        if (!opened.Name.isEmpty()) context().traceEntry(kLabel, opened.Name);
    }

    // Stores `record` in the registry pool through MEMORIZE; false when it was not stored.
    bool storeInRegistry(store::Gadget& record) {
        if (!s_.memorizer) {
            trap_([] { return Status(engine::errors::objectNotSet()); });
            return false;
        }
        QString clause = QStringLiteral("IN ") + s_.registryPathFile;
        Result<store::Gadget> stored = s_.memorizer->Memorize(record, clause);
        if (!stored) {
            trap_([&] { return stored.status(); });
            return false;
        }
        // A non-empty Status means the store did not happen: it is logged under its own label, not
        // through trap_, and the record keeps the identifier it had.
        if (!stored->Status.isEmpty()) {
            const QString text = record.Name + QStringLiteral(" / ") + stored->Status;
            context().traceEntry(QStringLiteral("RegisterDatabase Store Error"), text);
            context().errorEntry(QStringLiteral("RegisterDatabase Store Error"), text);
            return false;
        }
        return true;
    }

    store::Session& s_;
    store::Gadget& request_;
    Trap trap_;
    QString key_;
    QString dbName_;
};

}  // namespace

void RegisterDatabase(store::Session& session, store::Gadget& request) { Registrar(session, request).run(); }

}  // namespace mnemora::pools
