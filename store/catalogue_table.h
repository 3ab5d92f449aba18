// CatalogueTable: one table of the pool catalogue (DBGadgets, AppDBGadgets, AppRSGadgets,
// AppGadgets). Entries sit at indexes 0..counter(); the counter is the highest used index
// (0 while the table is empty) and follows from the entries, so no routine can set it apart
// from them. Lookups by name state their rule: exactly, or ignoring case (upper-cased).
#pragma once

#include "store/dynamic_array.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace mnemora::store {

enum class Match { Exact, IgnoreCase };
// Where an append to an empty table puts its entry.
enum class EmptyStart { AtOne, AtZero };

template <typename T>
class CatalogueTable {
public:
    using const_iterator = typename std::vector<T>::const_iterator;

    // The highest used index; 0 while the table is empty.
    std::int16_t counter() const { return static_cast<std::int16_t>(entries_.isDimensioned() ? entries_.upperBound() : 0); }
    bool isEmpty() const { return !entries_.isDimensioned(); }
    // True when one more entry would take the counter past its 16-bit range.
    bool isFull() const { return counter() >= std::numeric_limits<std::int16_t>::max(); }

    // nullptr iff `index` is outside 0..counter() or the table is empty.
    const T* at(long long index) const { return entries_.at(index); }
    T* at(long long index) { return entries_.at(index); }
    // The entry at counter(); nullptr while the table is empty.
    const T* last() const { return entries_.at(counter()); }
    T* last() { return entries_.at(counter()); }
    // Replaces an existing entry; false (and nothing changes) when `index` is out of range.
    bool set(long long index, T value) { return entries_.set(index, std::move(value)); }

    // Adds `value` after the highest used index and returns its index. An empty table
    // starts at 1 and leaves entry 0 default (the tables used from index 1 rely on that);
    // with `EmptyStart::AtZero` an empty table takes it at 0. A full table refuses (-1).
    int append(T value, EmptyStart start = EmptyStart::AtOne) {
        if (isFull()) return -1;
        const int index = (isEmpty() && start == EmptyStart::AtZero) ? 0 : counter() + 1;
        (void)entries_.redimPreserve(index);
        (void)entries_.set(index, std::move(value));
        return index;
    }
    // Starts the table afresh with `first` as entry 0 and nothing else.
    void reset(T first) {
        (void)entries_.redim(0);
        (void)entries_.set(0, std::move(first));
    }
    // Empties the table (counter 0, no entry 0).
    void clear() { entries_.erase(); }

    // The lowest index from `from` on whose entry's Name matches `name` by `rule`, or nothing.
    std::optional<int> find(const QString& name, Match rule, int from = 0) const {
        const QString wanted = rule == Match::IgnoreCase ? name.toUpper() : name;
        for (int i = std::max(from, 0); i <= entries_.upperBound(); ++i) {
            const QString& held = entries_.at(i)->Name;
            if (rule == Match::Exact ? held == wanted : held.toUpper() == wanted) return i;
        }
        return std::nullopt;
    }
    // The lowest index from `from` on whose entry satisfies `test`, or nothing.
    template <typename Test>
    std::optional<int> findIf(Test test, int from = 0) const {
        for (int i = std::max(from, 0); i <= entries_.upperBound(); ++i) {
            if (test(*entries_.at(i))) return i;
        }
        return std::nullopt;
    }

    // The entries 0..counter() in index order.
    const_iterator begin() const { return entries_.values().begin(); }
    const_iterator end() const { return entries_.values().end(); }

    friend bool operator==(const CatalogueTable& a, const CatalogueTable& b) { return a.entries_ == b.entries_; }

private:
    DynamicArray<T> entries_;
};

}  // namespace mnemora::store
