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
#include "engine/recordset.h"

#include <chrono>
#include <deque>

namespace mnemora::engine::postgres {

inline constexpr int kMostReadAhead = 64;

class PgTableRecordset final : public Recordset, private PendingPosition {
public:
    PgTableRecordset(std::shared_ptr<PgConnection> connection, std::shared_ptr<const TableInfo> table);

    RecordsetType type() const override { return RecordsetType::Table; }
    QStringList fieldNames() const override;
    QString index() const override { return index_ ? index_->name : QString(); }
    Status setIndex(const QString& name) override;
    Status seek(const QString& comparison, const QVariant& key) override;
    bool noMatch() const override { return noMatch_; }
    Status moveFirst() override;
    Status moveLast() override;
    Status moveNext() override;
    Status movePrevious() override;
    Status move(int rows) override;
    bool eof() const override {
        settle();
        return position_ == Position::Eof;
    }
    bool bof() const override {
        settle();
        return position_ == Position::Bof || (position_ == Position::Eof && empty_);
    }
    Result<int> recordCount() override;
    Result<Bookmark> bookmark() const override;
    Status setBookmark(const Bookmark& bookmark) override;
    // Reads the answers of rows added ahead (see update).
    Bookmark lastModified() const override;
    Status addNew() override;
    Status edit() override;
    Status update() override;
    Status cancelUpdate() override;
    Status remove() override;
    EditMode editMode() const override { return editMode_; }
    void setLockEdits(bool pessimistic) override { lockEdits_ = pessimistic; }
    Result<QVariant> value(const QString& field) const override;
    Status setValue(const QString& field, const QVariant& value) override;
    Result<int> fieldSize(const QString& field) const override;
    Result<QList<QVariantList>> getRows(int rows) override;
    void close() override;

private:
    enum class Position { Row, Eof, Bof, None, Deleted };
    enum class Direction { Forward, Backward };

    struct Row {
        qint64 id = 0;
        std::vector<QVariant> values;
        QVariant key;  // the index value (the folded key on a text index)
        std::chrono::steady_clock::time_point readAt;
        PgConnection::CacheStamp stamp;  // the connection's when it was read
    };

    Status usable() const;
    // Makes the first row current without reading it yet: nearly every caller seeks or
    // moves right after choosing an index, and that query would be wasted. It is read
    // when the position is first needed, or before a write through the connection.
    void standOnFirstRow();
    void settle() const;
    void readPosition() const override { settle(); }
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
    Status moveToEnd(Direction direction);
    Status step(Direction direction);
    QVariant keyOf(const std::vector<QVariant>& values, qint64 id) const;
    Status checkWritable(int column, const QVariant& value, QVariant& converted) const;

    std::shared_ptr<PgConnection> connection_;
    std::shared_ptr<const TableInfo> table_;
    const IndexInfo* index_ = nullptr;  // nullptr: row order
    QString idColumn_;

    Position position_ = Position::None;
    bool empty_ = false;
    Row current_;
    bool noMatch_ = false;
    std::deque<Row> ahead_;     // the rows after current_, read with it
    bool aheadToEnd_ = false;   // ... and nothing comes after them
    int readAhead_ = 0;         // rows the next forward read reads beyond the one it needs
    std::vector<Row> reached_;  // the last few rows stood on, newest last

    EditMode editMode_ = EditMode::None;
    std::vector<QVariant> buffer_;
    std::vector<bool> dirty_;
    qint64 editRowId_ = 0;
    // Filled when the row's addition is answered, which may come after update() returned.
    std::shared_ptr<Bookmark> lastModified_ = std::make_shared<Bookmark>();
    bool lockEdits_ = true;
    bool closed_ = false;
    mutable PendingFirstRow firstRow_{this};  // the first row is current but not read yet
};

}  // namespace mnemora::engine::postgres
