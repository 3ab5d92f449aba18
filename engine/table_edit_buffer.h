// TableEditBuffer: a table-type recordset's edit between AddNew or Edit and Update or
// CancelUpdate: its mode, a value for each column and which columns were set. Update
// writes only the columns set; the buffer lasts until end(), so a failed write can be
// retried.
#pragma once

#include "base/status.h"
#include "engine/recordset.h"

#include <QVariant>

#include <cstddef>
#include <vector>

namespace mnemora::engine {

class TableEditBuffer {
public:
    EditMode mode() const { return mode_; }
    // Fails with "Update without AddNew or Edit" while no edit is in progress.
    Status requireEdit() const;

    // A new row: every column Null, none set.
    void startAdd(std::size_t columns);
    // The row `rowId` as it stands, none of its columns set.
    void startEdit(std::vector<QVariant> row, qint64 rowId);
    // REQUIRES: an edit is in progress and `column` is one of the row's.
    void set(std::size_t column, QVariant value);
    void end();

    const std::vector<QVariant>& values() const { return values_; }
    const QVariant& value(std::size_t column) const { return values_[column]; }
    // The columns set since the edit began, in column order.
    std::vector<std::size_t> setColumns() const;
    qint64 rowId() const { return rowId_; }  // the row being edited

private:
    EditMode mode_ = EditMode::None;
    std::vector<QVariant> values_;
    std::vector<bool> set_;
    qint64 rowId_ = 0;
};

}  // namespace mnemora::engine
