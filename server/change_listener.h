// ChangeListener: hears what the memory commands changed once it is committed: gadgets
// stored or deleted in a pool, or a pool forgotten. The transport implements it (the bus
// announces each change to every client); the core only calls it, so any backend that
// learns of changes (another process's writes, a database's notifications) can feed it too.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace mnemora::server {

// The change words a listener hears.
inline constexpr char kChangeStored[] = "stored";
inline constexpr char kChangeDeleted[] = "deleted";
inline constexpr char kChangeForgotten[] = "forgotten";

class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    // `pool`: the pool's name as the command resolved it (its file name for stores and
    // deletes by identifier); `change`: one of the words above; `ids`: the gadgets' object
    // identifiers, empty when the command does not know them (a pool emptied or forgotten,
    // a gadget deleted by name); `where`: the pool's location as the engine reaches it (a
    // host path or a database location), empty when not known. Called only after the
    // change is committed.
    virtual void changed(const QString& pool, const QString& change, const QList<std::int32_t>& ids,
                         const QString& where) = 0;
};

// Collects changes to hand on later, after an enclosing transaction has committed.
class HeldChanges final : public ChangeListener {
public:
    struct Change {
        QString pool;
        QString change;
        QList<std::int32_t> ids;
        QString where;
    };
    void changed(const QString& pool, const QString& change, const QList<std::int32_t>& ids,
                 const QString& where) override {
        // Consecutive changes of one kind to one pool travel as one.
        if (!held_.isEmpty() && held_.last().pool == pool && held_.last().change == change &&
            held_.last().where == where && !ids.isEmpty() && !held_.last().ids.isEmpty()) {
            held_.last().ids += ids;
            return;
        }
        held_.append({pool, change, ids, where});
    }
    // Hands every held change to `listener` (when there is one), in order, and forgets them.
    void release(ChangeListener* listener) {
        if (listener)
            for (const Change& c : held_) listener->changed(c.pool, c.change, c.ids, c.where);
        held_.clear();
    }
    void discard() { held_.clear(); }

private:
    QList<Change> held_;
};

}  // namespace mnemora::server
