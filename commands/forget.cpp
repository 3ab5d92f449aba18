/*
 * Carries out the Forget command for one session. ForgetRun trims MNP1 and MNP2 in the caller's
 * strings, remembers the current pool by its file name, and switches to a pool named in MNP2. It
 * then runs one of four actions: empty the pool's Objects table, forget a whole memories pool from
 * the registry and restart, list objects by a property value, or forget one object by name. Every
 * path, including a failed pool switch, ends by switching back to the remembered pool. The outcome
 * is built up in result_ as a Name plus properties, and trace entries mark the start, the elapsed
 * time and the end.
 */
#include "commands/forget.h"

#include "base/leading_number.h"
#include "base/protocol_texts.h"
#include "commands/command_texts.h"
#include "commands/forget_by_id.h"
#include "commands/recall_grammar.h"
#include "engine/errors.h"
#include "host/text.h"
#include "pools/db_findindex.h"
#include "pools/db_switch.h"
#include "pools/pool_names.h"
#include "store/property_ops.h"
#include "store/time_text.h"

#include <optional>
#include <vector>

namespace mnemora::commands {

namespace {

// u2 is already upper-cased, so "from brain" or "Brain" match too.
bool isBrainClause(const QString& u2) {
    return u2 == u"BRAIN" || u2 == u"FROM BRAIN" || u2 == u"FROM: BRAIN" || u2 == u"FROM LONG TERM MEMORY";
}

// One Forget call; it keeps references to the caller's MNP1 and MNP2, so trimming and any change a
// recall makes to them reach the caller.
class ForgetRun {
public:
    ForgetRun(store::Session& session, ForgetEnvironment& environment, QString& mnp1, QString& mnp2)
        : s_(session), env_(environment), mnp1_(mnp1), mnp2_(mnp2),
          started_(session.context.clock().elapsedSeconds()) {}

    store::Gadget run() {
        s_.context.traceEntry(startLabel(QStringLiteral("Forget")), stars());
        // The caller's strings are trimmed in place.
        mnp1_ = host::Trim(mnp1_);
        mnp2_ = host::Trim(mnp2_);
        s_.context.traceEntry(QStringLiteral("Forgetting"), mnp1_ + QStringLiteral(" / ") + mnp2_);
        const std::optional<QString> remembered = currentPoolFile();
        const QString u1 = mnp1_.toUpper();
        const QString u2 = mnp2_.toUpper();
        // "From Work" gives "Work"; a value without the FROM prefix is taken whole as the pool
        // name.
        const QString poolText = u2.startsWith(QLatin1String("FROM ")) ? host::Trim(mnp2_.mid(5)) : mnp2_;
        const bool brain = isBrainClause(u2);

        // The brain clause skips selecting a pool; when selectPool fails, the result already says
        // why, no action runs, and the switch back still happens.
        if (brain || selectPool(poolText)) {
            // ALL OBJECTS is tested first, so it empties the current pool even when MNP2 names the
            // brain.
            if (u1 == u"ALL OBJECTS") {
                emptyPool();
            } else if (brain || u2.contains(QLatin1String("MEMORIES")) || u2.contains(QLatin1String("LONG TERM MEMORY"))) {
                forgetPool();
            } else if (u1.startsWith(QLatin1String("ALL ")) && u1.contains(QLatin1String(" WITH: "))) {
                // Only the first criterion parsed from the WITH clause is used.
                listByValue(recall::parseCriteria(recall::criteriaListOf(mnp1_, u1)).criteria);
            } else {
                forgetOneObject();
            }
        }

        switchBack(remembered);
        s_.context.traceEntry(QStringLiteral("Forget Time"), store::TimeText::single(float(elapsed())));
        s_.context.traceEntry(endLabel(QStringLiteral("Forget")), stars());
        return result_;
    }

private:
    // The full file name of the pool current on entry: its identity, which outlives a
    // restart that numbers the catalogue afresh.
    std::optional<QString> currentPoolFile() {
        // A current index with no catalogue entry leaves nothing to return to.
        const store::Gadget* entry = s_.tables.DBGadgets.at(s_.tables.DBGadgetsPTR);
        if (!entry) return std::nullopt;
        return pools::fullFileName(*entry, s_.context);
    }

