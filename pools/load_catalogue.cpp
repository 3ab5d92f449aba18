#include "pools/load_catalogue.h"

#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/errors.h"
#include "pools/db_switch.h"
#include "pools/pool_names.h"
#include "pools/pool_return.h"
#include "pools/table_slots.h"
#include "store/delete_gadget.h"
#include "store/property_ops.h"
#include "store/read_gadget_by_id.h"
#include "store/read_gadget_by_name.h"
#include "store/time_text.h"
#include "store/write_mem_gadget.h"

#include <functional>
#include <vector>

namespace mnemora::pools {

namespace {

const QString kTrappedLabel = QStringLiteral("Trapped DBGadgetsLoad Error");
const QString kDBName = QStringLiteral("DB Name");
const QString kDBGadgetsID = QStringLiteral("DBGadgets ID");

bool sameName(const QString& a, const QString& b) { return a.toUpper() == b.toUpper(); }

template <typename T>
QString text(const Result<T>& value) {
    return value ? value.value().toString() : QString();
}

class Loader {
public:
    Loader(store::Session& session, store::Gadget& parameters)
        : s_(session), t_(session.tables), parameters_(parameters),
          trap_([this](const Error& error) { trapped(error.description); }) {}

    void run() {
        const double started = s_.context.clock().elapsedSeconds();
        s_.context.traceEntry(QStringLiteral("DBGadgetsLoad Start"), QStringLiteral("Name: ") + parameters_.Name);
        {
            // The passes leave the registry current; the pool current before comes back.
            const PoolReturn back(s_);
            if (back.saved() > 0) {
                (void)SwitchPool(s_, 0);
            }
            load();
        }
        s_.context.traceEntry(QStringLiteral("DBGadgetsLoaded"), QString::number(t_.DBGadgetsCNTR()));
        s_.context.traceEntry(QStringLiteral("DBGadgetsLoad Time"),
                              store::TimeText::single(float(s_.context.clock().elapsedSeconds() - started)));
    }

private:
    // A step that failed: traced and logged, and the load goes on.
    void trapped(const QString& description) {
        const QString message = QStringLiteral("Error: ") + description;
        s_.context.traceEntry(kTrappedLabel, message);
        s_.context.errorEntry(kTrappedLabel, message);
    }

    void load() {
        // The second cursor walks the registry's own records while ObjectsRS is held in the
        // catalogue pass; it is opened on slot 0 whichever pool was current, since only the
        // registry holds catalogue records.
        (void)trap_([&]() -> Status {
            const auto* registry = s_.pools.OpenDBs.at(0);
            if (!registry || !*registry) return notSet();
            auto cursor = (*registry)->openRecordset(QStringLiteral("Objects"));
            if (!cursor) return cursor.error();
            cursor_ = cursor.value();
            return cursor_->setIndex(QStringLiteral("Type"));
        });

        if (get(parameters_, QStringLiteral("Reset Gadgets")) == QStringLiteral("True")) {
            t_.DBGadgets.reset(store::Gadget());
            t_.DBGadgetsPTR = 0;
        }
        cataloguePass();
        for (std::size_t k = 0; k < doomedIds_.size(); ++k) {
            const store::DeleteOutcome deleted = store::deleteGadget(s_, doomedIds_[k]);
            if (deleted.kind == store::DeleteOutcome::Failed) trapped(deleted.text() + QStringLiteral(" (") + doomedNames_[k] + ')');
        }
        if (!registryHoldsType(QStringLiteral("AppDBGadget"))) firstApplicationPass();
        secondApplicationPass();
        indexPass();
        loadApplicationRecords();
        loadIndexRecords();
    }

    static Error notSet() {
        return engine::errors::objectNotSet();
    }

    QString get(const store::Gadget& record, const QString& name) {
        return store::GetMemoryProperty(record, name, s_.context);
    }
    void set(store::Gadget& record, const QString& name, const QString& value) {
        (void)store::SetMemoryProperty(record, name, value, s_.context);
    }
    store::Gadget blank() const { return s_.records.BlankObject; }
    QString exeName() const { return store::executableNameUpper(); }

    // The records this routine adds to an empty table take entry 0; names compare ignoring case.
    static int append(store::CatalogueTable<store::Gadget>& table, store::Gadget record) {
        return table.append(std::move(record), store::EmptyStart::AtZero);
    }
    static bool holds(const store::CatalogueTable<store::Gadget>& table, const QString& name) {
        return table.find(name, store::Match::IgnoreCase).has_value();
    }

    // Visits, in index order, every object of `type` on `rs` (positioned by a seek on its
    // "Type" index) with its ObjectID, Name and Container; `visit` may move other cursors.
    // A failed move ends the walk, so a broken cursor cannot loop.
    void walk(engine::Recordset& rs, const QString& type,
              const std::function<void(std::int32_t, const QString&, const QString&)>& visit) {
        if (!trap_([&] { return rs.setIndex(QStringLiteral("Type")); })) return;
        if (!trap_([&] { return rs.seek(QStringLiteral("="), type); }) || rs.noMatch()) return;
        while (!rs.eof() && sameName(text(rs.value(QStringLiteral("Type"))), type)) {
            auto bookmark = rs.bookmark();
            visit(text(rs.value(QStringLiteral("ObjectID"))).toInt(), text(rs.value(QStringLiteral("Name"))),
                  text(rs.value(QStringLiteral("Container"))));
            if (bookmark && !trap_([&] { return rs.setBookmark(bookmark.value()); })) return;
            if (!trap_([&] { return rs.moveNext(); })) return;
        }
    }

