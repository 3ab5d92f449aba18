#include "pools/open_jet_database.h"

#include "base/leading_number.h"
#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/errors.h"
#include "host/errors.h"
#include "host/windows_path.h"
#include "pools/db_switch.h"
#include "pools/pool_file_check.h"
#include "pools/pool_names.h"
#include "pools/table_slots.h"
#include "store/property_ops.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace mnemora::pools {

namespace {

const QString kLabel = QStringLiteral("OpenJetDataBase");
const QString kTrappedLabel = QStringLiteral("OpenJetDataBase Trapped Error");
const QString kOpenHere = QStringLiteral("Open in this App?");

enum class Decision {
    Open,         // "Open This DB"
    AlreadyOpen,  // "Do Not Open This DB": the instance has the file open
    Refused,      // "Do Not Open": the application's record says "Open in this App?" = "False"
};

QString debugTitle() { return store::executableNameUpper() + QStringLiteral(" Debug Message"); }

// Positions a freshly attached table on its first row; an empty table has none, which is
// no failure here.
Status moveToFirstRow(engine::Recordset& recordset) {
    Status moved = recordset.moveFirst();
    if (!moved && moved.number() == engine::errors::kNoCurrentRecord) return Status::ok();
    return moved;
}

class Opener {
public:
    Opener(store::Session& session, store::Gadget& dbGadget)
        : s_(session), gadget_(dbGadget), trap_([this](const Error& error) {
              const QString text = QStringLiteral("Error: ") + error.description;
              s_.context.traceEntry(kTrappedLabel, text);
              s_.context.errorEntry(kTrappedLabel, text);
          }) {}

    store::Gadget run() {
        store::RoutineContext& context = s_.context;
        context.traceEntry(kLabel, gadget_.Name);
        readForcedSlot();
        dbName_ = store::GetMemoryProperty(gadget_, QStringLiteral("DB Name"), context);
        if (dbName_ == texts::kNotFound) context.showMessage(QStringLiteral("DB Name Not Found"), debugTitle(), false);
        folder_ = store::GetMemoryProperty(gadget_, QStringLiteral("Path"), context);
        host::AddBackslash(folder_);
        fullFileName_ = folder_.toUpper() + dbName_.toUpper();

        if (!findInCatalogue()) {
            // Nothing could ever switch to a pool the catalogue does not hold, so it is not
            // opened; the switch to the index past the catalogue answers "Error" and keeps
            // the current pool.
            const QString text = gadget_.Name + QStringLiteral(" Not found in DB Definitions");
            context.showMessage(QStringLiteral(" Error: ") + text, debugTitle(), false);
            result_.Name = QStringLiteral("Error: ") + text;
            const auto pastTheEnd = static_cast<std::int16_t>(s_.tables.DBGadgetsCNTR() + 1);
            (void)SwitchPool(s_, pastTheEnd);
            s_.freeLocks();
            return result_;
        }
        if (forced_ == 0 && own_ != 0) {
            // Slot 0 is the registry's; another pool there would become the registry for
            // every later switch to pool 0.
            context.traceEntry(kLabel, QStringLiteral("Force OpenDBPTR 0 ignored for ") + gadget_.Name);
            forced_ = -1;
        }

        if (decide() == Decision::Open) {
            if (!open()) {
                // The pool has no slot and no tables; switching to it could only fail, so the
                // current pool stays current.
                s_.freeLocks();
                return result_;
            }
            attachTables();
            // The instance's database and tables are the new pool's now; the pointer follows,
            // so the switch below finds the instance on it already.
            s_.tables.DBGadgetsPTR = own_;
        }

        // The switch goes to the caller's own pool in every case: an already open pool
        // becomes current, and a refused one answers "DB Not Open" from its reserved slot.
        (void)SwitchPool(s_, own_);
        s_.freeLocks();
        return result_;
    }

private:
    void readForcedSlot() {
        const QString text = store::GetMemoryProperty(gadget_, QStringLiteral("Force OpenDBPTR"), s_.context);
        if (text == texts::kNotFound) return;
        Result<std::int32_t> slot = identifierFromText(text);
        if (!slot) {
            trap_([&] { return slot.status(); });
            return;
        }
        // A negative slot, like a missing one, means "append"; a slot beyond the table's
        // range cannot be held and is refused.
        if (*slot > std::numeric_limits<std::int16_t>::max()) {
            trap_([] { return Status(engine::errors::overflow()); });
            return;
        }
        if (*slot >= 0) forced_ = *slot;
    }

    bool findInCatalogue() {
        const std::optional<int> found = s_.tables.DBGadgets.find(gadget_.Name, store::Match::Exact);
        if (found) own_ = static_cast<std::int16_t>(*found);
        return found.has_value();
    }