    // Makes the pool current on entry current again, found by its file. A pool forgotten
    // here is gone from the catalogue, and the registry that the restart left current stays.
    void switchBack(const std::optional<QString>& remembered) {
        if (!remembered) return;
        // The match is on the file name, ignoring case, because a restart may renumber the
        // catalogue and leave the old index pointing elsewhere.
        const std::optional<int> found = s_.tables.DBGadgets.findIf([&](const store::Gadget& entry) {
            return store::sameIgnoringCase(pools::fullFileName(entry, s_.context), *remembered);
        });
        // Nothing to do when the file is no longer catalogued or is already current.
        if (!found || *found == s_.tables.DBGadgetsPTR) return;
        // After a pool has been forgotten, an entry still carrying that DB Name is left alone and
        // the pool the restart made current stays.
        if (!forgotten_.isEmpty()) {
            const store::Gadget* entry = s_.tables.DBGadgets.at(*found);
            if (store::sameIgnoringCase(store::GetMemoryProperty(*entry, QStringLiteral("DB Name"), s_.context), forgotten_)) {
                return;
            }
        }
        const pools::SwitchOutcome switched = pools::SwitchPool(s_, static_cast<std::int16_t>(*found));
        // A failed switch back is only recorded; the result gadget is kept as it is.
        if (!switched.ok()) trapped(QStringLiteral("DB Switch failed: ") + switched.text());
    }

    double elapsed() const { return s_.context.clock().elapsedSeconds() - started_; }

    void trapped(const QString& message) {
        // Trapped messages go to both the trace and the error log, prefixed with MNP1.
        const QString text = mnp1_ + QStringLiteral(" / ") + message;
        s_.context.traceEntry(QStringLiteral("Forget Trapped: "), text);
        s_.context.errorEntry(QStringLiteral("Forget Trapped: "), text);
    }
    void notTrapped(const QString& text) {
        s_.context.traceEntry(QStringLiteral("Forget Not trapped Error"), text);
        s_.context.errorEntry(QStringLiteral("Forget Not trapped Error"), text);
    }
    void setProperty(const QString& name, const QString& value) {
        (void)store::SetMemoryProperty(result_, name, value, s_.context);
    }
    QString property(const store::Gadget& g, const QString& name) {
        return store::GetMemoryProperty(g, name, s_.context);
    }
    store::Gadget recall(QString& request, QString& source) {
        return commands::Recall(s_, env_.recall, request, source);
    }

    // False when the named pool cannot be made current; the result then says why.
    bool selectPool(const QString& poolText) {
        // An empty pool text keeps the current pool.
        if (poolText.isEmpty()) return true;
        QString name = poolText;
        std::int16_t index = pools::DBFindindex(s_, name);
        // A negative index means no pool of that name; the result Name uses MNP2 whole, such as
        // "From Work NOT FOUND".
        if (index < 0) {
            result_.Name = mnp2_ + QStringLiteral(" NOT FOUND");
            setProperty(QStringLiteral("Error"), result_.Name);
            s_.context.traceEntry(QStringLiteral("ForgetByID Not trapped Error"),
                                  QStringLiteral("DB Findindex failed: ") + poolText);
            return false;
        }
        const pools::SwitchOutcome switched = pools::SwitchPool(s_, index);
        if (!switched.ok()) {
            const QString status = switched.text();
            result_.Name = QStringLiteral("Forget From Failed DBSwitch");
            setProperty(QStringLiteral("DBSwitch Failed"), status);
            notTrapped(QStringLiteral("DB Switch failed: ") + status + QLatin1Char('/') + poolText);
            return false;
        }
        return true;
    }