    bool registryHoldsType(const QString& type) {
        if (!cursor_) return false;
        if (!trap_([&] { return cursor_->seek(QStringLiteral("="), type); })) return false;
        return !cursor_->noMatch();
    }

    void cataloguePass() {
        engine::Recordset* objects = s_.pools.ObjectsRS.get();
        if (!objects) {
            (void)trap_([] { return Status(notSet()); });
            return;
        }
        bool any = false;
        walk(*objects, QStringLiteral("DBGadget"), [&](std::int32_t id, const QString& name, const QString&) {
            any = true;
            s_.context.traceEntry(QStringLiteral("DBGadgetsLoad Load Loop"), QStringLiteral("File Name: ") + name);
            if (holds(t_.DBGadgets, name)) return;
            if (const store::Outcome read = store::readGadgetById(s_, id); !read.ok()) {
                trapped(read.failure);
                return;
            }
            const store::Gadget entry = s_.records.WorkGadget;
            if (get(entry, kDBName) == texts::kNotFound || get(entry, QStringLiteral("Path")) == texts::kNotFound) {
                // Without its file name or folder nobody can tell whether the pool's file
                // is gone: the object stays in the registry and stays out of the catalogue.
                (void)trap_([&] {
                    return Status(Error{engine::errors::kItemNotFound,
                                        QStringLiteral("Catalogue object without \"Path\" or \"DB Name\": ") + name});
                });
                return;
            }
            const QString file = fullFileName(entry, s_.context);
            s_.context.traceEntry(QStringLiteral("DBGadgetsLoad Checking File"), file);
            if (!host::FileExists(s_.host, file)) {
                s_.context.traceEntry(QStringLiteral("DBGadgetsLoad Delete DB"), file);
                doom(id, name);
                doomRecordsOf(entry);
                return;
            }
            (void)t_.DBGadgets.append(entry);
            s_.context.traceEntry(QStringLiteral("DBGadgetsLoad Loaded"), QStringLiteral("DB Name: ") + entry.Name);
        });
        if (!any) {
            store::Gadget placeholder = blank();
            placeholder.Name = s_.registryFile + QStringLiteral("-0");
            placeholder.Type = QStringLiteral("DBGadget");
            placeholder.Container = QStringLiteral("AppGadget");
            (void)t_.DBGadgets.append(placeholder);
        }
    }

    void doom(std::int32_t id, const QString& name) {
        for (std::int32_t known : doomedIds_) {
            if (known == id) return;
        }
        doomedIds_.push_back(id);
        doomedNames_.push_back(name);
    }

    // The per-application and index records of a pool whose file is gone. Pools in other
    // folders may share its file name, so a record goes only when its Name also ties it to
    // this catalogue entry (every creator names them after the entry's Name).
    void doomRecordsOf(const store::Gadget& entry) {
        if (!cursor_) return;
        const QString dbName = get(entry, kDBName);
        const QString tie = QLatin1Char('-') + entry.Name.toUpper();
        walk(*cursor_, QStringLiteral("AppDBGadget"), [&](std::int32_t id, const QString& name, const QString&) {
            if (!name.toUpper().endsWith(tie) || !store::readGadgetById(s_, id).ok()) return;
            if (sameName(get(s_.records.WorkGadget, kDBName), dbName)) doom(id, name);
        });
        walk(*cursor_, QStringLiteral("AppRSGadget"), [&](std::int32_t id, const QString& name, const QString&) {
            if (!name.toUpper().contains(tie + QLatin1Char('-')) || !store::readGadgetById(s_, id).ok()) return;
            const QString recordDb = get(s_.records.WorkGadget, kDBName);
            if (sameName(recordDb, dbName) && !sameName(recordDb, s_.registryFile)) doom(id, name);
        });
    }

    // Only for a registry that has never held a per-application record: this application
    // gets one in memory for every pool. The next pass stores what it still lacks.
    void firstApplicationPass() {
        const store::TimeText texts;
        for (int i = 0; i <= t_.DBGadgetsCNTR(); ++i) {
            const store::Gadget* entry = t_.DBGadgets.at(i);
            if (!entry) continue;
            store::Gadget record = blank();
            record.Name = applicationKey(*entry);
            record.ObjectID = 0;
            // Stored per-application records are all "AppDBGadget"; these must not be taken
            // for attached applications ("AppGadget") should one ever be stored.
            record.Type = QStringLiteral("AppDBGadget");
            record.Container = exeName();
            record.Tag = QStringLiteral("DBGadgetsLoad: No AppdbGadgets") + texts.shortDate(s_.context.clock().now().date());
            set(record, kDBName, get(*entry, kDBName));
            set(record, kDBGadgetsID, QString::number(entry->ObjectID));
            set(record, QStringLiteral("Enabled"), QStringLiteral("True"));
            append(t_.AppDBGadgets, std::move(record));
            s_.context.showMessage(QStringLiteral("Added: ") + entry->Name, QStringLiteral("DB Load"), false);
        }
    }

