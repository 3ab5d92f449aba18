// PgTableRecordset: a table-type recordset over one table of a pool schema.
//
// Its position is an explicit state: on a row (key = index value and row id), at EOF, at
// BOF, nowhere (after a failed Seek) or on a deleted row. No cursor stays open between
// calls: each Seek and Move* is one query (two where a walk crosses from the rows without
// a key to the others) that seeks the index from the current key.
//
// Round trips are spared two ways, outside transactions only, and only for rows read
// less than kReadAheadMillis ago with no write, transaction end or cache refresh since:
// a forward Seek, MoveFirst or MoveNext reads the rows after the one it reaches too (2 at
// first, twice as many each time a walk uses them up, at most 64) and the MoveNexts after
// it take them from there; and a bookmark set to a row reached moments ago takes that
// row. A row another desktop changes meanwhile is read as it was, as if this read had come
// just before that change. A text index orders by
// the folded key (mnemora.text_key, the same rule as text_key.h) in code point order, null
// keys first, then by row id, as the SQLite engine's indexes do.
#pragma once

#include "engine/postgres/pg_connection.h"
#include "engine/table_cursor.h"

#include <chrono>
#include <deque>

namespace mnemora::engine::postgres {

inline constexpr int kMostReadAhead = 64;

class PgTableRecordset final : public TableCursor<PgConnection, TableInfo> {
public:
    PgTableRecordset(std::shared_ptr<PgConnection> connection, std::shared_ptr<const TableInfo> table);

    QString index() const override { return index_ ? index_->name : QString(); }
    Status setIndex(const QString& name) override;
    Status seek(const QString& comparison, const QVariant& key) override;
    Result<int> recordCount() override;
    Status setBookmark(const Bookmark& bookmark) override;
    // Reads the answers of rows added ahead (see writeEdits).
    Bookmark lastModified() const override;
    Result<QVariant> value(const QString& field) const override;

private:
    struct Row {
        qint64 id = 0;
        std::vector<QVariant> values;
        QVariant key;  // the index value (the folded key on a text index)
        std::chrono::steady_clock::time_point readAt;
        PgConnection::CacheStamp stamp;  // the connection's when it was read
    };

    // Makes the first row current without reading it yet (see TableCursor).
    void standOnFirstRow();
    QString keyExpression() const;
    // "SELECT id, columns..., key[, extra] FROM table ".
    QString select(const QString& extra = {}) const;
    // " ORDER BY ... LIMIT 1" that yields the first row in the index order, or the last one.
    QString firstRowIn(Direction direction, int rows = 1) const;
    // Runs `sql` and reads at most one row into `row`; false when none came back. A
    // `sql` that asks for more rows (the read-ahead) leaves the others in ahead_.
    Result<bool> fetchOne(const QString& sql, const QVariantList& params, Row& row, int limit = 1,
                          bool* firstMatches = nullptr);
    bool reuseAllowed() const;
    void forgetAhead();
    // Whether a row read earlier may stand for a read now (see the top of this file).
    bool stillFresh(const Row& row) const;
    // Moves onto `row` and keeps it among the rows reached lately.
    void reach(Row row);
    Status moveToEnd(Direction direction) override;
    Status stepFromRow(Direction direction) override;
    qint64 currentRowId() const override { return current_.id; }
    std::vector<QVariant> currentValues() const override { return current_.values; }
    Status readCurrentRowAgain() override;
    Status checkWritable(int column, const QVariant& value, QVariant& converted) const override;
    Status writeEdits() override;
    Status deleteCurrentRow() override;
    Status insertRows(const std::vector<std::size_t>& columns, const std::vector<QVariant>& values, std::size_t rows,
                      std::size_t& written) override;
    Status sendInsert(const QString& sql, const QVariantList& params);
    QVariant keyOf(const std::vector<QVariant>& values, qint64 id) const;

    const IndexInfo* index_ = nullptr;  // nullptr: row order
    QString idColumn_;

    Row current_;
    std::deque<Row> ahead_;     // the rows after current_, read with it
    bool aheadToEnd_ = false;   // ... and nothing comes after them
    int readAhead_ = 0;         // rows the next forward read reads beyond the one it needs
    std::vector<Row> reached_;  // the last few rows stood on, newest last

    // Filled when the row's addition is answered, which may come after update() returned.
    std::shared_ptr<Bookmark> lastModified_ = std::make_shared<Bookmark>();
};

}  // namespace mnemora::engine::postgres