    void emptyPool() {
        // The registry holds every client's catalogue: emptying it would take every pool
        // and setting away from all of them.
        if (onRegistry()) {
            result_.Name = QStringLiteral("Refused: ALL OBJECTS never empties the registry pool ") +
                           s_.registryPathFile + QStringLiteral(", which holds every client's catalogue");
            setProperty(QStringLiteral("Error"), result_.Name);
            notTrapped(result_.Name);
            return;
        }
        // With no current database, the delete is replaced by an object-not-set error.
        const Status done = s_.pools.MyDB ? s_.pools.MyDB->execute(QStringLiteral("DELETE Objects.* FROM Objects "))
                                          : Status(engine::errors::objectNotSet());
        if (done) {
            result_.Name = QString(texts::kOk);
        } else {
            result_.Name = done.description();
            trapped(done.description());
        }
    }

    // Whether the instance's current database is the registry's.
    bool onRegistry() {
        // The registry is recognised in three ways: the same handle as open slot 0, a name equal
        // to registryPathFile, or a name equal to the file of catalogue entry 0.
        const std::shared_ptr<engine::Database>& current = s_.pools.MyDB;
        if (!current) return false;
        if (const auto* registry = s_.pools.OpenDBs.at(0); registry && *registry == current) return true;
        if (store::sameIgnoringCase(current->name(), s_.registryPathFile)) return true;
        const store::Gadget* entry = s_.tables.DBGadgets.at(0);
        return entry && store::sameIgnoringCase(current->name(), pools::fullFileName(*entry, s_.context));
    }

    void forgetPool() {
        // Entry 0 of the attached applications is never used.
        std::vector<store::Gadget> attached;
        // The attached applications are copied before the restart wipes the tables, so that each
        // one can be woken again afterwards.
        if (!s_.tables.AppGadgets.isEmpty()) attached.assign(s_.tables.AppGadgets.begin() + 1, s_.tables.AppGadgets.end());
        const QString registry = s_.registryFile;

        // An empty name would ask the catalogue for the entries without a file name.
        int count = 0;
        store::Gadget listing;
        // An empty MNP1 keeps the count at 0, so the failure branch below runs without asking the
        // catalogue.
        if (!mnp1_.isEmpty()) {
            QString request = QStringLiteral("names with: DB name=") + mnp1_;
            QString source = QStringLiteral("From ") + registry;
            listing = recall(request, source);
            // The count is the leading number of the listing's Name; a Name without one counts as
            // 0.
            count = int(leadingNumber(listing.Name).valueOr(0));
        }
        if (count <= 0) {
            result_.Name = QStringLiteral("Forget From Brain Failed");
            notTrapped(QStringLiteral("No System files found for ") + mnp1_);
            setProperty(QStringLiteral("DB Delete Failed"), QStringLiteral("No Database Found"));
            return;
        }

        std::vector<QString> names;
        // Names come as properties "Name 1" to "Name N"; the first kNotFound stops the list early.
        for (int k = 1; k <= count; ++k) {
            const QString name = property(listing, QStringLiteral("Name ") + QString::number(k));
            if (name == texts::kNotFound) break;
            names.push_back(name);
        }
        // The registry's own entry must survive, and a catalogue only partly deleted would
        // be left without the restart that reloads it: one such name deletes none. Every
        // entry is listed all the same.
        bool system = false;
        for (const QString& name : names) {
            // A substring match ignoring case: a registry file "reg.mdb" matches a catalogued
            // "C:\X\REG.MDB".
            system = system || (!registry.isEmpty() && name.toUpper().contains(registry.toUpper()));
        }
        for (std::size_t k = 0; k < names.size(); ++k) {
            const QString number = QString::number(k + 1);
            QString request = names[k];
            QString source = QStringLiteral("from ") + registry;
            // Each name is recalled again from the registry to get the ObjectID that is reported
            // and passed to ForgetByID.
            const store::Gadget found = recall(request, source);
            setProperty(QStringLiteral("Deleting ") + number, names[k]);
            setProperty(QStringLiteral("Deleting ID") + number, QString::number(found.ObjectID));
            // When any name is a system file, every entry is still reported, but none is deleted.
            if (system) continue;
            QString clause = QStringLiteral("from ") + registry;
            const store::Gadget deleted = ForgetByID(s_, found.ObjectID, clause);
            setProperty(QStringLiteral("Delete Results ") + number, deleted.Name);
        }
        if (system) {
            result_.Name = QStringLiteral("System File Deleted");
            setProperty(QStringLiteral("System File"), QStringLiteral("Deleted"));
            return;
        }
        // The restart runs only once every catalogue entry has been deleted.
        restart(attached);
    }

