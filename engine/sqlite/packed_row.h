// PackedRow: one table row as read from SQLite, kept compact: numbers in place and the
// UTF-8 of every text value back to back in one buffer. Values become QVariants only when
// asked for, so a walk that reads one column pays for one.
#pragma once

#include <QByteArray>
#include <QVariant>

#include <string>
#include <vector>

struct sqlite3_stmt;

namespace mnemora::engine::sqlite {

class PackedRow {
public:
    PackedRow() = default;
    // Reads `columns` values of the statement's current row, starting at `firstColumn`,
    // and after them `extras` values kept beside the row (such as its index key).
    static PackedRow read(sqlite3_stmt* stmt, int firstColumn, int columns, qint64 rowId, int extras = 0);
    static PackedRow fromValues(qint64 rowId, const std::vector<QVariant>& values,
                                const std::vector<QVariant>& extras = {});

    qint64 rowId() const { return rowId_; }
    std::size_t size() const { return cells_.size() - extras_; }
    // REQUIRES: column < size(). A null value is an invalid QVariant.
    QVariant value(std::size_t column) const;
    std::vector<QVariant> values() const;
    // REQUIRES: i < the number of extras.
    QVariant extra(std::size_t i) const { return value(size() + i); }

private:
    enum class Kind : quint8 { Null, Integer, Real, Text, Blob };
    struct Cell {
        Kind kind = Kind::Null;
        qint32 offset = 0;  // into bytes_, for text and blobs
        qint32 length = 0;
        union {
            qint64 integer;
            double real;
        };
        Cell() : integer(0) {}
    };

    // Up to eight cells live inside the row (every pool table has fewer columns and a key).
    class Cells {
    public:
        void resize(std::size_t n) {
            size_ = n;
            if (n > kInline) heap_.resize(n);
        }
        std::size_t size() const { return size_; }
        Cell& operator[](std::size_t i) { return size_ > kInline ? heap_[i] : inline_[i]; }
        const Cell& operator[](std::size_t i) const { return size_ > kInline ? heap_[i] : inline_[i]; }

    private:
        static constexpr std::size_t kInline = 8;
        std::size_t size_ = 0;
        Cell inline_[kInline];
        std::vector<Cell> heap_;
    };

    qint64 rowId_ = 0;
    std::size_t extras_ = 0;
    Cells cells_;
    std::string bytes_;
};

}  // namespace mnemora::engine::sqlite
