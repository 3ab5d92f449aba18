// TableCursor: what both engines' table-type recordsets share: the position (a row, EOF,
// BOF, none or a deleted row) and the moves between those states, the first row read only
// when needed, and the edit buffer's bookkeeping. Each engine reads and writes rows through
// the hooks. `Connection` offers isOpen() and pendingPositions(); `Table` columns and columnIndex().
#pragma once

#include "base/status.h"
#include "engine/errors.h"
#include "engine/pending_position.h"
#include "engine/recordset.h"
#include "engine/table_edit_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace mnemora::engine {

template <typename Connection, typename Table>
class TableCursor : public Recordset, private PendingPosition {
public:
    TableCursor(const TableCursor&) = delete;
    TableCursor& operator=(const TableCursor&) = delete;

    RecordsetType type() const override { return RecordsetType::Table; }

    QStringList fieldNames() const override {
        QStringList names;
        for (const auto& column : table_->columns) names << column.name;
        return names;
    }

    Result<int> fieldSize(const QString& field) const override {
        if (auto status = usable(); !status) return status;
        const int column = table_->columnIndex(field);
        if (column < 0) return errors::itemNotFound(field);
        return table_->columns[std::size_t(column)].size;
    }

    bool noMatch() const override { return noMatch_; }
    bool eof() const override {
        settle();
        return position_ == Position::Eof;
    }
    bool bof() const override {
        settle();
        return position_ == Position::Bof || (position_ == Position::Eof && empty_);
    }

    Status moveFirst() override { return moveToEnd(Direction::Forward); }
    Status moveLast() override { return moveToEnd(Direction::Backward); }
    Status moveNext() override { return step(Direction::Forward); }
    Status movePrevious() override { return step(Direction::Backward); }

    Status move(int rows) override {
        if (auto status = usable(); !status) return status;
        settle();
        if (rows == 0) {
            if (position_ != Position::Row) return errors::noCurrentRecord();
            return setBookmark({currentRowId(), true});
        }
        const Direction direction = rows > 0 ? Direction::Forward : Direction::Backward;
        for (int i = 0; i < std::abs(rows); ++i) {
            if (auto s = step(direction); !s) return s;
            if (position_ != Position::Row) break;
        }
        return Status::ok();
    }

    Result<Bookmark> bookmark() const override {
        if (auto status = usable(); !status) return status;
        settle();
        if (position_ != Position::Row) return errors::noCurrentRecord();
        return Bookmark{currentRowId(), true};
    }

    Status addNew() override {
        if (auto status = usable(); !status) return status;
        settle();  // the row current before the addition stays current after it
        edits_.startAdd(table_->columns.size());
        return Status::ok();
    }

    Status edit() override {
        if (auto status = usable(); !status) return status;
        settle();
        if (position_ != Position::Row) return errors::noCurrentRecord();
        // Edit starts from the row as it is stored now, not as it was read.
        if (auto s = readCurrentRowAgain(); !s) return s;
        edits_.startEdit(currentValues(), currentRowId());
        return Status::ok();
    }

    Status setValue(const QString& field, const QVariant& value) override {
        if (auto status = usable(); !status) return status;
        if (auto s = edits_.requireEdit(); !s) return s;
        const int column = table_->columnIndex(field);
        if (column < 0) return errors::itemNotFound(field);
        QVariant converted;
        if (auto s = checkWritable(column, value, converted); !s) return s;
        edits_.set(std::size_t(column), std::move(converted));
        return Status::ok();
    }

    Status update() override {
        if (auto status = usable(); !status) return status;
        if (auto s = edits_.requireEdit(); !s) return s;
        if (auto s = writeEdits(); !s) return s;
        edits_.end();
        return Status::ok();
    }

    Status cancelUpdate() override {
        if (auto status = usable(); !status) return status;
        if (auto s = edits_.requireEdit(); !s) return s;
        edits_.end();
        return Status::ok();
    }

    Status remove() override {
        if (auto status = usable(); !status) return status;
        settle();
        if (position_ != Position::Row) return errors::noCurrentRecord();
        edits_.end();
        if (auto s = deleteCurrentRow(); !s) return s;
        // The key stays, so that MoveNext and MovePrevious go on from where the row stood.
        position_ = Position::Deleted;
        return Status::ok();
    }

    // Checks every value first, then hands the rows before the first refused one to the
    // engine's insertRows, which may write several rows a statement.
    Status addRows(const QStringList& fields, std::span<const std::vector<QVariant>> rows,
                   std::size_t& written) override {
        written = 0;
        if (auto status = usable(); !status) return status;
        std::vector<std::size_t> columns;
        for (const QString& field : fields) {
            const int column = table_->columnIndex(field);
            if (column < 0) return errors::itemNotFound(field);
            // A field named twice keeps its last value, as SetValue does: one row at a time.
            if (std::find(columns.begin(), columns.end(), std::size_t(column)) != columns.end())
                return Recordset::addRows(fields, rows, written);
            columns.push_back(std::size_t(column));
        }
        if (columns.empty()) return Recordset::addRows(fields, rows, written);
        settle();  // the row current before the addition stays current after it
        edits_.end();

        std::vector<QVariant> values;  // row after row, in the order of `columns`
        values.reserve(rows.size() * columns.size());
        std::optional<Error> refused;
        std::size_t accepted = 0;
        for (; accepted < rows.size(); ++accepted) {
            const std::vector<QVariant>& row = rows[accepted];
            if (row.size() != columns.size()) {
                refused = errors::invalidOperation(QStringLiteral("AddRows: a row without a value for each field"));
                break;
            }
            const std::size_t start = values.size();
            for (std::size_t c = 0; c < columns.size() && !refused; ++c) {
                QVariant converted;
                if (Status s = checkWritable(int(columns[c]), row[c], converted); !s) {
                    refused = s.error();
                } else {
                    values.push_back(std::move(converted));
                }
            }
            if (refused) {
                values.resize(start);
                break;
            }
        }
        if (accepted > 0) {
            if (auto s = insertRows(columns, values, accepted, written); !s) return s;
        }
        if (refused) return *refused;
        return Status::ok();
    }

