/*
 * Walks one table in the order of its current index with keyset queries: each move asks the server
 * for the first row past the current (key, row id) pair. Rows with a NULL key order first and the
 * row id breaks ties, so the order is total and each step can resume from the row it stands on.
 * Outside a transaction, forward moves read rows ahead into ahead_, and the last four rows reached
 * are kept; both are served again only while the connection's cache stamp is unchanged and the
 * rows are younger than kReadAheadMillis. Updates and deletes wait for their answer, while inserts
 * go through writeLater, so inside a transaction their new identifier reaches lastModified_ only
 * once the answers are read.
 */
#include "engine/postgres/pg_table_recordset.h"

#include "engine/errors.h"
#include "engine/sqlite/text_key.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mnemora::engine::postgres {

namespace {

Error invalidBookmark() { return classic::error(classic::Fault::InvalidBookmark); }
Error noIndex() { return classic::error(classic::Fault::NoIndex); }

bool isWhole(ColumnKind kind) {
    return kind == ColumnKind::Long || kind == ColumnKind::Short || kind == ColumnKind::Counter;
}

}  // namespace

PgTableRecordset::PgTableRecordset(std::shared_ptr<PgConnection> connection, std::shared_ptr<const TableInfo> table)
    : TableCursor(std::move(connection), std::move(table)) {
    // idColumn_ is the quoted server name of the row id column; the table must have one, since
    // rowIdColumn is used here as a position in columns.
    idColumn_ = quoteName(table_->columns[std::size_t(table_->rowIdColumn)].sqlName);
    // A freshly opened table stands on its first row.
    standOnFirstRow();
}

// Resetting readAhead_ to 1 makes the next forward walk start again with small batches: 3 rows,
// then 5, then 9.
void PgTableRecordset::standOnFirstRow() {
    forgetAhead();
    readAhead_ = 1;
    standOnFirstRowUnread();
}

Status PgTableRecordset::setIndex(const QString& name) {
    if (auto status = usable(); !status) return status;
    const IndexInfo* found = table_->findIndex(name);
    // An unknown name leaves the current index and position unchanged.
    if (!found) return errors::itemNotFound(name);
    index_ = found;
    standOnFirstRow();
    return Status::ok();
}

QString PgTableRecordset::keyExpression() const {
    if (!index_ || index_->column < 0) return idColumn_;
    const QString column = quoteName(table_->columns[std::size_t(index_->column)].sqlName);
    // The folded key is computed by the server's mnemora.text_key and compared byte by byte under
    // the "C" collation, so its order does not depend on the database's locale.
    if (index_->folded) return QStringLiteral("mnemora.text_key(%1) COLLATE \"C\"").arg(column);
    return column;
}

QString PgTableRecordset::firstRowIn(Direction direction, int rows) const {
    // Key rows sort with the keyless (NULL) ones first, the order of the index, so that the
    // database walks the index instead of sorting the table; the identifier is never NULL.
    const bool forward = direction == Direction::Forward;
    if (!index_ || index_->column < 0) {
        return (forward ? QStringLiteral(" ORDER BY %1 LIMIT %2") : QStringLiteral(" ORDER BY %1 DESC LIMIT %2"))
            .arg(idColumn_)
            .arg(rows);
    }
    // Backward is the exact reverse of forward, so a step back returns the row that a step forward
    // would have left. Example forward: " ORDER BY k NULLS FIRST, id LIMIT 3".
    return (forward ? QStringLiteral(" ORDER BY %1 NULLS FIRST, %2 LIMIT %3")
                    : QStringLiteral(" ORDER BY %1 DESC NULLS LAST, %2 DESC LIMIT %3"))
        .arg(keyExpression(), idColumn_)
        .arg(rows);
}

