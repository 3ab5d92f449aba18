/*
 * Tests pools::OpenJetDataBase on a catalogue of two pools built by CatalogueFixture, whose
 * helpers open a catalogue slot, read open names and table slots, and check which pool is current.
 * The main suite runs once per backend, chosen through onDatabase by the bool parameter. Tests
 * check that pool k lands in database slot k in each opening order tried, and that a first open
 * takes three recordset slots after the registry's 0..2 and writes them into the index records'
 * "RS Index". A pool already open, refused, missing or not catalogued takes no new slot, and a
 * forced slot reopens a pool in place but leaves the registry's slot alone.
 */
#include "tests/pools/catalogue_fixture.h"

#include <algorithm>
#include <vector>

namespace mnemora::testing {
namespace {

// onDatabase picks the fixture's backend: true runs on the database, false on files, as the
// instantiation names them.
class OpenJetDataBaseTest : public CatalogueFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool onDatabase() const override { return GetParam(); }
};

// These are the full names that openName reports for pools one and two.
const QString kFullOne = QStringLiteral("C:\\DATA\\ONE.MEM");
const QString kFullTwo = QStringLiteral("C:\\DATA\\TWO.MEM");

struct OrderCase {
    const char* name;
    std::vector<int> order;
};
// gtest prints the case by its name only, so failures read e.g. "TwoThenOne" rather than the
// vector's bytes.
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }


class OpeningOrderTest : public CatalogueFixture, public ::testing::WithParamInterface<OrderCase> {};

// Whatever the order of opening, slot k holds pool k, each open adds three table slots, and
// the pool opened last is current.
TEST_P(OpeningOrderTest, EachPoolGoesIntoTheSlotOfItsCatalogueIndex) {
    const std::vector<int>& order = GetParam().order;
    // open returns an empty Gadget on success; anything else is an error record.
    for (int index : order) ASSERT_EQ(open(index), store::Gadget());

    const bool oneOpen = std::find(order.begin(), order.end(), 1) != order.end();
    // This is 2 even when only pool two is opened, because its slot follows its catalogue index
    // and slot 1 stays empty.
    EXPECT_EQ(pools_.OpenDBCNTR, 2);
    EXPECT_EQ(openName(1), oneOpen ? kFullOne : QString());
    EXPECT_EQ(openName(2), kFullTwo);
    // The registry's tables sit in 0..2, so after two opens the last used slot is 2 + 6 = 8.
    EXPECT_EQ(pools_.OpenRSCNTR, 2 + 3 * static_cast<int>(order.size()));
    expectCurrent(order.back());
    EXPECT_EQ(pools_.OpenDBPTR, order.back());
}

