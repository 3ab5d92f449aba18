#include "pools/db_switch.h"

#include "engine/errors.h"
#include "host/host_context.h"
#include "pools/pool_names.h"
#include "pools/table_slots.h"
#include "store/property_ops.h"
#include "store/time_text.h"
#include "store/trap.h"

#include <optional>

namespace mnemora::pools {

namespace {

const QString kLabel = QStringLiteral("DBSwitch");
const QString kTrappedLabel = QStringLiteral("DBSwitch Trapped Error ");
const QString kNotFound = QStringLiteral("NOT FOUND");
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");
const QString kOpenHere = QStringLiteral("Open in this App?");
const QString kEnabled = QStringLiteral("Enabled");

// An empty database or recordset slot; the search below meets these on purpose.
bool isUnsetSlot(const QString& description) {
    return description == engine::errors::objectNotSet().description ||
           description == engine::errors::objectInvalid().description;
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

    QString run() {
        s_.context.traceEntry(QStringLiteral("DBSwitch Start *********************************"),
                              QStringLiteral("************************"));
        result_ = QStringLiteral("OK");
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
        const bool catalogued = entry && target_ <= tables().DBGadgetsCNTR;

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
            result_ = QStringLiteral("Error");
            return;
        }

        const PoolFacts pool = factsOf(*entry);
        if (!host::FileExists(s_.host, pool.fullFileName)) {
            reportMissingFile(pool.fullFileName);
            return;
        }
        if (!enabledForApplication(pool)) {
            result_ = QStringLiteral("Disabled");
            return;
        }

        tables().DBGadgetsPTR = target_;
        pointTables(pool.key);
        if (target_ != 0) {
            selectOpenDatabase(pool);
        } else {
            selectRegistry();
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
        result_ = QStringLiteral("File Not Found: ") + fullFileName;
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
        std::optional<int> found;
        for (int i = 0; i <= tables().AppDBGadgetsCNTR; ++i) {
            const store::Gadget* record = tables().AppDBGadgets.at(i);
            if (record && record->Name == pool.key) {
                found = i;
                break;
            }
        }

        if (found) {
            store::Gadget& record = *tables().AppDBGadgets.at(*found);
            QString enabled = store::GetMemoryProperty(record, kEnabled, context());
            if (enabled == kNotFound) {
                (void)store::SetMemoryProperty(record, kEnabled, kTrue, context());
                (void)store::SetMemoryProperty(record, kOpenHere, kTrue, context());
                enabled = kTrue;
                storeInRegistry(*found);
            }
            return enabled != kFalse;
        }

        if (s_.registryFile != pool.dbNameUpper) {
            store::PoolTables& t = tables();
            const int index = t.AppDBGadgetsCNTR + 1;
            if (!t.AppDBGadgets.redimPreserve(index)) return true;
            t.AppDBGadgetsCNTR = static_cast<std::int16_t>(index);
            store::Gadget record = s_.records.BlankObject;
            record.Name = pool.key;
            record.Type = QStringLiteral("AppDBGadget");
            record.Container = store::executableNameUpper();
            record.Tag = store::executableNameUpper() + store::TimeText().shortDate(context().clock().now().date());
            (void)store::SetMemoryProperty(record, QStringLiteral("DB Name"), pool.dbNameUpper, context());
            (void)store::SetMemoryProperty(record, QStringLiteral("DBGadgets ID"), QString::number(pool.objectId),
                                           context());
            (void)store::SetMemoryProperty(record, kEnabled, kTrue, context());
            t.AppDBGadgets.set(index, std::move(record));
            storeInRegistry(index);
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

    // Points the current recordsets at the tables the recordset index names for `key`. Every
    // record is looked at, so the last one of a name wins; a table without a record, or
    // whose record names no slot of this instance, keeps its previous recordset.
    void pointTables(const QString& key) {
        const store::PoolTables& t = tables();
        // Whether `name` is key + "-" + table, without building that text for every record.
        auto names = [&key](const QString& name, const QString& table) {
            return name.size() == key.size() + 1 + table.size() && name.startsWith(key) &&
                   name.at(key.size()) == QLatin1Char('-') && name.endsWith(table);
        };
        for (int i = 0; i <= t.AppRSGadgetsCNTR; ++i) {
            const store::Gadget* record = t.AppRSGadgets.at(i);
            if (!record) continue;
            for (const QString& table : kPoolTableNames) {
                if (!names(record->Name, table)) continue;
                const std::optional<int> slot =
                    tableSlot(store::GetMemoryProperty(*record, QStringLiteral("RS Index"), context()));
                if (!slot) continue;
                const auto* recordset = pools().OpenRS.at(*slot);
                if (!recordset) {
                    trap_([] { return Status(engine::errors::subscriptOutOfRange()); });
                } else if (!*recordset) {
                    trap_([] { return Status(engine::errors::objectNotSet()); });
                } else {
                    *currentTable(pools(), table) = *recordset;
                }
            }
        }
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
        for (int j = 1; j <= tables().AppDBGadgetsCNTR; ++j) {
            const store::Gadget* record = tables().AppDBGadgets.at(j);
            if (!record) continue;
            if (store::GetMemoryProperty(*record, kOpenHere, context()) == kFalse) {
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
                    result_ = QStringLiteral("DB Not Open");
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
                result_ = QStringLiteral("OK");
                break;
            }
        }

        const bool unsetSlot = remembered_ == engine::errors::objectNotSet().description;
        if (!unsetSlot && p.OpenDBPTR > p.OpenDBCNTR) {
            result_ = QStringLiteral("Switch Error ") + QStringLiteral(" [") +
                      QStringLiteral("DB Pointer > DB Counter") + QStringLiteral(" DBPTR: ") +
                      QString::number(p.OpenDBPTR) + QStringLiteral(" Open DBCNTR: ") + QString::number(p.OpenDBCNTR) +
                      QStringLiteral(" Error was [") + remembered_ + QStringLiteral("] ");
            return;
        }
        if (unsetSlot) result_ = QStringLiteral("Database Not Open");
        if (result_ == QLatin1String("OK")) {
            p.MyDB = *p.OpenDBs.at(p.OpenDBPTR);
            p.MyDBName = p.MyDB->name();
        }
    }

    void selectRegistry() {
        store::OpenPools& p = pools();
        const auto* registry = p.OpenDBs.at(0);
        if (!registry || !*registry) {
            // Without the registry open there is nothing to make current; saying "OK" here
            // would send the caller's writes to whatever pool was current before.
            trap_([] { return Status(engine::errors::objectNotSet()); });
            result_ = QStringLiteral("Database Not Open");
            return;
        }
        p.MyDB = *registry;
        p.MyDBName = p.MyDB->name();
        std::shared_ptr<engine::Recordset>* current[] = {&p.ObjectsRS, &p.PropsRS, &p.MethodsRS};
        for (int slot = 0; slot < kRegistryTableSlots; ++slot) {
            const auto* recordset = p.OpenRS.at(slot);
            if (recordset && *recordset) {
                *current[slot] = *recordset;
            } else {
                trap_([] { return Status(engine::errors::objectNotSet()); });
            }
        }
        tables().DBGadgetsPTR = 0;
        p.OpenDBPTR = 0;
        result_ = QStringLiteral("OK");
    }

    store::Session& s_;
    const std::int16_t target_;
    store::Trap trap_;
    QString result_;
    QString remembered_;
};

}  // namespace

QString DBSwitch(store::Session& session, std::int16_t& DBToUse) {
    return Switcher(session, DBToUse).run();
}

}  // namespace mnemora::pools