// fetchOne relies on this column layout: 0 is the row id, 1..n the table's columns, n+1 the key
// expression and n+2 the optional extra. With 17 columns the key sits at 18 and the extra at 19.
QString PgTableRecordset::select(const QString& extra) const {
    QString list = idColumn_;
    for (const auto& column : table_->columns) list += QLatin1String(", ") + quoteName(column.sqlName);
    list += QLatin1String(", ") + keyExpression();
    if (!extra.isEmpty()) list += QLatin1String(", ") + extra;
    return QStringLiteral("SELECT %1 FROM %2 ").arg(list, quoteName(table_->sqlName));
}

Result<bool> PgTableRecordset::fetchOne(const QString& sql, const QVariantList& params, Row& row, int limit,
                                        bool* firstMatches) {
    // Every query replaces what was read ahead, so ahead_ never mixes rows from two walks.
    forgetAhead();
    auto result = connection_->query(sql, params);
    if (!result) return result.status();
    const pg_result* r = result->get();
    const int rows = PQntuples(r);
    if (rows == 0) return false;
    const int columns = int(table_->columns.size());
    // All rows of one answer share one read time and one cache stamp, so the rows read ahead age
    // together with the row they came with.
    const auto now = std::chrono::steady_clock::now();
    const auto read = [&](int at, Row& into) {
        into.id = PgConnection::cell(r, at, 0).toLongLong();
        into.values.clear();
        into.values.reserve(std::size_t(columns));
        for (int c = 0; c < columns; ++c) into.values.push_back(PgConnection::cell(r, at, c + 1));
        into.key = PgConnection::cell(r, at, columns + 1);
        into.readAt = now;
        into.stamp = connection_->cacheStamp();
    };
    read(0, row);
    // The flag is read only from the first row, where seek's "=" comparison puts it.
    if (firstMatches) *firstMatches = PgConnection::cell(r, 0, columns + 2).toBool();
    for (int at = 1; at < rows; ++at) read(at, ahead_.emplace_back());
    // Fewer rows than asked for mean the table ends after them: with limit 5 and 3 rows returned,
    // the step past the last one reaches Eof without a query. With limit 1 nothing is known, so
    // the flag stays false.
    aheadToEnd_ = limit > 1 && rows < limit;
    return true;
}

// Rows are read ahead and served again only outside a transaction; inside one, every move asks the
// server.
bool PgTableRecordset::reuseAllowed() const { return connection_->transactionDepth() == 0; }

bool PgTableRecordset::stillFresh(const Row& row) const {
    // A row stays servable only while no write, transaction end or refresh has moved the stamp and
    // it is younger than kReadAheadMillis.
    return reuseAllowed() && row.stamp == connection_->cacheStamp() &&
           std::chrono::steady_clock::now() - row.readAt < std::chrono::milliseconds(kReadAheadMillis);
}

void PgTableRecordset::forgetAhead() {
    ahead_.clear();
    aheadToEnd_ = false;
}

void PgTableRecordset::reach(Row row) {
    // Only the four most recent rows reached are kept, the oldest dropped first, so setBookmark
    // can return to one of them without a query.
    if (reached_.size() >= 4) reached_.erase(reached_.begin());
    reached_.push_back(row);
    current_ = std::move(row);
    position_ = Position::Row;
    noMatch_ = false;
}

// The key is computed here the way keyExpression computes it on the server, so an edited current
// row steps on from its new key; a Null value gives an invalid QVariant, which stepFromRow treats
// as a NULL key.
QVariant PgTableRecordset::keyOf(const std::vector<QVariant>& values, qint64 id) const {
    if (!index_ || index_->column < 0) return QVariant(qlonglong(id));
    const QVariant& value = values[std::size_t(index_->column)];
    if (!value.isValid() || value.isNull()) return QVariant();
    if (index_->folded) return sqlite::textKey(value.toString());
    return value;
}

