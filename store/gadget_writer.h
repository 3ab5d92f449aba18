// GadgetWriter: one call of WriteMemGadget, its working state and its steps, split by concern
// over write_mem_gadget.cpp (start, the Objects row, the end) and write_mem_gadget_props.cpp
// (the stored copy and the Props rows). Only WriteMemGadget uses it.
#pragma once

#include "base/protocol_texts.h"
#include "base/trap.h"
#include "engine/database.h"
#include "engine/workspace.h"
#include "store/gadget.h"
#include "store/outcome.h"
#include "store/recordset_position.h"
#include "store/row_values.h"
#include "store/session.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mnemora::store {

class GadgetWriter {
public:
    GadgetWriter(Session& session, std::int32_t& id, Gadget& gadget);
    Outcome run();

private:
    // The pool the write started in. A routine called upwards (the reload through
    // RECALLBYID, which may save a full trace into another pool) may make another pool
    // current; every write goes to this one, and it is made current again.
    struct Pool {
        CurrentPool current;
        std::shared_ptr<engine::Workspace> workspace;
        std::int16_t catalogueIndex = 0;
    };

    // write_mem_gadget.cpp
    void trapped(const Error& error);
    bool step(const std::function<Status()>& action);
    QString describeRecord() const;
    std::optional<QString> describePool() const;
    void fillEmptyHeaderFields();
    void capturePool();
    void makePoolCurrent();
    void locateObjectRow();
    void compareObjectRow();
    bool beginTransaction();
    void writeObjectRow();
    void setObjectColumn(const QString& column, const QVariant& value);
    // Runs `save`, retrying while another connection holds the pool locked: 51 more
    // attempts, each after a 0.1 s wait that lets the server serve other calls, releasing
    // read locks after each failure. Only the final failure is recorded. True iff an
    // attempt succeeded.
    bool saveWithRetries(const std::function<Status()>& save);
    // Why the record cannot be stored whole (a text longer than its column, text that is
    // not valid Unicode), naming the field; nothing when it fits.
    std::optional<QString> checkFits();
    void fail(const QString& status);
    void finish();
    void endTransaction();
    bool ok() const { return status_.ok(); }

    // write_mem_gadget_props.cpp
    void loadDiskCopy();
    QString reloadClause(const Gadget& entry) const;
    void deleteDiskOnlyProperties();
    void writeProperties();
    void writeProperty(std::int32_t i, const QString& name, bool isNew);
    bool hasEveryColumn(std::int32_t i) const;
    void addProperties(std::vector<std::int32_t>& entries);  // and empties `entries`
    void propertyFailed(std::int32_t i, const QString& name);  // the error entry and the outcome
    bool propertyChanged(std::int32_t i, std::int32_t j) const;
    // Moves PropsRS to the stored row `propertyId` of this object named `name`; false when
    // there is none.
    bool seekStoredProperty(std::int32_t propertyId, const QString& name);

    Session& s_;
    std::int32_t& id_;
    Gadget& gadget_;
    const std::int32_t entryId_;
    const std::int32_t entryObjectId_;
    const double started_;
    std::int32_t call_ = 0;
    Trap trap_;

    Outcome status_;
    QString errtext_;  // the description of the last failure, as the steps test it
    Error lastError_;
    bool isNew_ = false;
    bool changed_ = false;
    bool positionsSaved_ = false;
    RecordsetPosition objectsAt_;
    RecordsetPosition propsAt_;
    std::optional<engine::Bookmark> objectRow_;
    Pool pool_;
    bool inTransaction_ = false;
    int entryDepth_ = 0;
    Gadget disk_;
};

}  // namespace mnemora::store
