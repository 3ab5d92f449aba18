/*
 * Keeps one pending row edit. startAdd or startEdit fills the values and clears every set flag,
 * and set() stores a value and flags its column. setColumns() lists the flagged columns in order,
 * and end() returns to no edit and empties both vectors.
 */
#include "engine/table_edit_buffer.h"

#include "engine/errors.h"

namespace mnemora::engine {

Status TableEditBuffer::requireEdit() const {
    if (mode_ == EditMode::None) return errors::updateWithoutEdit();
    return Status::ok();
}

void TableEditBuffer::startAdd(std::size_t columns) {
    values_.assign(columns, QVariant());
    set_.assign(columns, false);
    mode_ = EditMode::Add;
}

void TableEditBuffer::startEdit(std::vector<QVariant> row, qint64 rowId) {
    values_ = std::move(row);
    // One flag per value of the given row, so the flags and the values always have the same
    // length.
    set_.assign(values_.size(), false);
    rowId_ = rowId;
    mode_ = EditMode::InProgress;
}

void TableEditBuffer::set(std::size_t column, QVariant value) {
    values_[column] = std::move(value);
    set_[column] = true;
}

void TableEditBuffer::end() {
    mode_ = EditMode::None;
    values_.clear();
    set_.clear();
}

std::vector<std::size_t> TableEditBuffer::setColumns() const {
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < set_.size(); ++i) {
        if (set_[i]) columns.push_back(i);
    }
    return columns;
}

}  // namespace mnemora::engine