    Decision decide() {
        store::OpenPools& p = s_.pools;
        Decision decision = Decision::Open;
        if (forced_ < 0) {
            for (int k = 0; k <= p.OpenDBCNTR; ++k) {
                const auto* slot = p.OpenDBs.at(k);
                if (slot && *slot && (*slot)->name().toUpper() == fullFileName_) {
                    decision = Decision::AlreadyOpen;
                    break;
                }
            }
        }

        const store::PoolTables& t = s_.tables;
        for (int j = 1; j <= t.AppDBGadgetsCNTR(); ++j) {
            store::Gadget* record = s_.tables.AppDBGadgets.at(j);
            if (!record) continue;
            // File names compare as the switch compares them: after upper-casing.
            if (!store::sameIgnoringCase(store::GetMemoryProperty(*record, QStringLiteral("DB Name"), s_.context),
                                         dbName_)) {
                continue;
            }
            if ((dbName_.toUpper() == QLatin1String("PWX.PWX") && decision == Decision::Open) || forced_ >= 1) break;
            const QString openHere = store::GetMemoryProperty(*record, kOpenHere, s_.context);
            if (openHere == QLatin1String("False")) {
                decision = Decision::Refused;
                reserveSlot(own_);
                break;
            }
            if (openHere == texts::kNotFound && decision == Decision::Open) {
                (void)store::SetMemoryProperty(*record, kOpenHere, QStringLiteral("True"), s_.context);
                break;
            }
        }
        return decision;
    }

    // Makes sure slot `slot` exists, leaving whatever it holds.
    void reserveSlot(int slot) {
        store::OpenPools& p = s_.pools;
        if (slot <= p.OpenDBCNTR && p.OpenDBs.contains(slot)) return;
        p.OpenDBs.redimPreserve(std::max<int>(slot, p.OpenDBCNTR));
        p.OpenDBCNTR = static_cast<std::int16_t>(std::max<int>(slot, p.OpenDBCNTR));
    }

    // The slot the pool's database goes into: the forced one, else the pool's own catalogue
    // index, so that slot k keeps holding pool DBGadgets(k). When that slot holds another
    // database (the catalogue was reloaded in between) both stay open and the pool takes a
    // new last slot; the switch finds databases by file name.
    int chooseSlot() const {
        const store::OpenPools& p = s_.pools;
        if (forced_ >= 0) return forced_;
        const auto* held = p.OpenDBs.at(own_);
        if (own_ > p.OpenDBCNTR || !held || !*held) return own_;
        return p.OpenDBCNTR + 1;
    }

    // The process's current drive and folder follow the last pool opened. A network folder
    // cannot be a drive's current folder and is left alone.
    void followFolder() {
        if (folder_.size() < 3 || folder_.at(1) != QLatin1Char(':')) return;
        QString wanted = folder_;
        if (wanted.size() > 3) wanted.chop(1);  // "C:\DATA\" is current as "C:\DATA"; "C:\" stays
        Result<QString> current = s_.host.curDir();
        if (current && store::sameIgnoringCase(current.value(), wanted)) return;
        trap_([&] { return s_.host.chDrive(folder_.left(1)); });
        trap_([&] { return s_.host.chDir(wanted); });
    }

    bool open() {
        followFolder();
        s_.records.PoolGadget = gadget_;
        const QString fileName = folder_ + dbName_;

        // A missing file is the engine's to report; anything else that is no regular file
        // (a folder, a device, a pipe) is refused before the engine touches it.
        const Status regular = CheckRegularFile(s_.host, fileName);
        if (!regular && regular.number() != host::errors::kFileNotFound) {
            return refuse(regular.error(), regular.description());
        }

        s_.engine.setIniPath(s_.applicationFolder);
        s_.engine.setDefaultUser(store::GetMemoryProperty(gadget_, QStringLiteral("DU"), s_.context));
        s_.engine.setDefaultPassword(store::GetMemoryProperty(gadget_, QStringLiteral("DP"), s_.context));
        Result<std::shared_ptr<engine::Database>> opened =
            s_.pools.Workspace ? s_.pools.Workspace->openDatabase(fileName)
                               : Result<std::shared_ptr<engine::Database>>(engine::errors::objectNotSet());
        if (!opened) {
            // A file that is there but no database is named with the engine's words.
            const QString& why = opened.error().description;
            return refuse(opened.error(), regular ? poolFailureText(fileName, why) : why);
        }

        // A database without the pool tables (an empty file, another program's database) is
        // no pool: taken in, its switches would keep the previous pool's tables current.
        if (const Status checked = CheckPoolTables(*opened.value(), &fresh_); !checked) {
            fresh_ = {};
            (void)opened.value()->close();
            return refuse(checked.error(), poolFailureText(fileName, checked.description()));
        }
        s_.pools.OpenFailures.remove(fullFileName_);

        store::OpenPools& p = s_.pools;
        slot_ = chooseSlot();
        reserveSlot(slot_);
        p.OpenDBs.set(slot_, opened.value());
        p.OpenDBPTR = static_cast<std::int16_t>(slot_);
        p.MyDB = opened.value();
        p.MyDBName = fileName;
        p.MyDBPath = folder_;
        return true;
    }

