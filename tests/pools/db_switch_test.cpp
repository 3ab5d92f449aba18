#include "tests/pools/catalogue_fixture.h"

#include <QFile>


namespace mnemora::testing {
namespace {

class DBSwitchTest : public CatalogueFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool onDatabase() const override { return GetParam(); }
};

TEST_P(DBSwitchTest, SwitchingMakesEachPoolCurrentAndWritesLandInIt) {
    ASSERT_TRUE(open(1).Name.isEmpty());
    ASSERT_TRUE(open(2).Name.isEmpty());
    int written[3] = {0, 0, 0};
    for (int target : {1, 2, 0, 2, 1, 0}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(switchTo(target), "OK");
        expectCurrent(target);
        EXPECT_EQ(pools_.OpenDBPTR, target);
        writeObject(QStringLiteral("written while on %1").arg(target));
        ++written[target];
    }
    EXPECT_EQ(objectsIn(kRegistry), written[0]);
    EXPECT_EQ(objectsIn(kPoolOne), written[1]);
    EXPECT_EQ(objectsIn(kPoolTwo), written[2]);
}

TEST_P(DBSwitchTest, SwitchToTheCurrentPoolTouchesNoRecordset) {
    ASSERT_TRUE(open(1).Name.isEmpty());
    pools_.PropsRS = nullptr;  // a change the switch would undo if it re-pointed anything
    context_.traces.clear();

    EXPECT_EQ(switchTo(1), "OK");
    EXPECT_EQ(pools_.PropsRS, nullptr);
    EXPECT_TRUE(context_.traces.contains(Entry{"DBSwitch", "Already on ONE.MEM-1"}));
}

// The pool pointer is shared by an apartment's instances, their databases are not: an
// instance whose own tables are on another pool must still be switched.
TEST_P(DBSwitchTest, AnotherInstanceHavingMadeThePoolCurrentStillSwitchesThisOne) {
    store::OpenPools other = pools_;  // a second instance with the registry open
    ASSERT_TRUE(open(1).Name.isEmpty());
    ASSERT_TRUE(open(2).Name.isEmpty());
    ASSERT_EQ(switchTo(1), "OK");

    std::swap(pools_, other);
    ASSERT_TRUE(open(1).Name.isEmpty());
    ASSERT_TRUE(open(2).Name.isEmpty());
    ASSERT_EQ(switchTo(2), "OK");  // the shared pointer now says 2

    std::swap(pools_, other);      // back to the first instance, whose tables are ONE's
    EXPECT_EQ(switchTo(2), "OK");
    expectCurrent(2);
    writeObject(QStringLiteral("meant for TWO"));
    EXPECT_EQ(objectsIn(kPoolTwo), 1);
    EXPECT_EQ(objectsIn(kPoolOne), 0);
}

// The recordset index is shared by an apartment's instances, their table slots are not:
// instances that open the pools in other orders hold the same pool's tables in other slots,
// and the index records hold the numbers written last. Each instance's switches must land
// on its own tables of the pool asked for.
TEST_P(DBSwitchTest, InstancesOpeningInOtherOrdersEachWriteIntoThePoolAskedFor) {
    store::OpenPools second = pools_;  // more instances of the apartment, the registry open
    store::OpenPools third = pools_;
    ASSERT_TRUE(open(1).Name.isEmpty());
    ASSERT_TRUE(open(2).Name.isEmpty());  // ONE's tables in slots 3..5, TWO's in 6..8
    std::swap(pools_, second);
    ASSERT_TRUE(open(2).Name.isEmpty());
    ASSERT_TRUE(open(1).Name.isEmpty());  // here the other way round, and the records say so
    ASSERT_EQ(tableSlotOf(1, "Objects"), 6);
    std::swap(pools_, second);

    int written[3] = {0, 0, 0};
    for (store::OpenPools* instance : {&pools_, &second, &pools_, &second}) {
        std::swap(pools_, *instance);
        for (int target : {1, 2, 1, 0}) {
            SCOPED_TRACE(target);
            ASSERT_EQ(switchTo(target), "OK");
            writeObject(QStringLiteral("meant for %1").arg(target));
            ++written[target];
        }
        std::swap(pools_, *instance);
    }
    EXPECT_EQ(objectsIn(kPoolOne), written[1]);
    EXPECT_EQ(objectsIn(kPoolTwo), written[2]);
    EXPECT_EQ(objectsIn(kRegistry), written[0]);

    // An instance that opened TWO only: slot 3 holds TWO's Objects there, the records name
    // slot 6 for ONE. It is refused ONE and keeps TWO's tables.
    std::swap(pools_, third);
    ASSERT_TRUE(open(2).Name.isEmpty());
    const auto twoObjects = pools_.ObjectsRS;
    EXPECT_NE(switchTo(1), "OK");
    EXPECT_EQ(pools_.ObjectsRS, twoObjects);
    writeObject(QStringLiteral("still TWO"));
    EXPECT_EQ(objectsIn(kPoolTwo), written[2] + 1);
    EXPECT_EQ(objectsIn(kPoolOne), written[1]);
    std::swap(pools_, third);
}

// A pool whose database is open here but whose tables this instance no longer holds is
// refused, never served through the tables that happen to be current.
TEST_P(DBSwitchTest, PoolWithoutItsTablesHereIsRefusedAndThePointerStays) {
    ASSERT_TRUE(open(2).Name.isEmpty());
    ASSERT_TRUE(open(1).Name.isEmpty());
    pools_.OpenRS.set(tableSlotOf(2, "Props"), nullptr);
    const QString answer = switchTo(2);
    EXPECT_EQ(answer, "Pool Not Usable: " + kPoolTwo + ": tables not open in this instance: Props");
    expectCurrent(1);
}

enum class Arrange { Nothing, RemoveTwo, DisableTwo, RefuseTwo, EmptySlotTwo };

struct FailureCase {
    const char* name;
    Arrange arrange;
    int target;
    const char* result;
    int pointerAfter;  // DBGadgetsPTR after the switch
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }


// ONE is open and current; the switch is asked for a pool that it cannot make current.
class DBSwitchFailureTest : public CatalogueFixture, public ::testing::WithParamInterface<FailureCase> {
protected:
    void arrange(Arrange what) {
        switch (what) {
        case Arrange::Nothing:
            break;
        case Arrange::RemoveTwo:
            ASSERT_TRUE(QFile::remove(hostPath(kPoolTwo)));
            break;
        case Arrange::DisableTwo:
            addAppRecord(2, {{"Enabled", "False"}});
            break;
        case Arrange::RefuseTwo:
            addAppRecord(2, {{"Enabled", "True"}, {"Open in this App?", "False"}});
            reserveSlotTwo();
            break;
        case Arrange::EmptySlotTwo:
            reserveSlotTwo();
            break;
        }
    }
    void reserveSlotTwo() {
        pools_.OpenDBs.redimPreserve(2);
        pools_.OpenDBCNTR = 2;
    }
};

TEST_P(DBSwitchFailureTest, AnswersItsResultAndLeavesTheInstanceOnItsPool) {
    const FailureCase& c = GetParam();
    ASSERT_TRUE(open(1).Name.isEmpty());
    ASSERT_EQ(tables_.DBGadgetsPTR, 1);
    arrange(c.arrange);

    EXPECT_EQ(switchTo(c.target), c.result);
    EXPECT_EQ(tables_.DBGadgetsPTR, c.pointerAfter);
    EXPECT_EQ(tables_.DBGadgetsCNTR(), 2);
    // The instance's database and tables stay ONE's: a pool whose tables are not open here
    // never lends it another pool's (or the registry's) tables.
    EXPECT_EQ(pools_.MyDB, *pools_.OpenDBs.at(1));
    EXPECT_EQ(pools_.ObjectsRS, *pools_.OpenRS.at(tableSlotOf(1, "Objects")));
    EXPECT_EQ(pools_.MethodsRS, *pools_.OpenRS.at(tableSlotOf(1, "Methods")));
    EXPECT_TRUE(QFile::exists(hostPath(kPoolOne)));
}

const FailureCase kFailures[] = {
    {"PastTheCatalogue", Arrange::Nothing, 3, "Error", 1},
    {"NegativeIndex", Arrange::Nothing, -1, "Error", 1},
    {"FileRemoved", Arrange::RemoveTwo, 2, "File Not Found: C:\\DATA\\TWO.MEM", 1},
    {"DisabledForTheApplication", Arrange::DisableTwo, 2, "Disabled", 1},
    {"CataloguedButNotOpen", Arrange::Nothing, 2,
     "Switch Error  [DB Pointer > DB Counter DBPTR: 2 Open DBCNTR: 1 Error was [] ", 2},
    {"RefusedForTheApplication", Arrange::RefuseTwo, 2, "DB Not Open", 2},
    {"LastSlotSearchedIsEmpty", Arrange::EmptySlotTwo, 2, "Database Not Open", 2},
};

INSTANTIATE_TEST_SUITE_P(Results, DBSwitchFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_P(DBSwitchTest, SwitchNotOpenLeavesTheSlotPointerPastTheLastSlot) {
    ASSERT_TRUE(open(1).Name.isEmpty());
    (void)switchTo(2);
    EXPECT_EQ(pools_.OpenDBPTR, pools_.OpenDBCNTR + 1);
}

TEST_P(DBSwitchTest, MissingFileIsAnnouncedInTheMessageWindowWhichIsThenUnloaded) {
    ASSERT_TRUE(host_->deleteFile(kPoolTwo).isOk());
    EXPECT_EQ(switchTo(2), "File Not Found: " + kPoolTwo);
    ASSERT_EQ(windows_.unloaded.size(), 1u);
    const FakeWindows::Window& shown = windows_.unloaded[0];
    EXPECT_EQ(shown.caption, kPoolTwo + " Database Not Found");
    EXPECT_TRUE(shown.shown);
    EXPECT_FALSE(shown.visible.value(ui::Control::CommandClose));
    EXPECT_TRUE(shown.texts.value(ui::Control::MsgText).startsWith("Please wait while I delete the Database"));
    EXPECT_FALSE(windows_.isLoaded(ui::Form::Message));
    EXPECT_TRUE(host::FileExists(*host_, kPoolOne));
    EXPECT_TRUE(host::FileExists(*host_, kRegistry));

    // A message window already showing its Close button keeps its text; it goes all the same.
    windows_.live.setCaption(ui::Form::Message, "Status Message");
    windows_.live.setVisible(ui::Form::Message, ui::Control::CommandClose, true);
    (void)switchTo(2);
    ASSERT_EQ(windows_.unloaded.size(), 2u);
    EXPECT_EQ(windows_.unloaded[1].caption, "Status Message");
    EXPECT_FALSE(windows_.isLoaded(ui::Form::Message));
}

TEST_P(DBSwitchTest, FirstSwitchEnablesThePoolForTheApplicationAndStoresItOnce) {
    ASSERT_TRUE(open(1).Name.isEmpty());  // opening makes the pool current without a switch
    ASSERT_EQ(tables_.AppDBGadgetsCNTR(), 0);

    for (int target : {0, 1, 0, 1}) ASSERT_EQ(switchTo(target), "OK");

    ASSERT_EQ(tables_.AppDBGadgetsCNTR(), 1);  // none for the registry itself
    const store::Gadget& record = *tables_.AppDBGadgets.at(1);
    EXPECT_EQ(record.Name, "MNEMORAGADGET-ONE.MEM-1");
    EXPECT_EQ(record.Type, "AppDBGadget");
    EXPECT_EQ(record.Container, "MNEMORAGADGET");
    EXPECT_TRUE(record.Tag.startsWith("MNEMORAGADGET"));
    EXPECT_EQ(get(record, "DB Name"), "ONE.MEM");
    EXPECT_EQ(get(record, "DBGadgets ID"), "11");
    EXPECT_EQ(get(record, "Enabled"), "True");

    ASSERT_EQ(memorizer_.calls.size(), 1u);
    EXPECT_EQ(memorizer_.calls[0].target, "IN C:\\WINDOWS\\KDSREG.KDS");
    EXPECT_EQ(memorizer_.calls[0].gadget.Name, record.Name);
    EXPECT_EQ(record.ObjectID, 900);  // the stored object's identifier is kept
}

TEST_P(DBSwitchTest, RecordWithoutEnabledIsEnabledAndStoredAgain) {
    ASSERT_TRUE(open(1).Name.isEmpty());
    const int position = addAppRecord(2, {});
    ASSERT_TRUE(open(2).Name.isEmpty());
    ASSERT_EQ(switchTo(0), "OK");
    memorizer_.calls.clear();

    EXPECT_EQ(switchTo(2), "OK");
    const store::Gadget& record = *tables_.AppDBGadgets.at(position);
    EXPECT_EQ(get(record, "Enabled"), "True");
    EXPECT_EQ(get(record, "Open in this App?"), "True");
    ASSERT_EQ(memorizer_.calls.size(), 1u);
    EXPECT_EQ(get(memorizer_.calls[0].gadget, "Enabled"), "True");
    EXPECT_EQ(tables_.AppDBGadgetsCNTR(), position);
}

TEST_P(DBSwitchTest, WithoutMemorizeTheRecordIsKeptInMemoryOnly) {
    ASSERT_TRUE(open(1).Name.isEmpty());
    ASSERT_EQ(switchTo(0), "OK");
    store::Session s = session();
    s.memorizer = nullptr;
    std::int16_t one = 1;
    EXPECT_EQ(pools::DBSwitch(s, one), "OK");
    EXPECT_EQ(tables_.AppDBGadgetsCNTR(), 1);
    EXPECT_TRUE(memorizer_.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(EachBackend, DBSwitchTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Database" : "Files"); });

}  // namespace
}  // namespace mnemora::testing