    void restart(std::vector<store::Gadget>& attached) {
        // Set before the pools close, so that the final switch back does not reselect the
        // forgotten pool.
        forgotten_ = mnp1_;
        closePools();
        // Each environment hook is optional; a missing one is skipped.
        if (env_.clearTrace) env_.clearTrace();
        if (env_.initQXB) {
            store::Gadget reset;
            reset.Name = QStringLiteral("Reset");
            const Result<store::Gadget> started = env_.initQXB(reset);
            // A failed re-initialisation is recorded, and the attached applications are still
            // woken.
            if (!started) trapped(started.error().description);
        }
        for (store::Gadget& app : attached) {
            if (env_.wakeUp) {
                const Result<store::Gadget> woken = env_.wakeUp(app);
                // An application that fails to wake is recorded and left out of the Restarted
                // properties.
                if (!woken) {
                    trapped(woken.error().description);
                    continue;
                }
            }
            s_.context.traceEntry(QStringLiteral("Restarted by forget"), app.Name);
            // The property is named after the application itself, such as "Notes" = "Restarted".
            if (!app.Name.isEmpty()) setProperty(app.Name, QStringLiteral("Restarted"));
        }
        result_.Name = mnp1_ + QStringLiteral(" memories pool forgotten");
        setProperty(QStringLiteral("Total Time"), QString::number(elapsed()));
    }

    // The tables go before their databases, so no recordset outlives its connection.
    void closePools() {
        store::OpenPools& p = s_.pools;
        p.ObjectsRS.reset();
        p.PropsRS.reset();
        p.MethodsRS.reset();
        for (int i = 0; i < p.OpenRS.size(); ++i) {
            auto* rs = p.OpenRS.at(i);
            // Only open recordsets are closed; every slot is reset either way.
            if (*rs) (*rs)->close();
            rs->reset();
        }
        p.TableSlots.clear();
        p.OpenFailures.clear();
        // The current handle is dropped before the open databases are closed one by one.
        p.MyDB.reset();
        for (int i = 0; i < p.OpenDBs.size(); ++i) {
            auto* db = p.OpenDBs.at(i);
            if (*db) {
                const Status closed = (*db)->close();
                // A failed close is recorded, and the slot is still emptied.
                if (!closed) trapped(closed.description());
            }
            db->reset();
        }
    }

    void listByValue(const std::vector<recall::Criterion>& criteria) {
        // The first criterion must name a property; without one there is nothing to match rows
        // against.
        if (criteria.empty() || criteria.front().property.isEmpty()) {
            trapped(QStringLiteral("No property to list by"));
            return;
        }
        if (!s_.pools.ObjectsRS || !s_.pools.PropsRS) {
            trapped(engine::errors::objectNotSet().description);
            return;
        }
        const recall::Criterion& wanted = criteria.front();
        engine::Recordset& objects = *s_.pools.ObjectsRS;
        engine::Recordset& props = *s_.pools.PropsRS;
        // The ValueAlpha index is sought at the wanted value, and each row's ObjectID is then
        // looked up by primary key in Objects.
        if (!step(objects.setIndex(QStringLiteral("PrimaryKey"))) ||
            !step(props.setIndex(QStringLiteral("ValueAlpha"))) || !step(props.seek(QStringLiteral("="), wanted.value)))
            return;
        // No row equal to the value leaves the result with no Name properties.
        if (props.noMatch()) return;
        int hits = 0;
        while (!props.eof()) {
            const Result<QVariant> value = props.value(QStringLiteral("ValueAlpha"));
            if (!value) return trapped(value.error().description);
            // The index is ordered by value, so the first row whose value differs ends the run.
            if (!store::sameIgnoringCase(value->toString(), wanted.value)) break;
            const Result<QVariant> name = props.value(QStringLiteral("Property"));
            // Rows holding the same value under another property are passed over; the property
            // name match ignores case.
            if (name && name->toString().toUpper() == wanted.property.toUpper()) {
                const Result<QVariant> id = props.value(QStringLiteral("ObjectID"));
                if (id && step(objects.seek(QStringLiteral("="), id.value())) && !objects.noMatch()) {
                    const Result<QVariant> objectName = objects.value(QStringLiteral("Name"));
                    // Hits are numbered from 1 in index order: "Name 1", "Name 2" and so on.
                    if (objectName) setProperty(QStringLiteral("Name ") + QString::number(++hits), objectName->toString());
                }
            }
            // A failed move is recorded and ends the listing with the hits found so far.
            if (!step(props.moveNext())) return;
        }
    }

