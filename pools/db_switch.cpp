#include "pools/db_switch.h"

#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/errors.h"
#include "host/errors.h"
#include "host/host_context.h"
#include "pools/pool_file_check.h"
#include "pools/pool_names.h"
#include "pools/table_slots.h"
#include "store/property_ops.h"
#include "store/time_text.h"

#include <array>
#include <optional>

namespace mnemora::pools {

namespace {

const QString kLabel = QStringLiteral("DBSwitch");
const QString kTrappedLabel = QStringLiteral("DBSwitch Trapped Error ");
const QString kOpenHere = QStringLiteral("Open in this App?");
const QString kEnabled = QStringLiteral("Enabled");

// An empty database or recordset slot; the search below meets these on purpose.
bool isUnsetSlot(const QString& description) {
    return description == engine::errors::objectNotSet().description ||
           description == engine::errors::objectInvalid().description;
}

using TableSet = std::array<std::shared_ptr<engine::Recordset>, 3>;

// The pool's three tables as this instance holds them (null where it holds none), from the
// instance's own record of its slots: the slot numbers in the shared recordset index may
// be another instance's, and a slot of this instance with that number may hold a table of
// another pool.
TableSet tablesHeld(const store::OpenPools& pools, const QString& fullFileName) {
    TableSet tables;
    for (std::size_t i = 0; i < kPoolTableNames.size(); ++i) {
        const auto slot = pools.TableSlots.constFind(tableKey(fullFileName, kPoolTableNames[i]));
        if (slot == pools.TableSlots.cend()) continue;
        if (const auto* held = pools.OpenRS.at(*slot); held && *held) tables[i] = *held;
    }
    return tables;
}

// The names of the tables missing from `tables`, or "" when all three are there.
QString missingTables(const TableSet& tables) {
    QStringList missing;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (!tables[i]) missing.push_back(kPoolTableNames[i]);
    }
    return missing.join(QStringLiteral(", "));
}

// The pool's file; for an entry that is there but no regular file (a folder, a device, a
// pipe), what it is.
QString missingFileDetail(const host::HostContext& host, const QString& fullFileName) {
    const Status regular = CheckRegularFile(host, fullFileName);
    if (regular || regular.number() == host::errors::kFileNotFound) return fullFileName;
    return regular.description();
}

QString missingFileText(const host::HostContext& host, const QString& fullFileName) {
    return SwitchOutcome{SwitchOutcome::FileNotFound, missingFileDetail(host, fullFileName)}.text();
}

// The registry's tables, which live in OpenRS slots 0..2 of every instance.
TableSet registryTables(const store::OpenPools& pools) {
    TableSet tables;
    for (int slot = 0; slot < kRegistryTableSlots; ++slot) {
        if (const auto* recordset = pools.OpenRS.at(slot); recordset && *recordset) tables[slot] = *recordset;
    }
    return tables;
}

// The slot of the instance's open database named `fullFileName` (slots 1 on), if any.
std::optional<int> openSlotOf(const store::OpenPools& pools, const QString& fullFileName) {
    for (int k = 1; k <= pools.OpenDBCNTR; ++k) {
        const auto* slot = pools.OpenDBs.at(k);
        if (slot && *slot && store::sameIgnoringCase((*slot)->name(), fullFileName)) return k;
    }
    return std::nullopt;
}

// What the switch needs to know of the catalogue entry, copied out because storing a record
// through MEMORIZE may switch pools and grow the tables meanwhile.
struct PoolFacts {
    QString name;
    QString dbNameUpper;
    QString fullFileName;
    QString key;
    std::int32_t objectId = 0;
};

class Switcher {
public:
    Switcher(store::Session& session, std::int16_t target)
        : s_(session), target_(target), trap_([this](const Error& error) { trapped(error); }) {}