    void secondApplicationPass() {
        t_.DBGadgetsPTR = 0;
        for (int i = 0; i <= t_.DBGadgetsCNTR(); ++i) {
            const store::Gadget* at = t_.DBGadgets.at(i);
            if (!at) continue;
            const store::Gadget entry = *at;
            const QString key = applicationKey(entry);
            store::Gadget found = blank();
            found.Name = key;
            if (!store::readGadgetByName(s_, key, found).ok()) {
                store::Gadget record = blank();
                record.Name = key;
                record.ObjectID = 0;
                record.Type = QStringLiteral("AppDBGadget");
                record.Container = exeName();
                record.Tag = QStringLiteral("DBGadgets Load/Failed to find: ") + key;
                set(record, kDBName, get(entry, kDBName));
                set(record, kDBGadgetsID, QString::number(entry.ObjectID));
                set(record, QStringLiteral("Enabled"), QStringLiteral("True"));
                const int position = append(t_.AppDBGadgets, record);
                store(position, t_.AppDBGadgets);
                continue;
            }
            s_.records.PoolGadget = found;
            if (holds(t_.AppDBGadgets, found.Name)) continue;
            const int position = append(t_.AppDBGadgets, found);
            t_.AppDBGadgetsPTR = static_cast<std::int16_t>(position);
            store::Gadget* record = t_.AppDBGadgets.at(position);
            if (record && position >= 1 && get(*record, kDBGadgetsID) == QString(texts::kNotFound)) {
                // The record lacks its link to the catalogue object; it gets the link. Its
                // "DB Name" stays the file name, which the pool switch matches it by.
                set(*record, kDBGadgetsID, QString::number(entry.ObjectID));
                store(position, t_.AppDBGadgets);
            }
        }
    }

    // Stores table entry `position` in the registry pool (which is current), keeping the id.
    void store(int position, store::CatalogueTable<store::Gadget>& table) {
        store::Gadget* record = table.at(position);
        if (!record) return;
        std::int32_t id = record->ObjectID;
        if (const store::Outcome written = store::writeGadget(s_, id, *record); !written.ok()) trapped(written.failure);
    }

    void indexPass() {
        for (int i = 0; i <= t_.AppDBGadgetsCNTR(); ++i) {
            const store::Gadget* at = t_.AppDBGadgets.at(i);
            if (!at) continue;
            const store::Gadget application = *at;
            for (const QString& table : kPoolTableNames) {
                const QString name = application.Name + QLatin1Char('-') + table;
                if (holds(t_.AppRSGadgets, name)) continue;
                store::Gadget record = blank();
                record.Type = QStringLiteral("AppRSGadget");
                record.Name = name;
                set(record, kDBName, get(application, kDBName));
                set(record, QStringLiteral("RS Source"), table);
                set(record, QStringLiteral("RS Name"), QStringLiteral("RS") + table);
                set(record, QStringLiteral("RS Index"), QStringLiteral("?"));
                store::Gadget stored = blank();
                if (store::readGadgetByName(s_, name, stored).ok()) record.ObjectID = stored.ObjectID;
                const int position = append(t_.AppRSGadgets, std::move(record));
                t_.AppRSGadgetsPTR = static_cast<std::int16_t>(position);
                store(position, t_.AppRSGadgets);
            }
        }
    }

    void loadApplicationRecords() {
        engine::Recordset* objects = s_.pools.ObjectsRS.get();
        if (!objects) return;
        walk(*objects, QStringLiteral("AppDBGadget"), [&](std::int32_t id, const QString& name, const QString& container) {
            if (container != exeName() || holds(t_.AppDBGadgets, name)) return;
            if (!store::readGadgetById(s_, id).ok()) return;
            append(t_.AppDBGadgets, s_.records.WorkGadget);
        });
    }

    void loadIndexRecords() {
        if (!cursor_) return;
        walk(*cursor_, QStringLiteral("AppRSGadget"), [&](std::int32_t id, const QString& name, const QString& container) {
            if (container != exeName() || holds(t_.AppRSGadgets, name)) return;
            if (!store::readGadgetById(s_, id).ok()) return;
            store::Gadget record = s_.records.WorkGadget;
            // Slots are per instance; opening the pool assigns them again.
            set(record, QStringLiteral("RS Index"), QStringLiteral("?"));
            append(t_.AppRSGadgets, std::move(record));
        });
    }

    store::Session& s_;
    store::PoolTables& t_;
    store::Gadget& parameters_;
    Trap trap_;
    std::shared_ptr<engine::Recordset> cursor_;
    std::vector<std::int32_t> doomedIds_;
    std::vector<QString> doomedNames_;
};

}  // namespace

void DBGadgetsLoad(store::Session& session, store::Gadget& parameters) { Loader(session, parameters).run(); }

}  // namespace mnemora::pools
