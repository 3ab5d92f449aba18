// RecordsetPosition: the index and current row of a table-type recordset, remembered on the
// way into a routine that moves the recordset and put back on the way out, so that a caller
// walking the recordset is not disturbed. A recordset without a current row (an empty table,
// a walk past its end) remembers only its index: there is no row to return to.
#pragma once

#include "engine/recordset.h"
#include "base/status.h"

#include <QString>

#include <memory>
#include <optional>

namespace mnemora::store {

struct RecordsetPosition {
    QString index;
    std::optional<engine::Bookmark> bookmark;
};

// Fills `position`; fails only when the recordset is not set or its row cannot be read.
Status rememberPosition(const std::shared_ptr<engine::Recordset>& recordset, RecordsetPosition& position);

// Sets the remembered index again unless it is the current one. An empty name (a recordset
// that never had an index set) cannot be set through the interface and is left alone: the
// bookmark still brings the recordset back to its row.
Status restoreIndex(const std::shared_ptr<engine::Recordset>& recordset, const RecordsetPosition& position);

// Moves back to the remembered row; nothing when no row was remembered. Fails when that row
// was deleted meanwhile.
Status restoreBookmark(const std::shared_ptr<engine::Recordset>& recordset, const RecordsetPosition& position);

}  // namespace mnemora::store