Status PgTableRecordset::moveToEnd(Direction direction) {
    if (auto status = usable(); !status) return status;
    (void)firstRow_.take();
    // Moving to the first row outside a transaction brings a second row along as the first one
    // read ahead; moving to the last row reads one row.
    const int rows = direction == Direction::Forward && reuseAllowed() ? 2 : 1;
    readAhead_ = 1;
    Row row;
    auto found = fetchOne(select() + firstRowIn(direction, rows), {}, row, rows);
    if (!found) return found.status();
    noMatch_ = false;
    // An empty table leaves the position at Eof in either direction and reports no current record.
    if (!*found) {
        position_ = Position::Eof;
        empty_ = true;
        return errors::noCurrentRecord();
    }
    empty_ = false;
    reach(std::move(row));
    return Status::ok();
}

Status PgTableRecordset::stepFromRow(Direction direction) {
    const bool forward = direction == Direction::Forward;
    // A forward step is served from what was read ahead only while the current row and the next
    // one are both still fresh; otherwise it goes to the server.
    if (forward && position_ == Position::Row && stillFresh(current_)) {
        if (!ahead_.empty() && stillFresh(ahead_.front())) {
            Row next = std::move(ahead_.front());
            ahead_.pop_front();
            const bool toEnd = aheadToEnd_;
            reach(std::move(next));
            aheadToEnd_ = toEnd;
            return Status::ok();
        }
        // A used-up batch that was known to reach the table's end gives Eof without a query.
        if (ahead_.empty() && aheadToEnd_) {
            position_ = Position::Eof;
            empty_ = false;
            return Status::ok();
        }
    }
    // A walk that used up what was read ahead reads twice as far the next time.
    const int rows = forward && reuseAllowed() ? std::min(readAhead_ * 2, kMostReadAhead) + 1 : 1;
    // Example: with readAhead_ at 1 the query asks for 3 rows (the next one plus 2 ahead), then 5,
    // 9, 17, up to kMostReadAhead + 1. A backward step, or any step inside a transaction, asks for
    // one row.
    if (forward) readAhead_ = rows - 1;
    const QString k = keyExpression();
    const QString id = idColumn_;
    const QString up = firstRowIn(Direction::Forward, rows);
    const QString down = firstRowIn(Direction::Backward);
    const QVariant rowId(qlonglong(current_.id));
    Row row;
    Result<bool> found = false;
    if (!index_ || index_->column < 0) {
        found = fetchOne(select() + QStringLiteral("WHERE %1 %2 $1").arg(id, forward ? u">" : u"<") +
                             (forward ? up : down),
                         {rowId}, row, rows);
    } else if (current_.key.isValid()) {
        // The row comparison (key, id) continues past rows of equal key by id; it matches no row
        // whose key is NULL.
        found = fetchOne(select() + QStringLiteral("WHERE (%1, %2) %3 ($1, $2)").arg(k, id, forward ? u">" : u"<") +
                             (forward ? up : down),
                         {current_.key, rowId}, row, rows);
        // NULL keys order first, so a step back from the lowest non-NULL key goes on to the last
        // NULL-key row, by descending id.
        if (found && !*found && !forward) {
            found = fetchOne(select() + QStringLiteral("WHERE %1 IS NULL ORDER BY %2 DESC LIMIT 1").arg(k, id), {}, row);
        }
    } else {
        // From a NULL key the walk moves among the NULL-key rows by id alone.
        found = fetchOne(select() + QStringLiteral("WHERE %1 IS NULL AND %2 %3 $1 ORDER BY %2 %4 LIMIT 1")
                                        .arg(k, id, forward ? u">" : u"<", forward ? u"" : u"DESC"),
                         {rowId}, row);
        if (found && !*found && forward) {
            // Past the last NULL-key row, a forward step reaches the first row that has a key.
            found = fetchOne(select() + QStringLiteral("WHERE %1 IS NOT NULL").arg(k) + firstRowIn(Direction::Forward),
                             {}, row);
        }
    }
    if (!found) return found.status();
    noMatch_ = false;
    if (!*found) {
        // Running off either end leaves no current row, but empty_ stays false because the table
        // held the row walked from.
        position_ = forward ? Position::Eof : Position::Bof;
        empty_ = false;
        return Status::ok();
    }
    reach(std::move(row));
    return Status::ok();
}

