#include "engine/postgres/pg_table_recordset.h"

#include "engine/errors.h"
#include "engine/sqlite/text_key.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
    : connection_(std::move(connection)), table_(std::move(table)) {
    idColumn_ = quoteName(table_->columns[std::size_t(table_->rowIdColumn)].sqlName);
    // A freshly opened table stands on its first row.
    standOnFirstRow();
}

void PgTableRecordset::standOnFirstRow() {
    forgetAhead();
    readAhead_ = 1;
    noMatch_ = false;
    position_ = Position::None;
    if (connection_) firstRow_.mark(connection_->pendingPositions());
}

void PgTableRecordset::settle() const {
    if (firstRow_.take()) (void)const_cast<PgTableRecordset*>(this)->moveToEnd(Direction::Forward);
}

Status PgTableRecordset::usable() const {
    if (closed_ || !connection_ || !connection_->isOpen()) return errors::objectInvalid();
    return Status::ok();
}

QStringList PgTableRecordset::fieldNames() const {
    QStringList names;
    for (const auto& column : table_->columns) names << column.name;
    return names;
}

Status PgTableRecordset::setIndex(const QString& name) {
    if (auto status = usable(); !status) return status;
    const IndexInfo* found = table_->findIndex(name);
    if (!found) return errors::itemNotFound(name);
    index_ = found;
    standOnFirstRow();
    return Status::ok();
}

QString PgTableRecordset::keyExpression() const {
    if (!index_ || index_->column < 0) return idColumn_;
    const QString column = quoteName(table_->columns[std::size_t(index_->column)].sqlName);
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
    return (forward ? QStringLiteral(" ORDER BY %1 NULLS FIRST, %2 LIMIT %3")
                    : QStringLiteral(" ORDER BY %1 DESC NULLS LAST, %2 DESC LIMIT %3"))
        .arg(keyExpression(), idColumn_)
        .arg(rows);
}

QString PgTableRecordset::select(const QString& extra) const {
    QString list = idColumn_;
    for (const auto& column : table_->columns) list += QLatin1String(", ") + quoteName(column.sqlName);
    list += QLatin1String(", ") + keyExpression();
    if (!extra.isEmpty()) list += QLatin1String(", ") + extra;
    return QStringLiteral("SELECT %1 FROM %2 ").arg(list, quoteName(table_->sqlName));
}

Result<bool> PgTableRecordset::fetchOne(const QString& sql, const QVariantList& params, Row& row, int limit,
                                        bool* firstMatches) {
    forgetAhead();
    auto result = connection_->query(sql, params);
    if (!result) return result.status();
    const pg_result* r = result->get();
    const int rows = PQntuples(r);
    if (rows == 0) return false;
    const int columns = int(table_->columns.size());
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
    if (firstMatches) *firstMatches = PgConnection::cell(r, 0, columns + 2).toBool();
    for (int at = 1; at < rows; ++at) read(at, ahead_.emplace_back());
    aheadToEnd_ = limit > 1 && rows < limit;
    return true;
}

bool PgTableRecordset::reuseAllowed() const { return connection_->transactionDepth() == 0; }

bool PgTableRecordset::stillFresh(const Row& row) const {
    return reuseAllowed() && row.stamp == connection_->cacheStamp() &&
           std::chrono::steady_clock::now() - row.readAt < std::chrono::milliseconds(kReadAheadMillis);
}

void PgTableRecordset::forgetAhead() {
    ahead_.clear();
    aheadToEnd_ = false;
}

void PgTableRecordset::reach(Row row) {
    if (reached_.size() >= 4) reached_.erase(reached_.begin());
    reached_.push_back(row);
    current_ = std::move(row);
    position_ = Position::Row;
    noMatch_ = false;
}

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
    const int rows = direction == Direction::Forward && reuseAllowed() ? 2 : 1;
    readAhead_ = 1;
    Row row;
    auto found = fetchOne(select() + firstRowIn(direction, rows), {}, row, rows);
    if (!found) return found.status();
    noMatch_ = false;
    if (!*found) {
        position_ = Position::Eof;
        empty_ = true;
        return errors::noCurrentRecord();
    }
    empty_ = false;
    reach(std::move(row));
    return Status::ok();
}

Status PgTableRecordset::moveFirst() { return moveToEnd(Direction::Forward); }
Status PgTableRecordset::moveLast() { return moveToEnd(Direction::Backward); }