    // The pool takes no slot; why is kept for the switch's answer and returned to the caller.
    bool refuse(const Error& error, const QString& text) {
        trap_([&] { return Status(Error{error.number, text, error.detail}); });
        s_.pools.OpenFailures.insert(fullFileName_, text);
        result_.Name = QStringLiteral("Error:") + text;
        return false;
    }

    // Attaches the pool's tables under the slots its recordset index records name. The
    // records are the ones the switch reads: the application key, "-" and the table name.
    void attachTables() {
        store::OpenPools& p = s_.pools;
        store::PoolTables& t = s_.tables;
        const QString key = applicationKey(gadget_);
        for (int i = 0; i <= t.AppRSGadgetsCNTR(); ++i) {
            store::Gadget* record = t.AppRSGadgets.at(i);
            if (!record) continue;
            const QString table = store::GetMemoryProperty(*record, QStringLiteral("RS Source"), s_.context);
            std::shared_ptr<engine::Recordset>* current = currentTable(p, table);
            if (!current || record->Name != key + QLatin1Char('-') + table) continue;
            const QString owner = tableKey(fullFileName_, table);

            const std::optional<int> existing =
                tableSlot(store::GetMemoryProperty(*record, QStringLiteral("RS Index"), s_.context));
            if (forced_ < 0) {
                // The number in the shared record may be another instance's; this instance
                // reuses only a slot it filled with this very table itself.
                const auto own = p.TableSlots.constFind(owner);
                if (own != p.TableSlots.cend() && reuse(*own, *current)) {
                    (void)store::SetMemoryProperty(*record, QStringLiteral("RS Index"), QString::number(*own),
                                                   s_.context);
                    continue;
                }
            }

            std::shared_ptr<engine::Recordset> recordset = freshTable(table);
            if (!recordset) {
                Result<std::shared_ptr<engine::Recordset>> opened =
                    p.MyDB->openRecordset(table, engine::RecordsetType::Table);
                if (!opened) {
                    trap_([&] { return opened.status(); });
                    continue;
                }
                recordset = opened.value();
                trap_([&] { return moveToFirstRow(*recordset); });
            }
            recordset->setLockEdits(false);

            // Reopening into a forced slot puts each table back where it was; a registry slot
            // is never given to another pool's table.
            int slot = 0;
            if (forced_ >= 0 && existing && *existing <= p.OpenRSCNTR &&
                (*existing >= kRegistryTableSlots || own_ == 0)) {
                slot = *existing;
            } else {
                slot = p.OpenRSCNTR + 1;
                p.OpenRS.redimPreserve(slot);
                p.OpenRSCNTR = static_cast<std::int16_t>(slot);
            }
            p.OpenRS.set(slot, recordset);
            p.OpenRSPTR = static_cast<std::int16_t>(slot);
            forgetSlotOwner(slot);
            p.TableSlots.insert(owner, slot);
            *current = recordset;
            (void)store::SetMemoryProperty(*record, QStringLiteral("RS Index"), QString::number(slot), s_.context);
        }
        fresh_ = {};
    }

    // The recordset the pool check opened for `table`, taken once; null when there is none.
    std::shared_ptr<engine::Recordset> freshTable(const QString& table) {
        for (std::size_t i = 0; i < kPoolTableNames.size(); ++i) {
            if (kPoolTableNames[i] == table && fresh_[i]) return std::exchange(fresh_[i], nullptr);
        }
        return nullptr;
    }

    // A slot refilled with another table no longer holds what it was recorded for.
    void forgetSlotOwner(int slot) {
        store::OpenPools& p = s_.pools;
        for (auto it = p.TableSlots.begin(); it != p.TableSlots.end();) {
            it = it.value() == slot ? p.TableSlots.erase(it) : std::next(it);
        }
    }

    // Takes the table from OpenRS slot `slot` when this instance holds a usable recordset
    // there.
    bool reuse(int slot, std::shared_ptr<engine::Recordset>& current) {
        const auto* held = s_.pools.OpenRS.at(slot);
        if (!held || !*held) return false;
        const Status moved = moveToFirstRow(**held);
        if (!moved) return false;
        current = *held;
        return true;
    }

    store::Session& s_;
    store::Gadget& gadget_;
    Trap trap_;
    store::Gadget result_;
    QString dbName_;
    QString folder_;
    QString fullFileName_;
    int forced_ = -1;
    std::int16_t own_ = -1;
    int slot_ = -1;
    PoolTableSet fresh_;  // the tables the pool check opened, until they are attached
};

}  // namespace

store::Gadget OpenJetDataBase(store::Session& session, store::Gadget& dbGadget) {
    return Opener(session, dbGadget).run();
}

}  // namespace mnemora::pools