    SwitchOutcome run() {
        s_.context.traceEntry(QStringLiteral("DBSwitch Start *********************************"),
                              QStringLiteral("************************"));
        result_ = SwitchOutcome{};
        switchSteps();
        s_.freeLocks();
        s_.context.traceEntry(QStringLiteral("DBSwitch End *********************************"),
                              QStringLiteral("************************"));
        return result_;
    }

private:
    store::RoutineContext& context() { return s_.context; }
    store::PoolTables& tables() { return s_.tables; }
    store::OpenPools& pools() { return s_.pools; }

    void trapped(const Error& error) {
        remembered_ = error.description;
        const QString text = QStringLiteral("PTR=") + QString::number(target_) + QStringLiteral("/Error=") +
                             error.description;
        context().traceEntry(kTrappedLabel, text);
        // An empty slot is how a pool that is not open shows itself; with one slot per
        // catalogue entry such slots are common, and the error log is kept for real faults.
        if (!isUnsetSlot(error.description)) context().errorEntry(kTrappedLabel, text);
    }

    void switchSteps() {
        const store::Gadget* entry = tables().DBGadgets.at(target_);
        const bool catalogued = entry && target_ <= tables().DBGadgetsCNTR();

        if (catalogued && target_ == tables().DBGadgetsPTR && instanceIsOn(*entry)) {
            context().traceEntry(kLabel, QStringLiteral("Already on ") + entry->Name);
            return;
        }
        if (entry) {
            context().traceEntry(kLabel, QStringLiteral("To: ") + entry->Name);
        } else {
            trap_([] { return Status(engine::errors::subscriptOutOfRange()); });
        }
        if (!catalogued) {
            context().traceEntry(kLabel, QStringLiteral("DB Pointer wrong DBGadgetsPTR: ") +
                                             QString::number(tables().DBGadgetsPTR) + QStringLiteral(" DBToUse: ") +
                                             QString::number(target_));
            result_ = SwitchOutcome{SwitchOutcome::NotCatalogued, {}};
            return;
        }

        const PoolFacts pool = factsOf(*entry);
        if (!host::FileExists(s_.host, pool.fullFileName)) {
            reportMissingFile(pool.fullFileName);
            return;
        }
        // A pool this instance tried to open and refused is not enabled for the application
        // either: nothing about a file that is no pool goes into the registry.
        if (const QString refused = pools().OpenFailures.value(pool.fullFileName);
            !refused.isEmpty() && !openSlotOf(pools(), pool.fullFileName)) {
            result_ = SwitchOutcome{SwitchOutcome::PoolNotUsable, refused};
            context().traceEntry(QStringLiteral("DBSwitch Error "), result_.text());
            return;
        }
        if (!enabledForApplication(pool)) {
            result_ = SwitchOutcome{SwitchOutcome::Disabled, {}};
            return;
        }

        const std::int16_t pointerBefore = tables().DBGadgetsPTR;
        const store::CurrentPool before = pools().current();
        tables().DBGadgetsPTR = target_;
        if (target_ != 0) {
            selectOpenDatabase(pool);
            if (!result_.ok()) return;
            // A pool whose database is open here but whose tables are not is refused rather
            // than served through the previous pool's tables.
            const TableSet held = tablesHeld(pools(), pool.fullFileName);
            if (const QString missing = missingTables(held); !missing.isEmpty()) {
                tables().DBGadgetsPTR = pointerBefore;
                pools().current() = before;
                result_ = SwitchOutcome{SwitchOutcome::PoolNotUsable,
                                        poolFailureText(pool.fullFileName, QStringLiteral("tables not open in this instance: ") + missing)};
                context().traceEntry(QStringLiteral("DBSwitch Error "), result_.text());
                return;
            }
            store::OpenPools& p = pools();
            p.MyDB = *p.OpenDBs.at(p.OpenDBPTR);
            p.MyDBName = p.MyDB->name();
            p.ObjectsRS = held[0];
            p.PropsRS = held[1];
            p.MethodsRS = held[2];
        } else {
            selectRegistry(pointerBefore);
        }
    }