INSTANTIATE_TEST_SUITE_P(Orders, OpeningOrderTest,
                         ::testing::Values(OrderCase{"OneThenTwo", {1, 2}}, OrderCase{"TwoThenOne", {2, 1}},
                                           OrderCase{"TwoOnly", {2}}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// Pool one, opened first, takes slots 3..5 and pool two takes 6..8, one per table in Objects,
// Props, Methods order.
TEST_P(OpenJetDataBaseTest, OpeningWritesTheTableSlotsIntoTheIndexRecords) {
    ASSERT_EQ(open(1), store::Gadget());
    ASSERT_EQ(open(2), store::Gadget());
    EXPECT_EQ(tableSlotOf(1, "Objects"), 3);
    EXPECT_EQ(tableSlotOf(1, "Props"), 4);
    EXPECT_EQ(tableSlotOf(1, "Methods"), 5);
    EXPECT_EQ(tableSlotOf(2, "Objects"), 6);
    EXPECT_EQ(tableSlotOf(2, "Methods"), 8);
    EXPECT_TRUE(context_.errors.isEmpty());  // empty tables have no first row: no failure
}

TEST_P(OpenJetDataBaseTest, OpeningSetsTheEngineTheFolderAndThePoolRecord) {
    // This is a copy of pool one's entry, so the DU and DP set below reach only this call, not the
    // catalogue table.
    store::Gadget entry = *tables_.DBGadgets.at(1);
    set(entry, "DU", "pool user");
    set(entry, "DP", "pool word");
    store::Session s = session();
    // The values must reach the engine defaults, the engine ini path, records_.PoolGadget, the
    // path and name fields and the current directory. MyDBPath gains a trailing backslash.
    ASSERT_EQ(pools::OpenJetDataBase(s, entry), store::Gadget());

    EXPECT_EQ(engine_->defaultUser(), "pool user");
    EXPECT_EQ(engine_->defaultPassword(), "pool word");
    EXPECT_EQ(engine_->iniPath(), applicationFolder_);
    EXPECT_EQ(records_.PoolGadget, entry);
    EXPECT_EQ(pools_.MyDBPath, dataFolder_ + "\\");
    EXPECT_EQ(pools_.MyDBName, kPoolOne);
    EXPECT_EQ(host_->curDir().valueOr({}), dataFolder_);
}

TEST_P(OpenJetDataBaseTest, PoolOpenAlreadyIsOnlySwitchedTo) {
    ASSERT_EQ(open(1), store::Gadget());
    ASSERT_EQ(open(2), store::Gadget());
    // Pool one's database handle, kept to show that the second open reuses it.
    const auto one = *pools_.OpenDBs.at(1);

    // The counters stay at 2 and 8 and the handle is unchanged, while pool one becomes current
    // again.
    EXPECT_EQ(open(1), store::Gadget());
    EXPECT_EQ(pools_.OpenDBCNTR, 2);
    EXPECT_EQ(pools_.OpenRSCNTR, 8);
    EXPECT_EQ(*pools_.OpenDBs.at(1), one);
    expectCurrent(1);
}

// The pool is not opened and its slot stays reserved; the switch goes to the pool itself,
// which answers "DB Not Open", rather than to some other pool.
TEST_P(OpenJetDataBaseTest, RefusedPoolKeepsAnEmptySlotAndIsNotOpened) {
    // This application's record for pool two says the pool is not to be opened here.
    addAppRecord(2, {{"Enabled", "True"}, {"Open in this App?", "False"}});
    ASSERT_EQ(open(1), store::Gadget());
    // Cleared so the trace check sees only the refused open.
    context_.traces.clear();

    EXPECT_EQ(open(2), store::Gadget());
    EXPECT_EQ(pools_.OpenDBCNTR, 2);
    EXPECT_EQ(openName(2), QString());
    // 5 covers the registry's 0..2 and pool one's 3..5; pool two's index records keep -1.
    EXPECT_EQ(pools_.OpenRSCNTR, 5);
    EXPECT_EQ(tableSlotOf(2, "Objects"), -1);
    // The catalogue pointer moves to pool two while MyDB stays on pool one's handle.
    EXPECT_EQ(tables_.DBGadgetsPTR, 2);
    EXPECT_EQ(pools_.MyDB, *pools_.OpenDBs.at(1));
    EXPECT_TRUE(context_.traces.contains(Entry{"DBSwitch", "To: TWO.MEM-2"}));

    // Switching back works because pool one is still open.
    EXPECT_EQ(switchTo(1), "OK");
    expectCurrent(1);
}

TEST_P(OpenJetDataBaseTest, RecordWithoutOpenInThisAppIsMarkedAndThePoolOpensOnce) {
    // The record has "Enabled" but no "Open in this App?". Opening sets that to "True" and opens
    // the pool in slot 1 only.
    const int position = addAppRecord(1, {{"Enabled", "True"}});
    EXPECT_EQ(open(1), store::Gadget());
    EXPECT_EQ(get(*tables_.AppDBGadgets.at(position), "Open in this App?"), "True");
    EXPECT_EQ(pools_.OpenDBCNTR, 1);
    EXPECT_EQ(openName(1), kPoolOne);
    expectCurrent(1);
}

struct NumberedCase {
    const char* name;
    bool slotsHeld;  // whether this instance holds recordsets in the numbered slots
};
void PrintTo(const NumberedCase& c, std::ostream* out) { *out << c.name; }


class NumberedIndexTest : public CatalogueFixture, public ::testing::WithParamInterface<NumberedCase> {};

// Index records that already carry slot numbers: tables held in those slots are taken as
// they are; numbers this instance never filled (another instance wrote them) are not
// trusted and the tables are opened afresh.
TEST_P(NumberedIndexTest, TablesAreTakenFromHeldSlotsOrOpenedAfresh) {
    if (GetParam().slotsHeld) {
        ASSERT_EQ(open(1), store::Gadget());
        // Clears pool one's database slot while its recordsets stay in 3..5.
        pools_.OpenDBs.set(1, nullptr);  // the database is gone, its tables are still held
    } else {
        // Every index record gets "7", a slot this instance never filled, so the open must not
        // trust it.
        for (int i = 0; i <= tables_.AppRSGadgetsCNTR(); ++i) set(*tables_.AppRSGadgets.at(i), "RS Index", "7");
    }
    // Null when nothing is held in slot 3, as in the second case.
    const auto heldObjects = pools_.OpenRS.at(3) ? *pools_.OpenRS.at(3) : nullptr;

    ASSERT_EQ(open(1), store::Gadget());
    // 5 in both cases: held slots are reused, and fresh tables still go to 3..5 rather than past
    // them.
    EXPECT_EQ(pools_.OpenRSCNTR, 5);
    EXPECT_EQ(tableSlotOf(1, "Objects"), 3);
    EXPECT_EQ(tableSlotOf(1, "Methods"), 5);
    if (GetParam().slotsHeld) {
        EXPECT_EQ(pools_.ObjectsRS, heldObjects);
    }
    expectCurrent(1);
    // Writing through the current table shows it is attached to pool one's file.
    writeObject("through the attached table");
    EXPECT_EQ(objectsIn(kPoolOne), 1);
}

INSTANTIATE_TEST_SUITE_P(Slots, NumberedIndexTest,
                         ::testing::Values(NumberedCase{"HeldByThisInstance", true},
                                           NumberedCase{"WrittenByAnotherInstance", false}),
                         [](const ::testing::TestParamInfo<NumberedCase>& info) { return info.param.name; });

TEST_P(OpenJetDataBaseTest, FileTheEngineCannotOpenIsReportedAndTakesNoSlot) {
    // Catalogued with a file name for which no file is created in the data folder.
    const int gone = addPool("GONE.MEM-3", dataFolder_ + "\\", "GONE.MEM", 13);
    ASSERT_EQ(open(1), store::Gadget());

    const store::Gadget result = open(gone);
    // The error comes back as the returned record's Name. Counters, current pool and MyDBName stay
    // as pool one left them.
    EXPECT_TRUE(result.Name.startsWith("Error:Couldn't find file")) << result.Name.toStdString();
    EXPECT_EQ(pools_.OpenDBCNTR, 1);
    EXPECT_EQ(pools_.OpenRSCNTR, 5);
    EXPECT_EQ(tableSlotOf(gone, "Objects"), -1);
    expectCurrent(1);
    EXPECT_EQ(pools_.MyDBName, kPoolOne);
    EXPECT_FALSE(context_.errors.isEmpty());
}

TEST_P(OpenJetDataBaseTest, RecordsTheCatalogueLacksAreNotOpened) {
    ASSERT_EQ(open(1), store::Gadget());
    const QString title = QStringLiteral("MNEMORAGADGET Debug Message");

    // A catalogue-shaped record that is not in the tables; the call answers with an error record
    // and a debug message whose text starts with a space.
    store::Gadget stray = catalogueEntry("STRAY", dataFolder_ + "\\", "TWO.MEM");
    store::Session s = session();
    EXPECT_EQ(pools::OpenJetDataBase(s, stray).Name, "Error: STRAY Not found in DB Definitions");
    EXPECT_TRUE(context_.messages.contains(Message{" Error: STRAY Not found in DB Definitions", title, false}));
    EXPECT_EQ(pools_.OpenDBCNTR, 1);
    expectCurrent(1);

    store::Gadget nameless = *tables_.DBGadgets.at(2);
    // Renaming property 2 removes "DB Name" from the copy, which yields a different message.
    nameless.Propity.set(2, "Old DB Name");  // "DB Name" is gone
    EXPECT_TRUE(pools::OpenJetDataBase(s, nameless).Name.startsWith("Error:"));
    EXPECT_TRUE(context_.messages.contains(Message{"DB Name Not Found", title, false}));
    EXPECT_EQ(pools_.OpenDBCNTR, 1);
}

TEST_P(OpenJetDataBaseTest, ForcedSlotReopensThePoolWhereItWas) {
    ASSERT_EQ(open(1), store::Gadget());
    ASSERT_EQ(open(2), store::Gadget());
    const auto oldDatabase = *pools_.OpenDBs.at(1);
    const auto oldObjects = *pools_.OpenRS.at(3);

    // Forcing slot 1 for a pool already open there reopens it, giving new database and Objects
    // handles with the same counters and slot numbers.
    store::Gadget entry = *tables_.DBGadgets.at(1);
    set(entry, "Force OpenDBPTR", "1");
    store::Session s = session();
    ASSERT_EQ(pools::OpenJetDataBase(s, entry), store::Gadget());

    EXPECT_EQ(pools_.OpenDBCNTR, 2);
    EXPECT_NE(*pools_.OpenDBs.at(1), oldDatabase);
    EXPECT_EQ(openName(1), kPoolOne);
    EXPECT_EQ(pools_.OpenRSCNTR, 8);
    EXPECT_NE(*pools_.OpenRS.at(3), oldObjects);
    EXPECT_EQ(tableSlotOf(1, "Objects"), 3);
    expectCurrent(1);
}

TEST_P(OpenJetDataBaseTest, ForcedRegistrySlotIsRefusedToAnotherPool) {
    const auto registry = *pools_.OpenDBs.at(0);
    // Forcing slot 0 for pool one keeps the registry in slot 0 and opens pool one in its own slot
    // 1; switching to 0 still reaches the registry.
    store::Gadget entry = *tables_.DBGadgets.at(1);
    set(entry, "Force OpenDBPTR", "0");
    store::Session s = session();
    ASSERT_EQ(pools::OpenJetDataBase(s, entry), store::Gadget());

    EXPECT_EQ(*pools_.OpenDBs.at(0), registry);
    EXPECT_EQ(openName(1), kPoolOne);
    EXPECT_EQ(switchTo(0), "OK");
    expectCurrent(0);
}

// Runs every OpenJetDataBaseTest on both backends, named "Database" and "Files".
INSTANTIATE_TEST_SUITE_P(EachBackend, OpenJetDataBaseTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Database" : "Files"); });

}  // namespace
}  // namespace mnemora::testing
