/*
 * Saves and restores a recordset's index name and bookmark. rememberPosition is called before a
 * routine moves the recordset, and restoreIndex and then restoreBookmark are called afterwards.
 */
#include "store/recordset_position.h"

#include "engine/errors.h"

namespace mnemora::store {

Status rememberPosition(const std::shared_ptr<engine::Recordset>& recordset, RecordsetPosition& position) {
    // Cleared first, so a failed call never leaves an older bookmark behind to be restored.
    position = {};
    if (!recordset) return engine::errors::objectNotSet();
    position.index = recordset->index();
    Result<engine::Bookmark> bookmark = recordset->bookmark();
    if (bookmark) {
        position.bookmark = *bookmark;
    } else if (bookmark.error().number != engine::errors::kNoCurrentRecord) {
        return bookmark.status();
    }
    return Status::ok();
}

Status restoreIndex(const std::shared_ptr<engine::Recordset>& recordset, const RecordsetPosition& position) {
    if (!recordset) return engine::errors::objectNotSet();
    if (position.index.isEmpty() || recordset->index() == position.index) return Status::ok();
    return recordset->setIndex(position.index);
}

Status restoreBookmark(const std::shared_ptr<engine::Recordset>& recordset, const RecordsetPosition& position) {
    if (!recordset) return engine::errors::objectNotSet();
    if (!position.bookmark) return Status::ok();
    return recordset->setBookmark(*position.bookmark);
}

}  // namespace mnemora::store