    PoolFacts factsOf(const store::Gadget& entry) {
        PoolFacts pool;
        pool.name = entry.Name;
        pool.dbNameUpper = store::GetMemoryProperty(entry, QStringLiteral("DB Name"), context()).toUpper();
        pool.fullFileName = fullFileName(entry, context());
        pool.key = applicationKey(entry);
        pool.objectId = entry.ObjectID;
        return pool;
    }

    // Whether this instance's current database is pool `entry`'s. The pointer to the current
    // pool is shared by the instances of an apartment while each has its own databases and
    // recordsets, so the pointer alone would let one instance work on the pool another one
    // made current.
    bool instanceIsOn(const store::Gadget& entry) {
        const std::shared_ptr<engine::Database>& current = pools().MyDB;
        if (!current) return false;
        if (target_ == 0) {
            const auto* registry = pools().OpenDBs.at(0);
            return registry && *registry == current;
        }
        return store::sameIgnoringCase(current->name(), fullFileName(entry, context()));
    }

    void reportMissingFile(const QString& fullFileName) {
        result_ = SwitchOutcome{SwitchOutcome::FileNotFound, missingFileDetail(s_.host, fullFileName)};
        context().traceEntry(QStringLiteral("DBSwitch Error "), QStringLiteral("File not found: ") + fullFileName);
        ui::UserInterface* windows = s_.windows;
        if (!windows) return;
        using ui::Control;
        using ui::Form;
        if (!windows->isVisible(Form::Message, Control::CommandClose)) {
            windows->setCaption(Form::Message, fullFileName + QStringLiteral(" Database Not Found"));
            windows->setVisible(Form::Message, Control::CommandClose, false);
            windows->show(Form::Message);
            windows->setVisible(Form::Message, Control::MsgText, true);
            windows->setText(Form::Message, Control::MsgText, QString());
            windows->setText(Form::Message, Control::MsgText,
                             windows->text(Form::Message, Control::MsgText) +
                                 QStringLiteral("Please wait while I delete the Database and Reinitialize the "
                                                "System.  This will take a few seconds\r\n"));
        }
        windows->unload(Form::Message);
    }

    // The per-application check. False iff the application's record disables the pool.
    bool enabledForApplication(const PoolFacts& pool) {
        const std::optional<int> found = tables().AppDBGadgets.find(pool.key, store::Match::Exact);
        if (found) {
            store::Gadget& record = *tables().AppDBGadgets.at(*found);
            QString enabled = store::GetMemoryProperty(record, kEnabled, context());
            if (enabled == texts::kNotFound) {
                (void)store::SetMemoryProperty(record, kEnabled, texts::kTrue, context());
                (void)store::SetMemoryProperty(record, kOpenHere, texts::kTrue, context());
                enabled = texts::kTrue;
                storeInRegistry(*found);
            }
            return enabled != texts::kFalse;
        }

        if (s_.registryFile != pool.dbNameUpper) {
            store::Gadget record = s_.records.BlankObject;
            record.Name = pool.key;
            record.Type = QStringLiteral("AppDBGadget");
            record.Container = store::executableNameUpper();
            record.Tag = store::executableNameUpper() + store::TimeText().shortDate(context().clock().now().date());
            (void)store::SetMemoryProperty(record, QStringLiteral("DB Name"), pool.dbNameUpper, context());
            (void)store::SetMemoryProperty(record, QStringLiteral("DBGadgets ID"), QString::number(pool.objectId),
                                           context());
            (void)store::SetMemoryProperty(record, kEnabled, texts::kTrue, context());
            const int index = tables().AppDBGadgets.append(std::move(record));
            if (index >= 0) storeInRegistry(index);
        }
        return true;
    }

