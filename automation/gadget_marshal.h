// Gadget records between the server's form and the bus's. Arrays keep their lengths exactly,
// so a malformed record stays malformed for the routines' checked reads; a recordset in RS
// crosses as the path of an object exported for the instance.
#pragma once

#include "automation/bus_types.h"
#include "engine/recordset.h"
#include "store/gadget.h"

#include <memory>

namespace mnemora::automation {

class RecordsetExports {
public:
    virtual ~RecordsetExports() = default;
    // The path `recordset` is exported at, exporting it on first use ("/" when it cannot be).
    virtual QDBusObjectPath exportRecordset(const std::shared_ptr<engine::Recordset>& recordset) = 0;
    // The recordset exported at `path` for this instance, or nullptr.
    virtual std::shared_ptr<engine::Recordset> exportedRecordset(const QDBusObjectPath& path) const = 0;
};

bus::Gadget toBus(const store::Gadget& gadget, RecordsetExports& exports);
// An RS path that names none of the instance's recordsets reads as no recordset.
store::Gadget fromBus(const bus::Gadget& gadget, const RecordsetExports& exports);

}  // namespace mnemora::automation
