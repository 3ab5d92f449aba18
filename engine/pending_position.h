// PendingPosition: a table cursor whose current row is settled but not read yet (a freshly
// opened table, or one that just chose an index, stands on its first row). Its connection
// keeps every such cursor in its PendingPositions and has them read their position before
// the next write through it, so that no write changes which row a cursor stands on. A
// cursor holds its own registration in a PendingFirstRow.
#pragma once

#include <utility>
#include <vector>

namespace mnemora::engine {

class PendingPosition {
public:
    virtual void readPosition() const = 0;

protected:
    ~PendingPosition() = default;
};

// A connection's cursors whose position is still to be read.
class PendingPositions {
public:
    void add(const PendingPosition* cursor) { cursors_.push_back(cursor); }
    void remove(const PendingPosition* cursor) { std::erase(cursors_, cursor); }
    // Before a write: each of them reads its position, and the list is empty.
    void readAll() {
        for (const std::vector<const PendingPosition*> cursors = std::exchange(cursors_, {}); const auto* cursor : cursors)
            cursor->readPosition();
    }

private:
    std::vector<const PendingPosition*> cursors_;
};

// A cursor's first row, current but not read: listed with the connection from mark() until
// take(), which says whether it was still pending. It must be destroyed before the list.
class PendingFirstRow {
public:
    explicit PendingFirstRow(const PendingPosition* cursor) : cursor_(cursor) {}
    ~PendingFirstRow() { (void)take(); }
    PendingFirstRow(const PendingFirstRow&) = delete;
    PendingFirstRow& operator=(const PendingFirstRow&) = delete;

    void mark(PendingPositions& list) {
        if (!list_) list.add(cursor_);
        list_ = &list;
    }
    bool take() {
        if (!list_) return false;
        std::exchange(list_, nullptr)->remove(cursor_);
        return true;
    }

private:
    const PendingPosition* cursor_;
    PendingPositions* list_ = nullptr;
};

}  // namespace mnemora::engine