    // Stores AppDBGadgets(index) in the registry pool through MEMORIZE. The clause names the
    // registry by its path in capitals: only "IN " selects a pool, and the per-application
    // records belong in the registry whichever pool is current at this point.
    void storeInRegistry(int index) {
        if (!s_.memorizer) return;
        const store::Gadget* held = tables().AppDBGadgets.at(index);
        if (!held) return;
        // MEMORIZE may switch pools and grow the tables, so it works on a copy; the identifier
        // it assigns is taken back so that the next store updates the same object.
        store::Gadget record = *held;
        QString clause = QStringLiteral("IN ") + s_.registryPathFile;
        Result<store::Gadget> stored = s_.memorizer->Memorize(record, clause);
        if (!stored) {
            trap_([&] { return stored.status(); });
            return;
        }
        store::Gadget* again = tables().AppDBGadgets.at(index);
        if (again && again->Name == record.Name) again->ObjectID = record.ObjectID;
    }

    // Whether slot `slot` belongs to a pool this application does not open: some record of
    // the application names the slot's pool by file name and says "Open in this App?" =
    // "False". Slots are numbered like the catalogue, so slot k is pool DBGadgets(k).
    // `refused`: the "DB Name"s of the application's records that say "Open in this App?" =
    // "False", gathered once per switch (see refusedPools()).
    bool skippedForApplication(int slot, const QStringList& refused) {
        const store::Gadget* entry = tables().DBGadgets.at(slot);
        if (!entry) {
            trap_([] { return Status(engine::errors::subscriptOutOfRange()); });
            return false;
        }
        if (refused.isEmpty()) return false;
        const QString dbName = store::GetMemoryProperty(*entry, QStringLiteral("DB Name"), context());
        for (const QString& name : refused) {
            if (store::sameIgnoringCase(name, dbName)) return true;
        }
        return false;
    }

    QStringList refusedPools() {
        QStringList refused;
        for (int j = 1; j <= tables().AppDBGadgetsCNTR(); ++j) {
            const store::Gadget* record = tables().AppDBGadgets.at(j);
            if (!record) continue;
            if (store::GetMemoryProperty(*record, kOpenHere, context()) == texts::kFalse) {
                refused.push_back(store::GetMemoryProperty(*record, QStringLiteral("DB Name"), context()));
            }
        }
        return refused;
    }

    void selectOpenDatabase(const PoolFacts& pool) {
        store::OpenPools& p = pools();
        const QStringList refused = refusedPools();
        for (p.OpenDBPTR = 1; p.OpenDBPTR <= p.OpenDBCNTR; ++p.OpenDBPTR) {
            const bool skipped = skippedForApplication(p.OpenDBPTR, refused);
            remembered_.clear();
            if (skipped) {
                // The pool asked for is refused for this application; another refused slot
                // says nothing about it, so the search goes on past it.
                if (p.OpenDBPTR == target_) {
                    result_ = SwitchOutcome{SwitchOutcome::NotOpenHere, {}};
                    break;
                }
                continue;
            }
            const auto* slot = p.OpenDBs.at(p.OpenDBPTR);
            if (!slot || !*slot) {
                trap_([] { return Status(engine::errors::objectNotSet()); });
                continue;
            }
            if (store::sameIgnoringCase((*slot)->name(), pool.fullFileName)) {
                result_ = SwitchOutcome{};
                break;
            }
        }

        const bool unsetSlot = remembered_ == engine::errors::objectNotSet().description;
        if (!unsetSlot && p.OpenDBPTR > p.OpenDBCNTR) {
            // A pool this instance failed to open says why, in place of an empty text.
            if (remembered_.isEmpty()) remembered_ = p.OpenFailures.value(pool.fullFileName);
            result_ = SwitchOutcome{SwitchOutcome::NoOpenDatabase,
                                    QStringLiteral(" [") + QStringLiteral("DB Pointer > DB Counter") + QStringLiteral(" DBPTR: ") +
                                        QString::number(p.OpenDBPTR) + QStringLiteral(" Open DBCNTR: ") +
                                        QString::number(p.OpenDBCNTR) + QStringLiteral(" Error was [") + remembered_ +
                                        QStringLiteral("] ")};
            return;
        }
        if (unsetSlot) result_ = SwitchOutcome{SwitchOutcome::DatabaseNotOpen, {}};
    }