    void forgetOneObject() {
        // Taken before the recall, which receives mnp2_ by reference.
        const bool poolNamed = !mnp2_.isEmpty();
        const store::Gadget found = recall(mnp1_, mnp2_);
        // The recalled name must equal MNP1, ignoring case; without a named pool, the object must
        // also be found in some pool before it is forgotten.
        if (!store::sameIgnoringCase(found.Name, mnp1_) || !(poolNamed || switchToPoolHolding(found))) {
            result_.Name = QStringLiteral("Error Forgetting ") + mnp1_ + QLatin1Char(' ') + mnp2_;
            setProperty(QStringLiteral("Forget didn't find Object"), QStringLiteral("Error"));
            return;
        }
        // On success, result_ is replaced whole by ForgetByID's gadget.
        result_ = ForgetByID(s_, found.ObjectID, mnp2_);
    }

    // A search of every pool comes back with the pool that was current: the identifier it
    // found means another object there. Makes the pool that holds this very object current.
    bool switchToPoolHolding(const store::Gadget& found) {
        const std::int16_t current = s_.tables.DBGadgetsPTR;
        if (holds(found)) return true;
        // Catalogue entries from 0 to DBGadgetsCNTR() are tried in turn; a pool that does not hold
        // the object stays current until the next switch, and run's switch back restores the
        // remembered one.
        for (std::int16_t i = 0; i <= s_.tables.DBGadgetsCNTR(); ++i) {
            if (i == current) continue;
            std::int16_t target = i;
            if (pools::SwitchPool(s_, target).ok() && holds(found)) return true;
        }
        return false;
    }
    bool holds(const store::Gadget& found) {
        if (!s_.pools.ObjectsRS) return false;
        engine::Recordset& objects = *s_.pools.ObjectsRS;
        // The object must exist under that ObjectID, and its Name must match exactly, with case,
        // unlike the test in forgetOneObject.
        if (!step(objects.setIndex(QStringLiteral("PrimaryKey"))) ||
            !step(objects.seek(QStringLiteral("="), found.ObjectID)) || objects.noMatch())
            return false;
        const Result<QVariant> name = objects.value(QStringLiteral("Name"));
        return name && name->toString() == found.Name;
    }

    // Any failed step is recorded as trapped, so callers can simply stop on false.
    bool step(const Status& status) {
        if (!status) trapped(status.description());
        return status.isOk();
    }

    store::Session& s_;
    ForgetEnvironment& env_;
    QString& mnp1_;
    QString& mnp2_;
    double started_;
    store::Gadget result_;
    QString forgotten_;  // the file name of the pool forgotten, once its catalogue entries are gone
};

}  // namespace

// A fresh ForgetRun for each call, so no state carries over between calls.
store::Gadget Forget(store::Session& session, ForgetEnvironment& environment, QString& MNP1, QString& MNP2) {
    return ForgetRun(session, environment, MNP1, MNP2).run();
}

}  // namespace mnemora::commands
