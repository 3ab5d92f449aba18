// Recordset: a cursor over a table (table-type, positioned through a named index) or over
// the rows of an SQL query (dynaset, rows in the query's order). It follows the classic
// data-access objects: a current row or none, EOF/BOF, an edit buffer for AddNew/Edit,
// bookmarks and the last-modified row.
//
// A table-type recordset holds no database statement or lock between calls: its current
// row is a key (index value and row id) that each Seek and Move* looks up again, so other
// connections and processes may write meanwhile. A dynaset holds the rows it read at open.
#pragma once

#include "base/status.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mnemora::engine {

// How long a table-type recordset may serve rows it read ahead (or a row it just stood on)
// instead of reading them again, on either engine.
inline constexpr int kReadAheadMillis = 50;

// A saved position: the row id of a row, sought again when the bookmark is set.
struct Bookmark {
    std::int64_t rowId = 0;
    bool valid = false;
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

enum class EditMode { None = 0, InProgress = 1, Add = 2 };  // dbEditNone, dbEditInProgress, dbEditAdd
enum class RecordsetType { Table = 1, Dynaset = 2 };

class Recordset {
public:
    virtual ~Recordset() = default;

    virtual RecordsetType type() const = 0;
    virtual QStringList fieldNames() const = 0;

    // The current index of a table-type recordset (empty: row-id order).
    virtual QString index() const = 0;
    // Fails with "Item not found" for an index the table does not have; a dynaset has none.
    virtual Status setIndex(const QString& name) = 0;

    // Positions on the first row, in index order, whose key equals `key` (the engine's text
    // comparison ignores letter case). NoMatch() is true iff no row has the key; then there
    // is no current row. REQUIRES: an index is set.
    virtual Status seek(const QString& comparison, const QVariant& key) = 0;
    virtual bool noMatch() const = 0;

    virtual Status moveFirst() = 0;
    virtual Status moveLast() = 0;
    // REQUIRES: not EOF (otherwise fails with "No current record.").
    virtual Status moveNext() = 0;
    virtual Status movePrevious() = 0;
    virtual Status move(int rows) = 0;
    virtual bool eof() const = 0;
    virtual bool bof() const = 0;
    // Table-type: the rows of the table. Dynaset: the rows visited so far, exact after MoveLast.
    // Fails when the table cannot be counted (closed, or the file unreadable).
    virtual Result<int> recordCount() = 0;

    // Fails with "No current record." without a current row.
    virtual Result<Bookmark> bookmark() const = 0;
    // Fails when the row is gone ("Record is deleted.").
    virtual Status setBookmark(const Bookmark& bookmark) = 0;
    // The row most recently added or changed through this recordset.
    virtual Bookmark lastModified() const = 0;

    virtual Status addNew() = 0;
    virtual Status edit() = 0;
    // Writes the edit buffer. Fails at once with the locking error while another connection
    // holds the write lock; the edit buffer is kept so that Update can be retried.
    virtual Status update() = 0;
    virtual Status cancelUpdate() = 0;
    virtual Status remove() = 0;  // Delete: the current row goes; there is no current row until a move
    virtual EditMode editMode() const = 0;
    // Adds `rows` in order, each a value for every field of `fields`, as AddNew, SetValue and
    // Update would one row after another (a pending edit is dropped, the current row stays,
    // LastModified is the last row added), in as few writes as the engine can make of them.
    // `written` tells how many rows, from the first, are stored; on failure the error is row
    // `written`'s (a refused value, or the failed write that began with that row).
    virtual Status addRows(const QStringList& fields, std::span<const std::vector<QVariant>> rows,
                           std::size_t& written);
    virtual void setLockEdits(bool pessimistic) = 0;

    // The value of a field of the current row (or of the edit buffer while editing).
    // A null column value is an invalid QVariant.
    virtual Result<QVariant> value(const QString& field) const = 0;
    // REQUIRES: editMode() != None. Fails for a text longer than the field's size.
    virtual Status setValue(const QString& field, const QVariant& value) = 0;
    // The declared length of a text field; 0 for other types.
    virtual Result<int> fieldSize(const QString& field) const = 0;

    // All rows from the current one on, at most `rows`, as rows of values (bulk read).
    virtual Result<QList<QVariantList>> getRows(int rows) = 0;

    virtual void close() = 0;
};

}  // namespace mnemora::engine
