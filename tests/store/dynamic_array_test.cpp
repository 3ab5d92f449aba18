/*
 * Pins down DynamicArray's bounds rules and the default Gadget they feed. A never-dimensioned
 * array differs from one redimmed to 0, with upper bounds of -1 and 0. Indices outside
 * 0..upperBound give null from at and false from set. redimPreserve keeps entries up to the new
 * bound, redim zeroes them, and a negative bound is refused with the contents unchanged.
 */
#include "store/dynamic_array.h"
#include "store/gadget.h"

#include "tests/store/test_doubles.h"

#include <gtest/gtest.h>

namespace mnemora::store {
namespace {

TEST(DynamicArray, NeverDimensionedIsNotZeroToZero) {
    DynamicArray<int> never;
    DynamicArray<int> single;
    // redim(0) gives exactly one slot, index 0.
    single.redim(0);
    EXPECT_FALSE(never.isDimensioned());
    EXPECT_EQ(never.upperBound(), -1);
    EXPECT_TRUE(single.isDimensioned());
    EXPECT_EQ(single.upperBound(), 0);
    EXPECT_FALSE(never == single);
    EXPECT_EQ(never.at(0), nullptr);
    ASSERT_NE(single.at(0), nullptr);
}

TEST(DynamicArray, AccessOutsideTheBoundsIsRefused) {
    DynamicArray<QString> a;
    a.redim(2);
    // 1 << 40 narrowed to 32 bits would be 0, a valid index here, so this case catches any
    // narrowing of the index before the bounds check.
    for (long long index : {-1LL, 3LL, 1LL << 40}) {
        EXPECT_EQ(a.at(index), nullptr) << index;
        EXPECT_FALSE(a.set(index, QStringLiteral("x"))) << index;
    }
    EXPECT_TRUE(a.set(2, QStringLiteral("x")));
    EXPECT_EQ(*a.at(2), "x");
}

TEST(DynamicArray, RedimPreserveKeepsContentsAndRedimClearsThem) {
    DynamicArray<int> a;
    a.redimPreserve(2);
    a.set(1, 10);
    a.set(2, 20);
    // Growing from bound 2 to bound 4 keeps {0, 10, 20} and adds zeros: {0, 10, 20, 0, 0}.
    // Shrinking to bound 1 then keeps indices 0..1.
    a.redimPreserve(4);
    EXPECT_EQ(a.values(), (std::vector<int>{0, 10, 20, 0, 0}));
    a.redimPreserve(1);
    EXPECT_EQ(a.values(), (std::vector<int>{0, 10}));
    EXPECT_FALSE(a.redimPreserve(-1));  // no such range: nothing changes
    EXPECT_FALSE(a.redim(-2));
    EXPECT_EQ(a.values(), (std::vector<int>{0, 10}));
    // redim to the same bound keeps the size but resets every value.
    a.redim(1);
    EXPECT_EQ(a.values(), (std::vector<int>{0, 0}));
    a.erase();
    EXPECT_FALSE(a.isDimensioned());
}

TEST(Gadget, AnEmptyRecordHasNoArraysAndNoRecordset) {
    const Gadget g;
    EXPECT_EQ(g.RS, nullptr);
    EXPECT_EQ(g.ObjectID, 0);
    EXPECT_EQ(g.TotalProperties, 0);
    EXPECT_TRUE(g.Name.isEmpty());
    EXPECT_FALSE(g.Propity.isDimensioned());
    EXPECT_FALSE(g.MethAction.isDimensioned());
}

}  // namespace
}  // namespace mnemora::store