Status PgTableRecordset::seek(const QString& comparison, const QVariant& key) {
    if (auto status = usable(); !status) return status;
    (void)firstRow_.take();
    // A seek needs an index; on the row id index (column -1) the key is compared as a Counter,
    // that is, as a whole number.
    if (!index_) return noIndex();
    const QString op = comparison.trimmed();
    const bool down = op.startsWith(QLatin1Char('<'));
    if (op != QLatin1String("=") && op != QLatin1String(">=") && op != QLatin1String(">") &&
        op != QLatin1String("<=") && op != QLatin1String("<")) {
        return errors::invalidOperation(QStringLiteral("Seek with the comparison '%1'").arg(comparison));
    }
    QVariant sought = key;
    const ColumnKind kind = index_->column < 0 ? ColumnKind::Counter : table_->columns[std::size_t(index_->column)].kind;
    if (index_->folded) {
        // The sought text goes through the same textKey folding as a stored key; a Null key stays
        // Null and then matches no row.
        if (key.isValid() && !key.isNull()) sought = sqlite::textKey(key.toString());
    } else if (isWhole(kind) || kind == ColumnKind::Double) {
        bool ok = false;
        // The key is read through its text, so "  42 " seeks 42; Null or "abc" fails to parse, and
        // "2.5" on a whole-number column fails the floor test.
        const double number = key.toString().trimmed().toDouble(&ok);
        if (!ok || (isWhole(kind) && number != std::floor(number))) {
            // No row of a number column has a key that is not a number.
            noMatch_ = true;
            position_ = Position::None;
            // Such a key reports no match, without an error and without asking the server.
            return Status::ok();
        }
        sought = isWhole(kind) ? QVariant(qlonglong(number)) : QVariant(number);
    }
    // Upward, the rows after the one found come with it; for "=" they are read from the
    // first key not below the sought one, and the server says whether that one matches.
    const int rows = !down && reuseAllowed() ? 2 : 1;
    readAhead_ = 1;
    const bool equal = op == QLatin1String("=");
    const QString k = keyExpression();
    // Downward comparisons use backward order, so "<" 4 over the keys 1, 3 and 5 finds 3, the
    // closest key below. Inside a transaction, "=" is a plain WHERE k = $1.
    const QString sql = rows > 1 && equal ? select(k + QLatin1String(" = $1")) + QStringLiteral("WHERE %1 >= $1").arg(k)
                                          : select() + QStringLiteral("WHERE %1 %2 $1").arg(k, op);
    Row row;
    bool matches = true;
    auto found = fetchOne(sql + firstRowIn(down ? Direction::Backward : Direction::Forward, rows), {sought}, row, rows,
                          rows > 1 && equal ? &matches : nullptr);
    if (!found) return found.status();
    // A first row whose flag is false is no match, e.g. "=" 4 over the keys 3 and 5; the rows read
    // with it are dropped.
    noMatch_ = !*found || !matches;
    if (noMatch_) {
        forgetAhead();
        position_ = Position::None;
        return Status::ok();
    }
    reach(std::move(row));
    return Status::ok();
}

Result<int> PgTableRecordset::recordCount() {
    if (auto status = usable(); !status) return status;
    // The whole table is counted by a fresh query each time, whatever the index or the position.
    auto count = connection_->queryValue(QStringLiteral("SELECT count(*) FROM %1").arg(quoteName(table_->sqlName)));
    if (!count) return count.status();
    return count->toInt();
}

Status PgTableRecordset::setBookmark(const Bookmark& bookmark) {
    if (auto status = usable(); !status) return status;
    if (!bookmark.valid) return invalidBookmark();
    (void)firstRow_.take();
    readAhead_ = 1;
    // The rows reached are searched newest first; a still-fresh match becomes current again
    // without a query.
    for (auto it = reached_.rbegin(); it != reached_.rend(); ++it) {
        if (it->id != bookmark.rowId || !stillFresh(*it)) continue;
        forgetAhead();
        reach(Row(*it));
        return Status::ok();
    }
    Row row;
    // Otherwise the row is read by its id; a row that has been deleted since the bookmark was
    // taken gives RecordDeleted.
    auto found = fetchOne(select() + QStringLiteral("WHERE %1 = $1").arg(idColumn_), {QVariant(qlonglong(bookmark.rowId))},
                          row);
    if (!found) return found.status();
    if (!*found) return errors::recordDeleted();
    reach(std::move(row));
    return Status::ok();
}

