/*
 * Packs one row into cells. Numbers are stored in the cell itself, while text (as UTF-8) and blobs
 * are appended to one shared byte string, with the cell keeping the offset and length. read fills
 * the cells from a stepped SQLite statement and fromValues fills them from QVariants. value and
 * values decode cells back into QVariants on demand. Extras are cells after the row's own columns;
 * extras_ counts them, and size() and values() leave them out.
 */
#include "engine/sqlite/packed_row.h"

#include <sqlite3.h>

namespace mnemora::engine::sqlite {

PackedRow PackedRow::read(sqlite3_stmt* stmt, int firstColumn, int columns, qint64 rowId, int extras) {
    PackedRow row;
    row.rowId_ = rowId;
    row.extras_ = std::size_t(extras);
    // Extras are read as ordinary columns after the row's own, so the statement must have at least
    // firstColumn + columns + extras result columns.
    columns += extras;
    row.cells_.resize(std::size_t(columns));
    row.bytes_.reserve(256);
    for (int i = 0; i < columns; ++i) {
        Cell& cell = row.cells_[std::size_t(i)];
        // The protected value of a column is read without the per-call checks of the
        // column accessors; it stays valid until the statement steps again.
        sqlite3_value* value = sqlite3_column_value(stmt, firstColumn + i);
        switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            cell.kind = Kind::Integer;
            cell.integer = sqlite3_value_int64(value);
            break;
        case SQLITE_FLOAT:
            cell.kind = Kind::Real;
            cell.real = sqlite3_value_double(value);
            break;
        // A NULL keeps the default cell, whose kind is Null.
        case SQLITE_NULL:
            break;
        case SQLITE_BLOB: {
            cell.kind = Kind::Blob;
            const void* data = sqlite3_value_blob(value);
            cell.length = sqlite3_value_bytes(value);
            cell.offset = qint32(row.bytes_.size());
            row.bytes_.append(static_cast<const char*>(data), std::size_t(cell.length));
            break;
        }
        // The default case is SQLITE_TEXT, the one storage class left.
        default: {
            cell.kind = Kind::Text;
            // The length is asked after the pointer: it is the length of that (UTF-8) form.
            const unsigned char* data = sqlite3_value_text(value);
            cell.length = sqlite3_value_bytes(value);
            cell.offset = qint32(row.bytes_.size());
            row.bytes_.append(reinterpret_cast<const char*>(data), std::size_t(cell.length));
        }
        }
    }
    return row;
}

PackedRow PackedRow::fromValues(qint64 rowId, const std::vector<QVariant>& values,
                                const std::vector<QVariant>& extras) {
    PackedRow row;
    row.rowId_ = rowId;
    row.extras_ = extras.size();
    row.cells_.resize(values.size() + extras.size());
    for (std::size_t i = 0; i < values.size() + extras.size(); ++i) {
        const QVariant& value = i < values.size() ? values[i] : extras[i - values.size()];
        Cell& cell = row.cells_[i];
        // An invalid or null variant stays a Null cell.
        if (!value.isValid() || value.isNull()) continue;
        // Only these signed and boolean types become Integer (true becomes 1). Unsigned types,
        // like any other type, fall to the default case and are stored as their toString() text.
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Bool:
            cell.kind = Kind::Integer;
            cell.integer = value.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            cell.kind = Kind::Real;
            cell.real = value.toDouble();
            break;
        case QMetaType::QByteArray: {
            const QByteArray blob = value.toByteArray();
            cell.kind = Kind::Blob;
            cell.offset = qint32(row.bytes_.size());
            cell.length = qint32(blob.size());
            row.bytes_.append(blob.constData(), std::size_t(blob.size()));
            break;
        }
        default: {
            // A QString is stored as its UTF-8 bytes, the same form read() keeps for SQLite text.
            const QByteArray text = value.toString().toUtf8();
            cell.kind = Kind::Text;
            cell.offset = qint32(row.bytes_.size());
            cell.length = qint32(text.size());
            row.bytes_.append(text.constData(), std::size_t(text.size()));
        }
        }
    }
    return row;
}

QVariant PackedRow::value(std::size_t column) const {
    const Cell& cell = cells_[column];
    // The cases cover every Kind, so no stored cell reaches the final return.
    switch (cell.kind) {
    case Kind::Null:
        return {};
    case Kind::Integer:
        return QVariant(qlonglong(cell.integer));
    case Kind::Real:
        return QVariant(cell.real);
    case Kind::Text:
        // Text is decoded from the stored UTF-8 on every call; the cell holds no QString.
        return QVariant(QString::fromUtf8(bytes_.data() + cell.offset, cell.length));
    case Kind::Blob:
        return QVariant(QByteArray(bytes_.data() + cell.offset, cell.length));
    }
    return {};
}

std::vector<QVariant> PackedRow::values() const {
    std::vector<QVariant> out;
    out.reserve(size());
    // Only the row's own columns are included; extras are read with extra().
    for (std::size_t i = 0; i < size(); ++i) out.push_back(value(i));
    return out;
}

}  // namespace mnemora::engine::sqlite
