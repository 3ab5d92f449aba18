/*
 * Walks one table in rowid order or along a chosen index, reading a few rows per query and
 * queueing the rows read past the current one. The query texts for each index are built once, and
 * pool text indexes join their key table and carry the folded key as one extra column. Current,
 * previous and queued rows are reused only while the connection's cache stamp is unchanged and
 * they are younger than `kReadAheadMillis`. Each write drops the queue. The batch size starts at 4
 * and doubles up to 256 as a walk goes on, and goes back to 4 after a reposition or stale rows.
 */
#include "engine/sqlite/table_recordset.h"

#include "engine/errors.h"
#include "engine/sqlite/text_key.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <limits>
#include <optional>

namespace mnemora::engine::sqlite {

namespace {

// Walks read 4, 8, 16 … rows per query up to `kMaxBatch`, so short walks read little and long
// walks make few queries.
constexpr int kFirstBatch = 4;

// The read-ahead window is tens of milliseconds: the coarse monotonic clock (a few
// milliseconds of resolution) does, and a walk asks it once per row.
qint64 nowMillis() {
    timespec now{};
    // If the coarse clock fails, `steady_clock` is used instead; both count monotonic
    // milliseconds.
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // For example, 2 s plus 345678901 ns gives 2345 ms.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

constexpr int kMaxBatch = 256;

Error invalidBookmark() { return classic::error(classic::Fault::InvalidBookmark); }
Error noIndex() { return classic::error(classic::Fault::NoIndex); }

}  // namespace

TableRecordset::TableRecordset(std::shared_ptr<Connection> connection, std::shared_ptr<const TableInfo> table)
    : TableCursor(std::move(connection), std::move(table)) {
    // The query texts must exist before any row is read.
    buildQueries();
    // A freshly opened table stands on its first row, like the classic engine's.
    standOnFirstRow();
}

// The first row becomes current, read when the position is first needed (or before a write
// through the connection could change which row is first): nearly every caller seeks or
// moves right after choosing an index, and that query would be wasted.
void TableRecordset::standOnFirstRow() {
    dropReadAhead();
    batch_ = kFirstBatch;
    // `previousKept_` is cleared so that `setBookmark` cannot reuse a row read under another
    // index.
    previousKept_ = false;  // rows read through another index carry that index's key
    standOnFirstRowUnread();
}

QString TableRecordset::index() const { return index_ ? index_->name : QString(); }

Status TableRecordset::setIndex(const QString& name) {
    if (auto status = usable(); !status) return status;
    const IndexInfo* found = table_->findIndex(name);
    // An unknown name returns `itemNotFound` and leaves the index and position unchanged.
    if (!found) return errors::itemNotFound(name);
    index_ = found;
    buildQueries();
    // Choosing an index moves to its first row.
    standOnFirstRow();
    return Status::ok();
}

// The texts of an index are built once per recordset: the writer switches between two
// indexes on every gadget.
void TableRecordset::buildQueries() {
    // The cache is keyed by the IndexInfo pointer, including null for no index, and it restores
    // `extras_` together with the texts.
    if (auto built = builtQueries_.find(index_); built != builtQueries_.end()) {
        queries_ = built->second.first;
        extras_ = built->second.second;
        return;
    }
    makeQueries();
    builtQueries_.emplace(index_, std::make_pair(queries_, extras_));
}

void TableRecordset::makeQueries() {
    const QString table = quoteName(table_->name);
    const QString limit = QStringLiteral(" LIMIT ?3");
    queries_ = {};
    extras_ = 0;
    // With no index, or an index without a column, every query orders and seeks by rowid.
    if (!index_ || index_->column < 0) {
        const QString select = QStringLiteral("SELECT %1 FROM %2 ").arg(table_->quotedColumns(), table);
        queries_.byRowId = select + QStringLiteral("WHERE rowid = ?2") + limit;
        queries_.first = select + QStringLiteral("ORDER BY rowid") + limit;
        queries_.last = select + QStringLiteral("ORDER BY rowid DESC") + limit;
        queries_.seek = select + QStringLiteral("WHERE rowid = ?1") + limit;
        queries_.nextSameKey = select + QStringLiteral("WHERE rowid > ?2 ORDER BY rowid") + limit;
        queries_.prevSameKey = select + QStringLiteral("WHERE rowid < ?2 ORDER BY rowid DESC") + limit;
        return;
    }
    // A text index of a pool orders its key table: each query walks that index and reads
    // the table's row by its row id; the key comes along after the table's columns.
    const bool keyed = !index_->keyColumn.isEmpty();
    QString list = table_->quotedColumns();
    QString source = table;
    QString join;
    QString c = quoteName(table_->columns[index_->column].name);
    QString rowId = QStringLiteral("rowid");
    if (keyed) {
        QStringList columns{QStringLiteral("t.rowid")};
        for (const auto& column : table_->columns) columns << QLatin1String("t.") + quoteName(column.name);
        c = QLatin1String("k.") + quoteName(index_->keyColumn);
        columns << c;
        list = columns.join(QLatin1String(", "));
        // In SQLite, CROSS JOIN keeps `k` as the outer loop, so the key table's order drives the
        // walk.
        source = QStringLiteral("%1 AS k CROSS JOIN %2 AS t").arg(quoteName(table_->keyTable), table);
        join = QStringLiteral("t.rowid = k.rowid AND ");
        rowId = QStringLiteral("k.rowid");
        extras_ = 1;
        // The LEFT JOIN still finds a table row that has no key row; its key is then NULL.
        queries_.byRowId = QStringLiteral("SELECT %1 FROM %2 AS t LEFT JOIN %3 AS k ON k.rowid = t.rowid WHERE t.rowid = ?2")
                               .arg(list, table, quoteName(table_->keyTable)) +
                           limit;
    } else {
        queries_.byRowId = QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?2").arg(list, table) + limit;
    }
    const QString select = QStringLiteral("SELECT %1 FROM %2 ").arg(list, source);
    const auto where = [&](const QString& condition) { return QLatin1String("WHERE ") + join + condition; };
    // Ties on the key are ordered by rowid, which is the order `nextSameKey` and `prevSameKey`
    // continue in. Parameters throughout are ?1 key, ?2 rowid and ?3 limit.
    const QString ascending = QStringLiteral(" ORDER BY %1, %2").arg(c, rowId) + limit;
    const QString descending = QStringLiteral(" ORDER BY %1 DESC, %2 DESC").arg(c, rowId) + limit;
    const QString all = keyed ? QStringLiteral("WHERE t.rowid = k.rowid") : QString();
    queries_.first = select + all + ascending;
    queries_.last = select + all + descending;
    // The row sought and the ones after it in one query: a caller that finds a key usually
    // goes on to the next row to see whether it still has that key. The last column says
    // whether the first row has the key.
    queries_.seekAhead = QStringLiteral("SELECT %1, %2 = ?1 FROM %3 ").arg(list, c, source) +
                         where(QStringLiteral("%1 >= ?1").arg(c)) + ascending;
    // Walking splits at the key so that each query seeks straight to its rows, also when
    // thousands of rows share one key.
    queries_.nextSameKey = select + where(QStringLiteral("%1 = ?1 AND %2 > ?2 ORDER BY %2").arg(c, rowId)) + limit;
    queries_.nextGreater = select + where(QStringLiteral("%1 > ?1").arg(c)) + ascending;
    queries_.prevSameKey = select + where(QStringLiteral("%1 = ?1 AND %2 < ?2 ORDER BY %2 DESC").arg(c, rowId)) + limit;
    queries_.prevLess = select + where(QStringLiteral("%1 < ?1").arg(c)) + descending;
    // In index order, NULL keys come first by rowid, followed by non-NULL keys in ascending order.
    queries_.nextNullKey = select + where(QStringLiteral("%1 IS NULL AND %2 > ?2 ORDER BY %2").arg(c, rowId)) + limit;
    queries_.firstNonNull = select + where(QStringLiteral("%1 IS NOT NULL").arg(c)) + ascending;
    queries_.prevNullKey = select + where(QStringLiteral("%1 IS NULL AND %2 < ?2 ORDER BY %2 DESC").arg(c, rowId)) + limit;
    queries_.lastNull = select + where(QStringLiteral("%1 IS NULL ORDER BY %2 DESC").arg(c, rowId)) + limit;
    // Seek with an order comparison: the nearest row in the comparison's direction.
    for (const char* op : {">=", ">", "<=", "<"}) {
        const bool down = op[0] == '<';
        queries_.seekOrder[QLatin1String(op)] =
            select + where(QStringLiteral("%1 %2 ?1").arg(c, QLatin1String(op))) + (down ? descending : ascending);
    }
}

QVariant TableRecordset::currentKey() const {
    // The current key is the folded key for a text index, the column value for a plain index, and
    // the rowid otherwise.
    if (index_ && !index_->keyColumn.isEmpty()) return current_.extra(0);
    if (index_ && index_->column >= 0) return current_.value(std::size_t(index_->column));
    return QVariant(current_.rowId());
}

int TableRecordset::column(const QString& field) const {
    // Callers read the same few fields over and over: try the last one found first.
    if (lastColumn_ >= 0 && table_->columns[std::size_t(lastColumn_)].name == field) return lastColumn_;
    const int found = table_->columnIndex(field);
    if (found >= 0) lastColumn_ = found;
    return found;
}

Status TableRecordset::fetch(const QString& sql, const QVariant& first, const QVariant& second, int limit,
                             RowQueue& out) {
    // A limit of zero or less prepares nothing; `remaining()` is 0 when an earlier fetch already
    // filled the batch.
    if (limit <= 0) return Status::ok();
    auto stmt = connection_->prepare(sql);
    if (!stmt) return stmt.status();
    // An invalid QVariant leaves its parameter unbound, and SQLite reads an unbound parameter as
    // NULL.
    if (first.isValid()) stmt->bind(1, first);
    if (second.isValid()) stmt->bind(2, second);
    stmt->bindInt64(3, limit);
    // The reservation never exceeds 256 more rows.
    out.reserve(out.size() + std::size_t(std::min(limit, kMaxBatch)));
    const int columns = int(table_->columns.size());
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
        out.push_back(PackedRow::read(stmt->get(), 1, columns, sqlite3_column_int64(stmt->get(), 0), extras_));
    }
    if (rc != SQLITE_DONE) return connection_->errorFor(rc);
    return Status::ok();
}

Status TableRecordset::fetchAdjacent(Direction direction, int limit, RowQueue& out) {
    const bool forward = direction == Direction::Forward;
    const QVariant rowId(current_.rowId());
    const QVariant key = currentKey();
    auto remaining = [&] { return limit - int(out.size()); };
    if (!index_ || index_->column < 0) {
        return fetch(forward ? queries_.nextSameKey : queries_.prevSameKey, {}, rowId, limit, out);
    }
    // Example: a forward step from key "b" at rowid 7 with limit 4 first reads the "b" rows after
    // rowid 7. It then tops up from keys above "b" until 4 rows are queued. Backward steps mirror
    // this and end in the NULL-key rows.
    const bool nullKey = !key.isValid() || key.isNull();
    if (nullKey) {
        // Rows without a key come first in index order.
        if (auto s = fetch(forward ? queries_.nextNullKey : queries_.prevNullKey, {}, rowId, limit, out); !s) return s;
        if (forward) return fetch(queries_.firstNonNull, {}, {}, remaining(), out);
        return Status::ok();
    }
    if (auto s = fetch(forward ? queries_.nextSameKey : queries_.prevSameKey, key, rowId, limit, out); !s) {
        return s;
    }
    if (auto s = fetch(forward ? queries_.nextGreater : queries_.prevLess, key, {}, remaining(), out); !s) {
        return s;
    }
    // Walking back past the smallest key reaches the NULL-key rows, newest rowid first.
    if (!forward) return fetch(queries_.lastNull, {}, {}, remaining(), out);
    return Status::ok();
}

void TableRecordset::land(Row&& row, Connection::CacheStamp stamp, qint64 readAt) {
    // The row being replaced is kept as `previous_` only if it was a current row.
    previousKept_ = position_ == Position::Row;
    if (previousKept_) {
        previous_ = std::move(current_);
        previousStamp_ = currentStamp_;
        previousReadAt_ = currentReadAt_;
    }
    current_ = std::move(row);
    currentStamp_ = stamp;
    currentReadAt_ = readAt;
    position_ = Position::Row;
    empty_ = false;
}

bool TableRecordset::fresh(Connection::CacheStamp stamp, qint64 readAt) const {
    return stamp == connection_->cacheStamp() && nowMillis() - readAt < kReadAheadMillis;
}

void TableRecordset::keepReadAhead(RowQueue rows, Direction direction, Connection::CacheStamp stamp) {
    const qint64 now = nowMillis();
    // Precondition: `rows` is not empty. The first row becomes current and the rest are queued for
    // steps in `direction`.
    land(std::move(rows.front()), stamp, now);
    rows.pop_front();
    ahead_ = std::move(rows);
    aheadDirection_ = direction;
    aheadStamp_ = stamp;
    aheadReadAt_ = now;
}

bool TableRecordset::readAheadFresh(Direction direction) const {
    return !ahead_.empty() && aheadDirection_ == direction && aheadStamp_ == connection_->cacheStamp() &&
           nowMillis() - aheadReadAt_ < kReadAheadMillis;
}

// MoveFirst walks forward from the first row, MoveLast backward from the last one.
Status TableRecordset::moveToEnd(Direction direction) {
    if (auto status = usable(); !status) return status;
    (void)firstRow_.take();
    dropReadAhead();
    batch_ = kFirstBatch;
    noMatch_ = false;
    const auto stamp = connection_->cacheStamp();
    RowQueue rows;
    const QString& sql = direction == Direction::Forward ? queries_.first : queries_.last;
    if (auto s = fetch(sql, {}, {}, batch_, rows); !s) return s;
    // An empty table leaves the position at Eof, marks the recordset empty and reports that there
    // is no current record.
    if (rows.empty()) {
        position_ = Position::Eof;
        empty_ = true;
        return errors::noCurrentRecord();
    }
    keepReadAhead(std::move(rows), direction, stamp);
    return Status::ok();
}

Status TableRecordset::stepFromRow(Direction direction) {
    const bool forward = direction == Direction::Forward;
    noMatch_ = false;
    // Queued rows are served only in the direction they were read; reversing direction queries
    // again.
    if (readAheadFresh(direction)) {
        land(std::move(ahead_.front()), aheadStamp_, aheadReadAt_);
        ahead_.pop_front();
        return Status::ok();
    }
    // Rows read ahead but gone stale mean the caller writes as it walks: read small batches
    // again rather than throwing away a large one after every write.
    if (!ahead_.empty()) batch_ = kFirstBatch;
    dropReadAhead();
    const auto stamp = connection_->cacheStamp();
    RowQueue rows;
    if (auto s = fetchAdjacent(direction, batch_, rows); !s) return s;
    // The next query reads twice as many rows, up to 256.
    batch_ = std::min(batch_ * 2, kMaxBatch);
    if (rows.empty()) {
        // Running off the end sets Eof or Bof; `current_` keeps the last row, but it is no longer
        // current.
        position_ = forward ? Position::Eof : Position::Bof;
        return Status::ok();
    }
    keepReadAhead(std::move(rows), direction, stamp);
    return Status::ok();
}

Status TableRecordset::seek(const QString& comparison, const QVariant& key) {
    if (auto status = usable(); !status) return status;
    if (!index_) return noIndex();
    (void)firstRow_.take();
    dropReadAhead();
    batch_ = kFirstBatch;
    const QString op = comparison.trimmed();
    // A text index compares folded keys: the key sought is folded the same way.
    const QVariant sought = index_->keyColumn.isEmpty() ? key : textKeyValue(key);
    if (op == QLatin1String("=") && index_->column >= 0) return seekEqual(sought);
    QString sql;
    if (op == QLatin1String("=")) {
        // "=" on an index without a column uses the rowid seek built for that case.
        sql = queries_.seek;
    } else if (index_->column >= 0) {
        const auto it = queries_.seekOrder.constFind(op);
        if (it == queries_.seekOrder.constEnd()) {
            return errors::invalidOperation(QStringLiteral("Seek with the comparison '%1'").arg(comparison));
        }
        sql = it.value();
    } else {
        const QString select =
            QStringLiteral("SELECT %1 FROM %2 ").arg(table_->quotedColumns(), quoteName(table_->name));
        const bool down = op.startsWith(QLatin1Char('<'));
        if (op != QLatin1String(">=") && op != QLatin1String(">") && op != QLatin1String("<=") &&
            op != QLatin1String("<")) {
            return errors::invalidOperation(QStringLiteral("Seek with the comparison '%1'").arg(comparison));
        }
        // Order seeks on rowid are built on each call. For example, "<=" 50 finds the largest
        // rowid not above 50.
        sql = select + QStringLiteral("WHERE rowid %1 ?1 ORDER BY rowid %2 LIMIT ?3")
                           .arg(op, down ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    }
    const auto stamp = connection_->cacheStamp();
    RowQueue rows;
    if (auto s = fetch(sql, sought, {}, 1, rows); !s) return s;
    // Finding no row is not an error: the position becomes None and `noMatch_` tells the caller.
    noMatch_ = rows.empty();
    if (noMatch_) {
        position_ = Position::None;
        return Status::ok();
    }
    land(std::move(rows.front()), stamp, nowMillis());
    return Status::ok();
}

Status TableRecordset::seekEqual(const QVariant& key) {
    // The row found and the row after it are read together, and the second is queued for a
    // following forward step.
    constexpr int kRowsWithSeek = 2;
    const auto stamp = connection_->cacheStamp();
    auto stmt = connection_->prepare(queries_.seekAhead);
    if (!stmt) return stmt.status();
    stmt->bind(1, key);
    stmt->bindInt64(3, kRowsWithSeek);
    const int columns = int(table_->columns.size());
    RowQueue rows;
    int rc;
    while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
        // If the first row's flag is 0, the nearest key above the one sought differs from it, so
        // nothing matches. The break leaves `rc` at SQLITE_ROW, which is why the check below
        // accepts it.
        if (rows.empty() && sqlite3_column_int(stmt->get(), columns + extras_ + 1) == 0) break;  // no row has the key
        rows.push_back(PackedRow::read(stmt->get(), 1, columns, sqlite3_column_int64(stmt->get(), 0), extras_));
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return connection_->errorFor(rc);
    noMatch_ = rows.empty();
    if (noMatch_) {
        position_ = Position::None;
        return Status::ok();
    }
    keepReadAhead(std::move(rows), Direction::Forward, stamp);
    return Status::ok();
}

Result<int> TableRecordset::recordCount() {
    if (auto status = usable(); !status) return status;
    // The count covers the whole table regardless of the index.
    auto stmt = connection_->prepare(QStringLiteral("SELECT count(*) FROM %1").arg(quoteName(table_->name)));
    if (!stmt) return stmt.status();
    if (const int rc = sqlite3_step(stmt->get()); rc != SQLITE_ROW) return connection_->errorFor(rc, {});
    return int(sqlite3_column_int64(stmt->get(), 0));
}

Status TableRecordset::setBookmark(const Bookmark& bookmark) {
    if (auto status = usable(); !status) return status;
    if (!bookmark.valid) return invalidBookmark();
    (void)firstRow_.take();
    dropReadAhead();
    batch_ = kFirstBatch;
    // Going back to a row just read (a caller restoring its position, or returning to the
    // row before its last step) needs no query while that row may still be served.
    if (position_ == Position::Row && current_.rowId() == bookmark.rowId && fresh(currentStamp_, currentReadAt_)) {
        noMatch_ = false;
        return Status::ok();
    }
    if (previousKept_ && previous_.rowId() == bookmark.rowId && fresh(previousStamp_, previousReadAt_)) {
        noMatch_ = false;
        // The row is copied because `land` overwrites `previous_` with the row being left. Two
        // rows can then alternate without any query.
        Row row = previous_;
        land(std::move(row), previousStamp_, previousReadAt_);
        return Status::ok();
    }
    const auto stamp = connection_->cacheStamp();
    RowQueue rows;
    if (auto s = fetch(queries_.byRowId, {}, QVariant(qlonglong(bookmark.rowId)), 1, rows); !s) return s;
    // A rowid that no longer exists returns `recordDeleted`, and the position is left unchanged.
    if (rows.empty()) return errors::recordDeleted();
    noMatch_ = false;
    land(std::move(rows.front()), stamp, nowMillis());
    return Status::ok();
}

Status TableRecordset::readCurrentRowAgain() {
    RowQueue rows;
    if (auto s = fetch(queries_.byRowId, {}, QVariant(current_.rowId()), 1, rows); !s) return s;
    if (rows.empty()) return errors::recordDeleted();
    // Only the values are replaced; the row's stamp and read time stay as they were.
    current_ = std::move(rows.front());
    return Status::ok();
}

Status TableRecordset::checkWritable(int column, const QVariant& value, QVariant& converted) const {
    const ColumnInfo& info = table_->columns[std::size_t(column)];
    if (auto s = checkColumnValue(info.kind, info.name, info.size, value, converted); !s) return s;
    // A Yes/No column holds -1 or 0.
    if (info.kind == ColumnKind::Boolean && !converted.isNull()) converted = QVariant(qlonglong(value.toBool() ? -1 : 0));
    return Status::ok();
}

// The INSERT or UPDATE text for the columns being written, built once per set of columns:
// a bulk load writes the same columns row after row.
const QString& TableRecordset::updateText(const std::vector<std::size_t>& columns) {
    // The cache key is a bit per written column; for example, columns {0, 2} give key 5. Only
    // tables with fewer than 64 columns are cached.
    std::uint64_t key = 0;
    const bool keyed = table_->columns.size() < 64;
    if (keyed) {
        for (std::size_t i : columns) key |= std::uint64_t(1) << i;
        if (auto found = updateTexts_.find(key); found != updateTexts_.end()) return found->second;
    }
    QStringList sets;
    for (std::size_t i = 0; i < columns.size(); ++i)
        sets << QStringLiteral("%1 = ?%2").arg(quoteName(table_->columns[columns[i]].name)).arg(i + 1);
    // For example, columns {1, 3} give SET c1 = ?1, c3 = ?2 WHERE rowid = ?3.
    QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                      .arg(quoteName(table_->name), sets.join(QLatin1String(", ")))
                      .arg(columns.size() + 1);
    // A table of 64 or more columns rebuilds the text on every call, and the next call overwrites
    // `uncachedText_`.
    if (!keyed) {
        uncachedText_ = std::move(sql);
        return uncachedText_;
    }
    return updateTexts_.emplace(key, std::move(sql)).first->second;
}

const QString& TableRecordset::insertText(const std::vector<std::size_t>& columns, std::size_t rows) {
    std::uint64_t key = 0;
    const bool keyed = table_->columns.size() < 64;
    if (keyed) {
        for (std::size_t i : columns) key |= std::uint64_t(1) << i;
        // The row count is part of the key because it changes the VALUES list.
        if (auto found = insertTexts_.find({key, rows}); found != insertTexts_.end()) return found->second;
    }
    QStringList names;
    for (std::size_t i : columns) names << quoteName(table_->columns[i].name);
    QStringList marks(qsizetype(columns.size()), QStringLiteral("?"));
    const QString row = u'(' + marks.join(QLatin1String(", ")) + u')';
    // For example, 2 columns and 3 rows give VALUES (?, ?), (?, ?), (?, ?).
    QStringList values(qsizetype(rows), row);
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                      .arg(quoteName(table_->name), names.join(QLatin1String(", ")), values.join(QLatin1String(", ")));
    if (!keyed) {
        uncachedText_ = std::move(sql);
        return uncachedText_;
    }
    return insertTexts_.emplace(std::make_pair(key, rows), std::move(sql)).first->second;
}

Status TableRecordset::insertRows(const std::vector<std::size_t>& columns, const std::vector<QVariant>& values,
                                  std::size_t rows, std::size_t& written) {
    if (auto s = connection_->prepareWrite(); !s) return s;
    // Each statement carries as many rows as SQLite's parameter limit allows: a limit of 32766
    // with 7 columns gives 4680 rows. The division requires at least one column.
    const std::size_t most =
        std::size_t(sqlite3_limit(connection_->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1)) / columns.size();
    while (written < rows) {
        const std::size_t n = rowsForNextInsert(rows - written, most);
        auto stmt = connection_->prepare(insertText(columns, n));
        if (!stmt) return stmt.status();
        int parameter = 1;
        // `values` is laid out row by row, so row r's values start at r × columns.size().
        for (std::size_t k = written * columns.size(); k < (written + n) * columns.size(); ++k)
            stmt->bind(parameter++, values[k]);
        const int rc = sqlite3_step(stmt->get());
        if (rc != SQLITE_DONE) {
            dropReadAhead();
            return connection_->errorFor(rc);
        }
        lastModified_ = {sqlite3_last_insert_rowid(connection_->handle()), true};
        // `written` grows after each statement, so after a failure the caller knows how many rows
        // went in.
        written += n;
    }
    dropReadAhead();
    return Status::ok();
}

Status TableRecordset::writeEdits() {
    const std::vector<std::size_t> columns = edits_.setColumns();
    if (edits_.mode() == EditMode::Add && !columns.empty()) {  // on failure the buffer stays for a retry
        std::vector<QVariant> values;
        values.reserve(columns.size());
        for (std::size_t i : columns) values.push_back(edits_.value(i));
        std::size_t written = 0;
        return insertRows(columns, values, 1, written);
    }
    if (auto s = connection_->prepareWrite(); !s) return s;  // the buffer stays for a retry
    if (edits_.mode() == EditMode::Add) {
        // An added row with no columns set is inserted with the table's defaults.
        auto stmt = connection_->prepare(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteName(table_->name)));
        if (!stmt) return stmt.status();
        const int rc = sqlite3_step(stmt->get());
        if (rc != SQLITE_DONE) return connection_->errorFor(rc);  // the buffer stays for a retry
        lastModified_ = {sqlite3_last_insert_rowid(connection_->handle()), true};
    } else {
        if (!columns.empty()) {
            const int rowParam = int(columns.size() + 1);
            auto stmt = connection_->prepare(updateText(columns));
            if (!stmt) return stmt.status();
            for (std::size_t i = 0; i < columns.size(); ++i) stmt->bind(int(i + 1), edits_.value(columns[i]));
            stmt->bindInt64(rowParam, edits_.rowId());
            const int rc = sqlite3_step(stmt->get());
            if (rc != SQLITE_DONE) return connection_->errorFor(rc);
            // An update that changed no row means the row is gone: the edit buffer is ended and
            // `recordDeleted` returned.
            if (sqlite3_changes(connection_->handle()) == 0) {
                edits_.end();
                return errors::recordDeleted();
            }
        }
        lastModified_ = {edits_.rowId(), true};
        // The current row is rebuilt from the edit buffer without a query, and a text index's
        // folded key is recomputed from the edited column.
        if (position_ == Position::Row && current_.rowId() == edits_.rowId()) {
            std::vector<QVariant> extras;
            if (extras_ > 0) extras.push_back(textKeyValue(edits_.value(std::size_t(index_->column))));
            current_ = PackedRow::fromValues(edits_.rowId(), edits_.values(), extras);
        }
    }
    dropReadAhead();
    return Status::ok();
}

Status TableRecordset::deleteCurrentRow() {
    if (auto s = connection_->prepareWrite(); !s) return s;
    auto stmt = connection_->prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(quoteName(table_->name)));
    if (!stmt) return stmt.status();
    stmt->bindInt64(1, current_.rowId());
    const int rc = sqlite3_step(stmt->get());
    if (rc != SQLITE_DONE) return connection_->errorFor(rc);
    // A delete that removed nothing reports the row as already deleted.
    if (sqlite3_changes(connection_->handle()) == 0) return errors::recordDeleted();
    dropReadAhead();
    return Status::ok();
}

Result<QVariant> TableRecordset::value(const QString& field) const {
    if (auto status = usable(); !status) return status;
    const bool editing = edits_.mode() != EditMode::None;
    if (!editing) settle();
    const int found = column(field);
    if (found < 0) return errors::itemNotFound(field);
    // While an edit is open, the buffer's values are returned even when there is no current row.
    if (editing) return edits_.value(std::size_t(found));
    if (position_ != Position::Row) return errors::noCurrentRecord();
    return current_.value(std::size_t(found));
}

void TableRecordset::close() {
    TableCursor::close();
    ahead_.clear();
}

}  // namespace mnemora::engine::sqlite