    void selectRegistry(std::int16_t pointerBefore) {
        store::OpenPools& p = pools();
        const auto* registry = p.OpenDBs.at(0);
        const TableSet held = registryTables(p);
        const QString missing = missingTables(held);
        if (!registry || !*registry || !missing.isEmpty()) {
            // Without the registry and its tables there is nothing to make current; saying
            // "OK" here would send the caller's writes to whatever pool was current before.
            trap_([] { return Status(engine::errors::objectNotSet()); });
            tables().DBGadgetsPTR = pointerBefore;
            result_ = SwitchOutcome{SwitchOutcome::DatabaseNotOpen, {}};
            return;
        }
        p.MyDB = *registry;
        p.MyDBName = p.MyDB->name();
        p.ObjectsRS = held[0];
        p.PropsRS = held[1];
        p.MethodsRS = held[2];
        tables().DBGadgetsPTR = 0;
        p.OpenDBPTR = 0;
        result_ = SwitchOutcome{};
    }

    store::Session& s_;
    const std::int16_t target_;
    Trap trap_;
    SwitchOutcome result_;
    QString remembered_;
};

}  // namespace

QString SwitchOutcome::text() const {
    switch (kind) {
        case Switched: return QString(texts::kOk);
        case NotCatalogued: return QStringLiteral("Error");
        case FileNotFound: return QStringLiteral("File Not Found: ") + detail;
        case Disabled: return QStringLiteral("Disabled");
        case NotOpenHere: return QStringLiteral("DB Not Open");
        case DatabaseNotOpen: return QStringLiteral("Database Not Open");
        case NoOpenDatabase: return QStringLiteral("Switch Error ") + detail;
        case PoolNotUsable: return QStringLiteral("Pool Not Usable: ") + detail;
    }
    return QString();
}

SwitchOutcome SwitchPool(store::Session& session, std::int16_t index) { return Switcher(session, index).run(); }

QString DBSwitch(store::Session& session, std::int16_t& DBToUse) { return SwitchPool(session, DBToUse).text(); }

QString PoolUnusableReason(store::Session& session, std::int16_t index) {
    const store::PoolTables& t = session.tables;
    const store::OpenPools& p = session.pools;
    const store::Gadget* entry = t.DBGadgets.at(index);
    if (!entry || index > t.DBGadgetsCNTR()) return QStringLiteral("Error");
    const QString full = fullFileName(*entry, session.context);
    if (!host::FileExists(session.host, full)) return missingFileText(session.host, full);
    const QString key = applicationKey(*entry);
    if (const std::optional<int> found = t.AppDBGadgets.find(key, store::Match::Exact);
        found && store::GetMemoryProperty(*t.AppDBGadgets.at(*found), kEnabled, session.context) == texts::kFalse) {
        return QStringLiteral("Disabled");
    }

    if (index == 0) {
        const auto* registry = p.OpenDBs.at(0);
        return registry && *registry && missingTables(registryTables(p)).isEmpty() ? QString()
                                                                                   : QStringLiteral("Database Not Open");
    }

    const QString dbName = store::GetMemoryProperty(*entry, QStringLiteral("DB Name"), session.context);
    const auto refusedHere = [&](const store::Gadget& record) {
        return store::GetMemoryProperty(record, kOpenHere, session.context) == texts::kFalse &&
               store::sameIgnoringCase(store::GetMemoryProperty(record, QStringLiteral("DB Name"), session.context), dbName);
    };
    if (t.AppDBGadgets.findIf(refusedHere, 1)) return QStringLiteral("DB Not Open");
    if (!openSlotOf(p, full)) {
        const QString why = p.OpenFailures.value(full);  // names the file already
        return why.isEmpty() ? poolFailureText(full, QStringLiteral("not open in this instance")) : why;
    }
    if (const QString missing = missingTables(tablesHeld(p, full)); !missing.isEmpty()) {
        return poolFailureText(full, QStringLiteral("tables not open in this instance: ") + missing);
    }
    return {};
}

}  // namespace mnemora::pools
