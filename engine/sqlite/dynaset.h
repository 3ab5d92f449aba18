// Dynaset: the rows of one SQL query, read completely when it opens (so no statement or
// read lock outlives the call that opened it) and then navigated in the query's order.
// Read-only: the server writes through table-type recordsets and statements.
// RecordCount is the number of rows visited so far and exact after MoveLast, as callers
// of the classic engine expect.
#pragma once

#include "engine/recordset.h"

#include <vector>

struct sqlite3_stmt;

namespace mnemora::engine::sqlite {

class Connection;

class Dynaset final : public Recordset {
public:
    // Steps `stmt` to the end. Fails with the statement's error, or when more than
    // `maxRows` rows come back.
    static Result<std::shared_ptr<Dynaset>> read(Connection& connection, sqlite3_stmt* stmt, int maxRows);
    // Rows another engine read: `cells` row-major, `names.size()` values per row.
    static std::shared_ptr<Dynaset> fromCells(QStringList names, std::vector<QVariant> cells);

    RecordsetType type() const override { return RecordsetType::Dynaset; }
    QStringList fieldNames() const override { return names_; }
    QString index() const override { return {}; }
    Status setIndex(const QString& name) override;
    Status seek(const QString& comparison, const QVariant& key) override;
    bool noMatch() const override { return false; }
    Status moveFirst() override;
    Status moveLast() override;
    Status moveNext() override;
    Status movePrevious() override;
    Status move(int rows) override;
    bool eof() const override { return closed_ || position_ >= rowCount(); }
    bool bof() const override { return closed_ || position_ < 0 || rowCount() == 0; }
    Result<int> recordCount() override { return visited_; }
    Result<Bookmark> bookmark() const override;
    Status setBookmark(const Bookmark& bookmark) override;
    Bookmark lastModified() const override { return {}; }
    Status addNew() override;
    Status edit() override;
    Status update() override;
    Status cancelUpdate() override;
    Status remove() override;
    EditMode editMode() const override { return EditMode::None; }
    void setLockEdits(bool) override {}
    Result<QVariant> value(const QString& field) const override;
    Status setValue(const QString& field, const QVariant& value) override;
    Result<int> fieldSize(const QString& field) const override;
    Result<QList<QVariantList>> getRows(int rows) override;
    void close() override;

    int rowCount() const { return columns_ == 0 ? 0 : int(cells_.size() / std::size_t(columns_)); }

private:
    Status usable() const;
    Status goTo(int position);
    int column(const QString& field) const;

    QStringList names_;
    int columns_ = 0;
    std::vector<QVariant> cells_;  // row-major
    int position_ = 0;             // -1: BOF, rowCount(): EOF
    int visited_ = 0;
    bool closed_ = false;
};

}  // namespace mnemora::engine::sqlite
