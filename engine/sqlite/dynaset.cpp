/*
 * Holds a query's whole result in memory as a read-only recordset. read steps a statement to its
 * end and copies each row's values into one flat row-major vector, while fromCells takes such a
 * vector ready-made. A cursor position moves over those rows, with -1 and rowCount() serving as
 * the before-first and after-last places, and visited_ records how far the cursor has reached.
 * Bookmarks are row positions. Index, seek and every editing call fail, and close drops the cells
 * so later calls report an invalid object.
 */
#include "engine/sqlite/dynaset.h"

#include "engine/errors.h"
#include "engine/sqlite/connection.h"

#include <sqlite3.h>

namespace mnemora::engine::sqlite {

Result<std::shared_ptr<Dynaset>> Dynaset::read(Connection& connection, sqlite3_stmt* stmt, int maxRows) {
    auto dynaset = std::make_shared<Dynaset>();
    dynaset->columns_ = sqlite3_column_count(stmt);
    for (int i = 0; i < dynaset->columns_; ++i) {
        dynaset->names_ << QString::fromUtf8(sqlite3_column_name(stmt, i));
    }
    // Statement's destructor resets the statement and clears its bindings, so an early return on
    // too many rows or on a failed step still leaves it ready for reuse.
    Statement reader(stmt);  // resets the statement however this ends
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // The count is checked before the row is stored: with maxRows 2, a third row fails the
        // whole read, while exactly two rows succeed.
        if (++rows > maxRows) {
            return classic::error(classic::Fault::TooManyRows, {QString::number(maxRows)});
        }
        for (int i = 0; i < dynaset->columns_; ++i) dynaset->cells_.push_back(reader.column(i));
    }
    if (rc != SQLITE_DONE) return connection.errorFor(rc);
    // A non-empty result counts its first row as reached from the start.
    dynaset->visited_ = dynaset->rowCount() > 0 ? 1 : 0;
    return dynaset;
}

std::shared_ptr<Dynaset> Dynaset::fromCells(QStringList names, std::vector<QVariant> cells) {
    auto dynaset = std::make_shared<Dynaset>();
    dynaset->columns_ = int(names.size());
    dynaset->names_ = std::move(names);
    dynaset->cells_ = std::move(cells);
    dynaset->visited_ = dynaset->rowCount() > 0 ? 1 : 0;
    return dynaset;
}

Status Dynaset::usable() const {
    if (closed_) return errors::objectInvalid();
    return Status::ok();
}

Status Dynaset::goTo(int position) {
    position_ = position;
    // On 10 rows, goTo(4) raises visited_ to at least 5; positions -1 or 10 leave it unchanged.
    if (position_ >= 0 && position_ < rowCount()) visited_ = std::max(visited_, position_ + 1);
    return Status::ok();
}

int Dynaset::column(const QString& field) const {
    for (int i = 0; i < names_.size(); ++i) {
        if (sameName(names_[i], field)) return i;
    }
    // "Table.Column" finds the column "Column".
    const int dot = field.lastIndexOf(QLatin1Char('.'));
    // Only the part after the last dot is tried, so "Orders.Customer.Name" looks up "Name".
    return dot >= 0 ? column(field.mid(dot + 1)) : -1;
}

Status Dynaset::setIndex(const QString&) { return errors::invalidOperation(QStringLiteral("Index on a dynaset")); }
Status Dynaset::seek(const QString&, const QVariant&) {
    return errors::invalidOperation(QStringLiteral("Seek on a dynaset"));
}

Status Dynaset::moveFirst() {
    if (auto s = usable(); !s) return s;
    if (rowCount() == 0) return errors::noCurrentRecord();
    return goTo(0);
}

Status Dynaset::moveLast() {
    if (auto s = usable(); !s) return s;
    if (rowCount() == 0) return errors::noCurrentRecord();
    return goTo(rowCount() - 1);
}

Status Dynaset::moveNext() {
    if (auto s = usable(); !s) return s;
    // From the last row this lands on rowCount(), the after-last place; only a call made from
    // there fails.
    if (position_ >= rowCount()) return errors::noCurrentRecord();
    return goTo(position_ + 1);
}

Status Dynaset::movePrevious() {
    if (auto s = usable(); !s) return s;
    if (position_ < 0) return errors::noCurrentRecord();
    return goTo(position_ - 1);
}

Status Dynaset::move(int rows) {
    if (auto s = usable(); !s) return s;
    if (position_ < 0 || position_ >= rowCount()) return errors::noCurrentRecord();
    // The target is clamped to -1..rowCount(): position 3 of 10 moved by 20 ends at 10, and moved
    // by -20 ends at -1.
    const long target = long(position_) + rows;
    return goTo(int(std::clamp<long>(target, -1, rowCount())));
}

Result<Bookmark> Dynaset::bookmark() const {
    if (auto s = usable(); !s) return s;
    if (position_ < 0 || position_ >= rowCount()) return errors::noCurrentRecord();
    // rowId carries the row position, so setBookmark accepts only positions inside this dynaset's
    // rows.
    return Bookmark{position_, true};
}

Status Dynaset::setBookmark(const Bookmark& bookmark) {
    if (auto s = usable(); !s) return s;
    if (!bookmark.valid || bookmark.rowId < 0 || bookmark.rowId >= rowCount()) {
        return classic::error(classic::Fault::InvalidBookmark);
    }
    return goTo(int(bookmark.rowId));
}

Status Dynaset::addNew() { return errors::readOnly(); }
Status Dynaset::edit() { return errors::readOnly(); }
Status Dynaset::update() { return errors::updateWithoutEdit(); }
Status Dynaset::cancelUpdate() { return errors::updateWithoutEdit(); }
Status Dynaset::remove() { return errors::readOnly(); }
Status Dynaset::setValue(const QString&, const QVariant&) { return errors::updateWithoutEdit(); }

Result<QVariant> Dynaset::value(const QString& field) const {
    if (auto s = usable(); !s) return s;
    const int c = column(field);
    if (c < 0) return errors::itemNotFound(field);
    if (position_ < 0 || position_ >= rowCount()) return errors::noCurrentRecord();
    // Cells are stored row-major: on row 2 with 3 columns, column 1 is cells_[7].
    return cells_[std::size_t(position_) * std::size_t(columns_) + std::size_t(c)];
}

Result<int> Dynaset::fieldSize(const QString& field) const {
    if (auto s = usable(); !s) return s;
    if (column(field) < 0) return errors::itemNotFound(field);
    // Any known column reports a size of 0.
    return 0;
}

Result<QList<QVariantList>> Dynaset::getRows(int rows) {
    if (auto s = usable(); !s) return s;
    QList<QVariantList> out;
    // Reading starts at the current row and advances the cursor past each row returned, so fewer
    // rows than asked come back when the end is reached.
    while (int(out.size()) < rows && position_ >= 0 && position_ < rowCount()) {
        const auto begin = cells_.begin() + std::ptrdiff_t(position_) * columns_;
        out.append(QVariantList(begin, begin + columns_));
        (void)goTo(position_ + 1);
    }
    return out;
}

void Dynaset::close() {
    // Later calls fail through usable(), and the cells are freed at once.
    closed_ = true;
    cells_.clear();
}

}  // namespace mnemora::engine::sqlite
