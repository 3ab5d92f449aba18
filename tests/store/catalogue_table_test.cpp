/*
 * Tests CatalogueTable, where slot 0 is special. On an empty table, append starts at 1 by default,
 * leaving slot 0 default, or at 0 with EmptyStart::AtZero. reset places an entry in slot 0, and
 * counter gives the highest index in use. The find cases pin down exact versus case-blind matching
 * and the starting index.
 */
#include "store/catalogue_table.h"
#include "store/gadget.h"

#include <gtest/gtest.h>

#include <optional>

namespace mnemora::store {
namespace {

// A gadget with only a name, which is enough for find and last to tell entries apart.
Gadget named(const QString& name) {
    Gadget g;
    g.Name = name;
    return g;
}

// The counter follows the entries, whichever way an empty table starts.
TEST(CatalogueTable, CounterFollowsTheEntries) {
    CatalogueTable<Gadget> fromOne;
    EXPECT_TRUE(fromOne.isEmpty());
    EXPECT_EQ(fromOne.counter(), 0);
    EXPECT_EQ(fromOne.last(), nullptr);
    EXPECT_EQ(fromOne.append(named("a")), 1);
    EXPECT_EQ(fromOne.at(0)->Name, QString()) << "entry 0 stays default";
    EXPECT_EQ(fromOne.append(named("b")), 2);
    EXPECT_EQ(fromOne.counter(), 2);
    EXPECT_EQ(fromOne.last()->Name, "b");

    CatalogueTable<Gadget> fromZero;
    EXPECT_EQ(fromZero.append(named("a"), EmptyStart::AtZero), 0);
    EXPECT_EQ(fromZero.append(named("b"), EmptyStart::AtZero), 1);
    EXPECT_EQ(fromZero.counter(), 1);

    // After reset, the table is not empty but its counter is 0, and the next default append goes
    // to 1.
    fromZero.reset(named("registry"));
    EXPECT_EQ(fromZero.counter(), 0);
    EXPECT_FALSE(fromZero.isEmpty());
    EXPECT_EQ(fromZero.append(named("next")), 1);
    // clear removes slot 0 as well, so at(0) gives null.
    fromZero.clear();
    EXPECT_TRUE(fromZero.isEmpty());
    EXPECT_EQ(fromZero.at(0), nullptr);
}

// Slot 0 holds "Pool", 1 holds "ONE.MEM" and 2 holds "one.mem". Exact "one.mem" finds 2, while
// case-blind finds the first match, 1. Starting from 1 skips "Pool", and an empty name matches
// nothing. findIf gives 2, since "ONE.MEM" starts with an upper-case O.
TEST(CatalogueTable, FindStatesItsRule) {
    CatalogueTable<Gadget> table;
    table.reset(named("Pool"));
    (void)table.append(named("ONE.MEM"));
    (void)table.append(named("one.mem"));
    struct Case {
        QString name;
        Match rule;
        int from;
        std::optional<int> found;
    };
    const Case cases[] = {
        {"one.mem", Match::Exact, 0, 2},      {"one.mem", Match::IgnoreCase, 0, 1}, {"One.Mem", Match::Exact, 0, std::nullopt},
        {"POOL", Match::IgnoreCase, 0, 0},    {"POOL", Match::IgnoreCase, 1, std::nullopt},
        {"ONE.MEM", Match::IgnoreCase, 2, 2}, {"", Match::Exact, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.find(c.name, c.rule, c.from), c.found) << c.name.toStdString() << " from " << c.from;
    }
    EXPECT_EQ(table.findIf([](const Gadget& g) { return g.Name.startsWith('o'); }), 2);
}

}  // namespace
}  // namespace mnemora::store