    EditMode editMode() const override { return edits_.mode(); }
    void setLockEdits(bool pessimistic) override { lockEdits_ = pessimistic; }

    Result<QList<QVariantList>> getRows(int rows) override {
        if (auto status = usable(); !status) return status;
        settle();
        QList<QVariantList> out;
        while (int(out.size()) < rows && position_ == Position::Row) {
            const std::vector<QVariant> values = currentValues();
            out.append(QVariantList(values.begin(), values.end()));
            if (auto s = step(Direction::Forward); !s) return s;
        }
        return out;
    }

    void close() override {
        closed_ = true;
        (void)firstRow_.take();
        edits_.end();
    }

protected:
    enum class Position { Row, Eof, Bof, None, Deleted };
    enum class Direction { Forward, Backward };

    TableCursor(std::shared_ptr<Connection> connection, std::shared_ptr<const Table> table)
        : connection_(std::move(connection)), table_(std::move(table)) {}
    ~TableCursor() override = default;

    // The hooks. MoveFirst (forward) or MoveLast: the first or last row, or EOF on an empty
    // table with "No current record.".
    virtual Status moveToEnd(Direction direction) = 0;
    // MoveNext or MovePrevious from the current row, or from where the deleted one stood.
    virtual Status stepFromRow(Direction direction) = 0;
    virtual qint64 currentRowId() const = 0;
    virtual std::vector<QVariant> currentValues() const = 0;
    // Reads the current row again as it is stored; "Record is deleted." when it is gone.
    virtual Status readCurrentRowAgain() = 0;
    // The value `value` takes in `column`, or the error that refuses it.
    virtual Status checkWritable(int column, const QVariant& value, QVariant& converted) const = 0;
    // Writes edits_: adds its row or changes the one edited. On failure the buffer stays for
    // a retry, unless the row edited is gone (then it ends the edit).
    virtual Status writeEdits() = 0;
    // Deletes the current row; "Record is deleted." when it was gone already.
    virtual Status deleteCurrentRow() = 0;
    // Adds `rows` rows of `columns`, their values (checked already) one row after another in
    // `values`; `written` counts the rows stored, from the first. LastModified is the last.
    virtual Status insertRows(const std::vector<std::size_t>& columns, const std::vector<QVariant>& values,
                              std::size_t rows, std::size_t& written) = 0;

    // The rows of the next INSERT of a write of `left` rows, at most `most`: the largest of
    // a few sizes, so that a table keeps a few statement texts, not one for every count.
    static std::size_t rowsForNextInsert(std::size_t left, std::size_t most) {
        for (std::size_t size : {64, 32, 16, 8, 4, 2}) {
            if (size <= left && size <= most) return size;
        }
        return 1;
    }

    Status usable() const {
        if (closed_ || !connection_ || !connection_->isOpen()) return errors::objectInvalid();
        return Status::ok();
    }

    // Makes the first row current without reading it yet: nearly every caller seeks or moves
    // right after choosing an index, and that query would be wasted. It is read when the
    // position is first needed (settle), or before a write through the connection.
    void standOnFirstRowUnread() {
        noMatch_ = false;
        position_ = Position::None;
        if (connection_) firstRow_.mark(connection_->pendingPositions());
    }
    // Reads the first row if it is still to be read; a position that cannot be read leaves
    // no current row.
    void settle() const {
        if (firstRow_.take()) (void)const_cast<TableCursor*>(this)->moveToEnd(Direction::Forward);
    }

    Status step(Direction direction) {
        if (auto status = usable(); !status) return status;
        settle();
        const bool forward = direction == Direction::Forward;
        switch (position_) {
        case Position::None:
            return errors::noCurrentRecord();
        case Position::Eof:
            if (forward) return errors::noCurrentRecord();
            return moveToEnd(Direction::Backward);
        case Position::Bof:
            if (!forward) return errors::noCurrentRecord();
            return moveToEnd(Direction::Forward);
        case Position::Row:
        case Position::Deleted:
            break;
        }
        return stepFromRow(direction);
    }

    std::shared_ptr<Connection> connection_;
    std::shared_ptr<const Table> table_;
    Position position_ = Position::None;
    bool empty_ = false;  // the last move found the table empty
    bool noMatch_ = false;
    TableEditBuffer edits_;
    bool lockEdits_ = true;
    bool closed_ = false;
    // The first row is current but not read yet. Declared after connection_, so that it
    // leaves the connection's list before the connection can go.
    mutable PendingFirstRow firstRow_{this};

private:
    void readPosition() const override { settle(); }
};

}  // namespace mnemora::engine