Status PgTableRecordset::readCurrentRowAgain() {
    Row row;
    auto found = fetchOne(select() + QStringLiteral("WHERE %1 = $1").arg(idColumn_), {QVariant(qlonglong(current_.id))},
                          row);
    if (!found) return found.status();
    if (!*found) return errors::recordDeleted();
    // The current row is replaced in place: the position and reached_ are left untouched, but
    // fetchOne has dropped anything read ahead.
    current_ = std::move(row);
    return Status::ok();
}

Status PgTableRecordset::checkWritable(int column, const QVariant& value, QVariant& converted) const {
    const ColumnInfo& info = table_->columns[std::size_t(column)];
    if (info.kind == ColumnKind::Counter) return errors::counterReadOnly(info.name);  // Null included
    if (auto s = checkColumnValue(info.kind, info.name, info.size, value, converted); !s) return s;
    // A Null value skips the adjustments below.
    if (converted.isNull()) return Status::ok();
    switch (info.kind) {
    case ColumnKind::Text:
    case ColumnKind::Memo: {
        // PostgreSQL text holds no NUL character.
        QString text = converted.toString();
        // Example: "a\0b" is stored as "ab".
        text.remove(QChar(0));
        converted = std::move(text);
        break;
    }
    case ColumnKind::Double:
        // Nor does a double precision column take what is not a finite number.
        if (!std::isfinite(converted.toDouble())) return errors::typeMismatch(info.name);
        break;
    case ColumnKind::Boolean:
        // The column stores the truth value of the caller's value.
        converted = QVariant(value.toBool());
        break;
    default:
        break;
    }
    return Status::ok();
}

Status PgTableRecordset::writeEdits() {
    // Only the columns assigned during this edit are listed, so an update or insert sends just
    // those.
    const std::vector<std::size_t> columns = edits_.setColumns();
    const QString table = quoteName(table_->sqlName);
    if (edits_.mode() == EditMode::Add) {  // on failure the buffer stays for a retry
        if (columns.empty())
            return sendInsert(QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(table, idColumn_), {});
        std::vector<QVariant> values;
        values.reserve(columns.size());
        for (const std::size_t i : columns) values.push_back(edits_.value(i));
        std::size_t written = 0;
        // A single row goes through the batch writer, with the values in the order of the set
        // columns.
        return insertRows(columns, values, 1, written);
    }
    if (!columns.empty()) {
        QStringList sets;
        QVariantList params;
        for (const std::size_t i : columns) {
            params << edits_.value(i);
            // Parameters are numbered as they are added; with two columns set the statement reads
            // "SET a = $1, b = $2 WHERE id = $3".
            sets << QStringLiteral("%1 = $%2").arg(quoteName(table_->columns[i].sqlName)).arg(params.size());
        }
        params << QVariant(qlonglong(edits_.rowId()));
        auto result = connection_->write(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4")
                                             .arg(table, sets.join(QLatin1String(", ")), idColumn_)
                                             .arg(params.size()),
                                         params);
        if (!result) return result.status();
        // PQcmdTuples gives the affected row count as text; "0" means the row no longer exists, so
        // the edit is ended instead of being kept for a retry.
        if (QByteArray(PQcmdTuples(result->get())) == "0") {
            edits_.end();
            return errors::recordDeleted();
        }
    }
    *lastModified_ = {edits_.rowId(), true};
    // The current row takes the edit's values and recomputes its key locally, without a read.
    if (position_ == Position::Row && current_.id == edits_.rowId()) {
        current_.values = edits_.values();
        current_.key = keyOf(current_.values, current_.id);
    }
    return Status::ok();
}

