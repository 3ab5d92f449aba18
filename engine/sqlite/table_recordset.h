// TableRecordset: a table-type recordset over one table of a Connection.
//
// Its position is an explicit state, as in a b-tree cursor: on a row (key = index value and
// row id), at EOF, at BOF, nowhere (after a failed Seek) or on a deleted row. No statement
// stays open between calls: a Seek or Move* that needs the database runs one indexed
// query. A walk reads rows ahead in small, growing batches (a Seek "=" reads the next row
// with the one it finds) and serves them for a short while (kReadAheadMillis) as long as
// nothing was written through this connection and the engine was not asked to refresh its
// cache: another process's commit shows within that window, as a walk that had read those
// rows in one statement would have shown it. The same rule lets a bookmark of the row just
// read be taken back without a query.
#pragma once

#include "engine/sqlite/connection.h"
#include "engine/sqlite/packed_row.h"
#include "engine/table_cursor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace mnemora::engine::sqlite {

// Rows read in one query and taken from the front: one allocation per batch (a deque of
// rows this large would allocate one node per row).
class RowQueue {
public:
    bool empty() const { return next_ == rows_.size(); }
    std::size_t size() const { return rows_.size() - next_; }
    PackedRow& front() { return rows_[next_]; }
    void pop_front() {
        if (++next_ == rows_.size()) clear();
    }
    void push_back(PackedRow row) { rows_.push_back(std::move(row)); }
    void reserve(std::size_t rows) { rows_.reserve(rows); }
    void clear() {
        rows_.clear();
        next_ = 0;
    }

private:
    std::vector<PackedRow> rows_;
    std::size_t next_ = 0;
};

class TableRecordset final : public TableCursor<Connection, TableInfo> {
public:
    TableRecordset(std::shared_ptr<Connection> connection, std::shared_ptr<const TableInfo> table);

    QString index() const override;
    Status setIndex(const QString& name) override;
    Status seek(const QString& comparison, const QVariant& key) override;
    Result<int> recordCount() override;
    Status setBookmark(const Bookmark& bookmark) override;
    Bookmark lastModified() const override { return lastModified_; }
    Result<QVariant> value(const QString& field) const override;
    void close() override;

private:
    using Row = PackedRow;

    struct Queries {  // SQL texts for the current index, built once per SetIndex
        QString first, last, byRowId;
        QString seek;       // "=" in row order
        QString seekAhead;  // "=" on an index column, with the rows after it
        QString nextSameKey, nextGreater, prevSameKey, prevLess;
        QString nextNullKey, firstNonNull, prevNullKey, lastNull;
        QHash<QString, QString> seekOrder;  // Seek ">=", ">", "<=", "<" on an index column
    };

    // Makes the first row current without reading it yet (see TableCursor).
    void standOnFirstRow();
    void buildQueries();
    void makeQueries();
    QVariant currentKey() const;  // the index value of the current (or just deleted) row
    int column(const QString& field) const;
    // Runs `sql` with up to two bound values and appends at most `limit` rows to `out`.
    Status fetch(const QString& sql, const QVariant& first, const QVariant& second, int limit,
                 RowQueue& out);
    // Rows following (or preceding) the current key, in index order.
    Status fetchAdjacent(Direction direction, int limit, RowQueue& out);
    Status moveToEnd(Direction direction) override;
    Status stepFromRow(Direction direction) override;
    qint64 currentRowId() const override { return current_.rowId(); }
    std::vector<QVariant> currentValues() const override { return current_.values(); }
    Status readCurrentRowAgain() override;
    Status checkWritable(int column, const QVariant& value, QVariant& converted) const override;
    Status writeEdits() override;
    Status deleteCurrentRow() override;
    // Several rows to an INSERT statement: each statement costs its start, its identifier
    // counter and its statement journal once, not once per row.
    Status insertRows(const std::vector<std::size_t>& columns, const std::vector<QVariant>& values, std::size_t rows,
                      std::size_t& written) override;
    // Makes `row` current; it was read at `readAt` while the connection stood at `stamp`.
    void land(Row&& row, Connection::CacheStamp stamp, qint64 readAt);
    // Whether a row read at `readAt` at `stamp` may still stand for the database's row (the
    // read-ahead rule).
    bool fresh(Connection::CacheStamp stamp, qint64 readAt) const;
    Status seekEqual(const QVariant& key);
    void dropReadAhead() { ahead_.clear(); }
    void keepReadAhead(RowQueue rows, Direction direction, Connection::CacheStamp stamp);
    bool readAheadFresh(Direction direction) const;
    // UPDATE of `columns` of one row, built once per set of columns.
    const QString& updateText(const std::vector<std::size_t>& columns);
    // INSERT of `rows` rows of `columns`, built once per set of columns and number of rows.
    const QString& insertText(const std::vector<std::size_t>& columns, std::size_t rows);

    const IndexInfo* index_ = nullptr;  // nullptr: row order
    Queries queries_;
    std::unordered_map<const IndexInfo*, std::pair<Queries, int>> builtQueries_;  // with their extras_
    int extras_ = 0;  // values read after the table's columns: 1 (the folded key) on a text index

    Row current_;
    Connection::CacheStamp currentStamp_;
    qint64 currentReadAt_ = 0;
    // The row that was current before, kept so that going back to it by bookmark (a caller
    // that stepped past a row it found) can be served under the same rule.
    Row previous_;
    Connection::CacheStamp previousStamp_;
    qint64 previousReadAt_ = 0;
    bool previousKept_ = false;
    mutable int lastColumn_ = -1;  // the column the previous field lookup found

    RowQueue ahead_;  // rows read ahead in aheadDirection_
    Direction aheadDirection_ = Direction::Forward;
    Connection::CacheStamp aheadStamp_;
    qint64 aheadReadAt_ = 0;  // steady clock, milliseconds
    int batch_ = 4;

    std::unordered_map<std::uint64_t, QString> updateTexts_;  // by the written columns
    std::map<std::pair<std::uint64_t, std::size_t>, QString> insertTexts_;  // by columns and rows
    QString uncachedText_;
    Bookmark lastModified_;
};

}  // namespace mnemora::engine::sqlite
