// DynamicArray: an array with lower bound 0 that may never have been dimensioned (no
// elements, distinct from "0..0", one element), as a Gadget's arrays and the pool tables
// are. Every element access is bounds-checked, so a malformed record cannot be read past
// its end. Growing one element at a time is amortised: the arrays are never copied per step.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace mnemora::store {

template <typename T>
class DynamicArray {
public:
    DynamicArray() = default;

    // The elements 0..n-1 of a dimensioned array; an empty vector means never dimensioned.
    static DynamicArray fromValues(std::vector<T> values) {
        DynamicArray array;
        array.items_ = std::move(values);
        return array;
    }

    bool isDimensioned() const { return !items_.empty(); }
    // The highest index, or -1 when never dimensioned.
    int upperBound() const { return static_cast<int>(items_.size()) - 1; }
    int size() const { return static_cast<int>(items_.size()); }
    bool contains(long long index) const { return index >= 0 && index < static_cast<long long>(items_.size()); }

    // nullptr iff `index` is outside 0..upperBound().
    const T* at(long long index) const { return contains(index) ? &items_[static_cast<std::size_t>(index)] : nullptr; }
    T* at(long long index) { return contains(index) ? &items_[static_cast<std::size_t>(index)] : nullptr; }
    // false (and nothing changes) iff `index` is outside 0..upperBound().
    bool set(long long index, T value) {
        T* slot = at(index);
        if (!slot) return false;
        *slot = std::move(value);
        return true;
    }

    // Dimensions the array afresh to 0..upper, every element default. A negative `upper`
    // is refused (false) and changes nothing.
    bool redim(int upper) {
        if (upper < 0) return false;
        items_.clear();
        items_.resize(static_cast<std::size_t>(upper) + 1);
        return true;
    }
    // Dimensions the array to 0..upper keeping the elements that remain in range (a never
    // dimensioned array is dimensioned); shrinking keeps the capacity. Capacity grows
    // geometrically. A negative `upper` is refused (false) and changes nothing.
    bool redimPreserve(int upper) {
        if (upper < 0) return false;
        const std::size_t wanted = static_cast<std::size_t>(upper) + 1;
        if (wanted > items_.capacity()) items_.reserve(std::max(wanted, items_.capacity() * 2));
        items_.resize(wanted);
        return true;
    }
    // Back to never dimensioned.
    void erase() { items_.clear(); }
    // Removes the elements first..first+count-1 that exist; those after them move down.
    void remove(long long first, long long count) {
        if (first < 0 || count <= 0 || first >= static_cast<long long>(items_.size())) return;
        const auto begin = items_.begin() + static_cast<std::ptrdiff_t>(first);
        const long long left = static_cast<long long>(items_.size()) - first;
        items_.erase(begin, begin + static_cast<std::ptrdiff_t>(std::min(count, left)));
    }

    const std::vector<T>& values() const { return items_; }

    friend bool operator==(const DynamicArray& a, const DynamicArray& b) { return a.items_ == b.items_; }

private:
    std::vector<T> items_;
};

}  // namespace mnemora::store