Status PgTableRecordset::step(Direction direction) {
    if (auto status = usable(); !status) return status;
    settle();
    const bool forward = direction == Direction::Forward;
    switch (position_) {
    case Position::None:
        return errors::noCurrentRecord();
    case Position::Eof:
        if (forward) return errors::noCurrentRecord();
        return moveLast();
    case Position::Bof:
        if (!forward) return errors::noCurrentRecord();
        return moveFirst();
    case Position::Row:
    case Position::Deleted:
        break;
    }
    if (forward && position_ == Position::Row && stillFresh(current_)) {
        if (!ahead_.empty() && stillFresh(ahead_.front())) {
            Row next = std::move(ahead_.front());
            ahead_.pop_front();
            const bool toEnd = aheadToEnd_;
            reach(std::move(next));
            aheadToEnd_ = toEnd;
            return Status::ok();
        }
        if (ahead_.empty() && aheadToEnd_) {
            position_ = Position::Eof;
            empty_ = false;
            return Status::ok();
        }
    }
    // A walk that used up what was read ahead reads twice as far the next time.
    const int rows = forward && reuseAllowed() ? std::min(readAhead_ * 2, kMostReadAhead) + 1 : 1;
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
        found = fetchOne(select() + QStringLiteral("WHERE (%1, %2) %3 ($1, $2)").arg(k, id, forward ? u">" : u"<") +
                             (forward ? up : down),
                         {current_.key, rowId}, row, rows);
        if (found && !*found && !forward) {
            found = fetchOne(select() + QStringLiteral("WHERE %1 IS NULL ORDER BY %2 DESC LIMIT 1").arg(k, id), {}, row);
        }
    } else {
        found = fetchOne(select() + QStringLiteral("WHERE %1 IS NULL AND %2 %3 $1 ORDER BY %2 %4 LIMIT 1")
                                        .arg(k, id, forward ? u">" : u"<", forward ? u"" : u"DESC"),
                         {rowId}, row);
        if (found && !*found && forward) {
            found = fetchOne(select() + QStringLiteral("WHERE %1 IS NOT NULL").arg(k) + firstRowIn(Direction::Forward),
                             {}, row);
        }
    }
    if (!found) return found.status();
    noMatch_ = false;
    if (!*found) {
        position_ = forward ? Position::Eof : Position::Bof;
        empty_ = false;
        return Status::ok();
    }
    reach(std::move(row));
    return Status::ok();
}

Status PgTableRecordset::moveNext() { return step(Direction::Forward); }
Status PgTableRecordset::movePrevious() { return step(Direction::Backward); }

Status PgTableRecordset::move(int rows) {
    if (auto status = usable(); !status) return status;
    settle();
    if (rows == 0) {
        if (position_ != Position::Row) return errors::noCurrentRecord();
        return setBookmark({current_.id, true});
    }
    const Direction direction = rows > 0 ? Direction::Forward : Direction::Backward;
    for (int i = 0; i < std::abs(rows); ++i) {
        if (auto s = step(direction); !s) return s;
        if (position_ != Position::Row) break;
    }
    return Status::ok();
}