// Inside a transaction an INSERT is sent without waiting for its answer: a gadget's property
// rows go in one round trip, and the commit reads the answers. The answer's last identifier
// is the row modified last.
Status PgTableRecordset::sendInsert(const QString& sql, const QVariantList& params) {
    *lastModified_ = {};
    // The answer holds only a weak reference to the slot, so a recordset destroyed before the
    // answers are read leaves nothing to write to.
    return connection_->writeLater(sql, params, [modified = std::weak_ptr<Bookmark>(lastModified_)](const pg_result* result) {
        // With several rows in one INSERT the last returned id is taken; an answer with no rows
        // leaves the slot empty.
        const int last = PQntuples(result) - 1;
        if (auto slot = modified.lock(); slot && last >= 0)
            *slot = {PgConnection::cell(result, last, 0).toLongLong(), true};
    });
}

// Several rows to an INSERT.
Status PgTableRecordset::insertRows(const std::vector<std::size_t>& columns, const std::vector<QVariant>& values,
                                   std::size_t rows, std::size_t& written) {
    QStringList names;
    for (const std::size_t i : columns) names << quoteName(table_->columns[i].sqlName);
    const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                             .arg(quoteName(table_->sqlName), names.join(QLatin1String(", ")));
    // The protocol numbers parameters in 16 bits.
    const std::size_t most = std::max<std::size_t>(1, 65535 / columns.size());
    while (written < rows) {
        const std::size_t n = rowsForNextInsert(rows - written, most);
        QStringList tuples;
        QVariantList params;
        for (std::size_t r = 0; r < n; ++r) {
            QStringList placeholders;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                // values is row-major, so row r of this batch starts at (written + r) *
                // columns.size(); parameters run on across tuples, so two rows of three columns
                // read ($1, $2, $3), ($4, $5, $6).
                params << values[(written + r) * columns.size() + c];
                placeholders << QStringLiteral("$%1").arg(params.size());
            }
            tuples << u'(' + placeholders.join(QLatin1String(", ")) + u')';
        }
        // A failed send returns at once, and written then counts only the rows sent before it.
        if (Status sent = sendInsert(head + tuples.join(QLatin1String(", ")) + QStringLiteral(" RETURNING ") + idColumn_,
                                     params);
            !sent)
            return sent;
        written += n;
    }
    return Status::ok();
}

Bookmark PgTableRecordset::lastModified() const {
    // A failure among the answers stays with the connection's transaction, whose commit
    // reports it; here it leaves no row modified.
    if (connection_ && connection_->isOpen()) (void)connection_->collect();
    // Reading the answers first lets a pending insert's returned id reach the slot before it is
    // read.
    return *lastModified_;
}

Status PgTableRecordset::deleteCurrentRow() {
    // The position still names the deleted row's id afterwards.
    auto result = connection_->write(QStringLiteral("DELETE FROM %1 WHERE %2 = $1").arg(quoteName(table_->sqlName), idColumn_),
                                     {QVariant(qlonglong(current_.id))});
    if (!result) return result.status();
    // A row already gone, for example one deleted through another recordset, gives RecordDeleted.
    if (QByteArray(PQcmdTuples(result->get())) == "0") return errors::recordDeleted();
    return Status::ok();
}

Result<QVariant> PgTableRecordset::value(const QString& field) const {
    if (auto status = usable(); !status) return status;
    const int found = table_->columnIndex(field);
    if (found < 0) return errors::itemNotFound(field);
    // While an edit is open, values come from its buffer, so a field that is set but not yet
    // written reads back as set.
    if (edits_.mode() != EditMode::None) return edits_.value(std::size_t(found));
    settle();
    // After settle(), a position other than a row gives NoCurrentRecord.
    if (position_ != Position::Row) return errors::noCurrentRecord();
    return current_.values[std::size_t(found)];
}

}  // namespace mnemora::engine::postgres