Status PgTableRecordset::seek(const QString& comparison, const QVariant& key) {
    if (auto status = usable(); !status) return status;
    (void)firstRow_.take();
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
        if (key.isValid() && !key.isNull()) sought = sqlite::textKey(key.toString());
    } else if (isWhole(kind) || kind == ColumnKind::Double) {
        bool ok = false;
        const double number = key.toString().trimmed().toDouble(&ok);
        if (!ok || (isWhole(kind) && number != std::floor(number))) {
            // No row of a number column has a key that is not a number.
            noMatch_ = true;
            position_ = Position::None;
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
    const QString sql = rows > 1 && equal ? select(k + QLatin1String(" = $1")) + QStringLiteral("WHERE %1 >= $1").arg(k)
                                          : select() + QStringLiteral("WHERE %1 %2 $1").arg(k, op);
    Row row;
    bool matches = true;
    auto found = fetchOne(sql + firstRowIn(down ? Direction::Backward : Direction::Forward, rows), {sought}, row, rows,
                          rows > 1 && equal ? &matches : nullptr);
    if (!found) return found.status();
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
    auto count = connection_->queryValue(QStringLiteral("SELECT count(*) FROM %1").arg(quoteName(table_->sqlName)));
    if (!count) return count.status();
    return count->toInt();
}

Result<Bookmark> PgTableRecordset::bookmark() const {
    if (auto status = usable(); !status) return status;
    settle();
    if (position_ != Position::Row) return errors::noCurrentRecord();
    return Bookmark{current_.id, true};
}

Status PgTableRecordset::setBookmark(const Bookmark& bookmark) {
    if (auto status = usable(); !status) return status;
    if (!bookmark.valid) return invalidBookmark();
    (void)firstRow_.take();
    readAhead_ = 1;
    for (auto it = reached_.rbegin(); it != reached_.rend(); ++it) {
        if (it->id != bookmark.rowId || !stillFresh(*it)) continue;
        forgetAhead();
        reach(Row(*it));
        return Status::ok();
    }
    Row row;
    auto found = fetchOne(select() + QStringLiteral("WHERE %1 = $1").arg(idColumn_), {QVariant(qlonglong(bookmark.rowId))},
                          row);
    if (!found) return found.status();
    if (!*found) return errors::recordDeleted();
    reach(std::move(row));
    return Status::ok();
}

Status PgTableRecordset::addNew() {
    if (auto status = usable(); !status) return status;
    settle();  // the row current before the addition stays current after it
    buffer_.assign(table_->columns.size(), QVariant());
    dirty_.assign(table_->columns.size(), false);
    editMode_ = EditMode::Add;
    return Status::ok();
}

Status PgTableRecordset::edit() {
    if (auto status = usable(); !status) return status;
    settle();
    if (position_ != Position::Row) return errors::noCurrentRecord();
    // Edit starts from the row as it is stored now, not as it was read.
    Row row;
    auto found = fetchOne(select() + QStringLiteral("WHERE %1 = $1").arg(idColumn_), {QVariant(qlonglong(current_.id))},
                          row);
    if (!found) return found.status();
    if (!*found) return errors::recordDeleted();
    current_ = std::move(row);
    buffer_ = current_.values;
    dirty_.assign(table_->columns.size(), false);
    editRowId_ = current_.id;
    editMode_ = EditMode::InProgress;
    return Status::ok();
}

Status PgTableRecordset::checkWritable(int column, const QVariant& value, QVariant& converted) const {
    const ColumnInfo& info = table_->columns[std::size_t(column)];
    if (info.kind == ColumnKind::Counter) return errors::counterReadOnly(info.name);  // Null included
    if (auto s = checkColumnValue(info.kind, info.name, info.size, value, converted); !s) return s;
    if (converted.isNull()) return Status::ok();
    switch (info.kind) {
    case ColumnKind::Text:
    case ColumnKind::Memo: {
        // PostgreSQL text holds no NUL character.
        QString text = converted.toString();
        text.remove(QChar(0));
        converted = std::move(text);
        break;
    }
    case ColumnKind::Double:
        // Nor does a double precision column take what is not a finite number.
        if (!std::isfinite(converted.toDouble())) return errors::typeMismatch(info.name);
        break;
    case ColumnKind::Boolean:
        converted = QVariant(value.toBool());
        break;
    default:
        break;
    }
    return Status::ok();
}

Status PgTableRecordset::setValue(const QString& field, const QVariant& value) {
    if (auto status = usable(); !status) return status;
    if (editMode_ == EditMode::None) return errors::updateWithoutEdit();
    const int column = table_->columnIndex(field);
    if (column < 0) return errors::itemNotFound(field);
    QVariant converted;
    if (auto s = checkWritable(column, value, converted); !s) return s;
    buffer_[std::size_t(column)] = std::move(converted);
    dirty_[std::size_t(column)] = true;
    return Status::ok();
}

Status PgTableRecordset::update() {
    if (auto status = usable(); !status) return status;
    if (editMode_ == EditMode::None) return errors::updateWithoutEdit();
    QStringList names;
    QVariantList params;
    for (std::size_t i = 0; i < dirty_.size(); ++i) {
        if (!dirty_[i]) continue;
        names << quoteName(table_->columns[i].sqlName);
        params << buffer_[i];
    }
    const QString table = quoteName(table_->sqlName);
    if (editMode_ == EditMode::Add) {
        QString sql;
        if (names.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(table, idColumn_);
        } else {
            QStringList placeholders;
            for (qsizetype i = 0; i < names.size(); ++i) placeholders << QStringLiteral("$%1").arg(i + 1);
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                      .arg(table, names.join(QLatin1String(", ")), placeholders.join(QLatin1String(", ")), idColumn_);
        }
        // Inside a transaction the row is sent without waiting for its answer: a
        // gadget's property rows go in one round trip. The commit reads the answers.
        *lastModified_ = {};
        const Status sent = connection_->writeLater(
            sql, params, [modified = std::weak_ptr<Bookmark>(lastModified_)](const pg_result* result) {
                if (auto slot = modified.lock()) *slot = {PgConnection::cell(result, 0, 0).toLongLong(), true};
            });
        if (!sent) return sent;  // the buffer stays for a retry
    } else {
        if (!names.isEmpty()) {
            QStringList sets;
            for (qsizetype i = 0; i < names.size(); ++i) sets << QStringLiteral("%1 = $%2").arg(names[i]).arg(i + 1);
            params << QVariant(qlonglong(editRowId_));
            auto result = connection_->write(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4")
                                                 .arg(table, sets.join(QLatin1String(", ")), idColumn_)
                                                 .arg(params.size()),
                                             params);
            if (!result) return result.status();
            if (QByteArray(PQcmdTuples(result->get())) == "0") {
                editMode_ = EditMode::None;
                return errors::recordDeleted();
            }
        }
        *lastModified_ = {editRowId_, true};
        if (position_ == Position::Row && current_.id == editRowId_) {
            current_.values = buffer_;
            current_.key = keyOf(current_.values, current_.id);
        }
    }
    editMode_ = EditMode::None;
    buffer_.clear();
    dirty_.clear();
    return Status::ok();
}

Bookmark PgTableRecordset::lastModified() const {
    // A failure among the answers stays with the connection's transaction, whose commit
    // reports it; here it leaves no row modified.
    if (connection_ && connection_->isOpen()) (void)connection_->collect();
    return *lastModified_;
}

Status PgTableRecordset::cancelUpdate() {
    if (auto status = usable(); !status) return status;
    if (editMode_ == EditMode::None) return errors::updateWithoutEdit();
    editMode_ = EditMode::None;
    buffer_.clear();
    dirty_.clear();
    return Status::ok();
}

Status PgTableRecordset::remove() {
    if (auto status = usable(); !status) return status;
    settle();
    if (position_ != Position::Row) return errors::noCurrentRecord();
    editMode_ = EditMode::None;
    auto result = connection_->write(QStringLiteral("DELETE FROM %1 WHERE %2 = $1").arg(quoteName(table_->sqlName), idColumn_),
                                     {QVariant(qlonglong(current_.id))});
    if (!result) return result.status();
    if (QByteArray(PQcmdTuples(result->get())) == "0") return errors::recordDeleted();
    // The key stays, so that MoveNext and MovePrevious go on from where the row stood.
    position_ = Position::Deleted;
    return Status::ok();
}

Result<QVariant> PgTableRecordset::value(const QString& field) const {
    if (auto status = usable(); !status) return status;
    const int found = table_->columnIndex(field);
    if (found < 0) return errors::itemNotFound(field);
    if (editMode_ != EditMode::None) return buffer_[std::size_t(found)];
    settle();
    if (position_ != Position::Row) return errors::noCurrentRecord();
    return current_.values[std::size_t(found)];
}

Result<int> PgTableRecordset::fieldSize(const QString& field) const {
    if (auto status = usable(); !status) return status;
    const int column = table_->columnIndex(field);
    if (column < 0) return errors::itemNotFound(field);
    return table_->columns[std::size_t(column)].size;
}

Result<QList<QVariantList>> PgTableRecordset::getRows(int rows) {
    if (auto status = usable(); !status) return status;
    settle();
    QList<QVariantList> out;
    while (int(out.size()) < rows && position_ == Position::Row) {
        out.append(QVariantList(current_.values.begin(), current_.values.end()));
        if (auto s = step(Direction::Forward); !s) return s;
    }
    return out;
}

void PgTableRecordset::close() {
    (void)firstRow_.take();
    closed_ = true;
    editMode_ = EditMode::None;
}

}  // namespace mnemora::engine::postgres
