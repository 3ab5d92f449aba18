// RECALL object searches over the registry and two pools: by name, by name and criteria, by
// value, names by criteria (SQL pass and index walk), the pool scope, events and cancel.
#include "commands/recall_grammar.h"
#include "tests/commands/recall_fixture.h"

namespace mnemora::testing {
namespace {

// onDatabase returns the bool parameter, so every test below runs once for each backend, named by
// the instantiation at the end.
class RecallObjects : public RecallFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool onDatabase() const override { return GetParam(); }

protected:
    // pool 0: Logged_User; pool 1: Widget (Red, Big), Gadget (Red, Small), Quoted;
    // pool 2: Widget (Red, Big), Sprocket (Blue, Big).
    void seed() {
        // storeObject gives every object Type "Thing". The IDs kept here are compared with what
        // RECALL returns. Widget is stored in both pools 1 and 2 so that a search of all pools
        // finds it twice.
        registryUser_ = storeObject(0, QStringLiteral("Logged_User"), {{"Colour", "Grey"}});
        widgetOne_ = storeObject(1, QStringLiteral("Widget"), {{"Colour", "Red"}, {"Size", "Big"}});
        gadgetOne_ = storeObject(1, QStringLiteral("Gadget"), {{"Colour", "Red"}, {"Size", "Small"}});
        quoted_ = storeObject(1, QStringLiteral("Quoted"), {{"Say", "He said \"hi\""}, {"Name", "O'Brien"}});
        widgetTwo_ = storeObject(2, QStringLiteral("Widget"), {{"Colour", "Red"}, {"Size", "Big"}});
        sprocket_ = storeObject(2, QStringLiteral("Sprocket"), {{"Colour", "Blue"}, {"Size", "Big"}});
    }
    std::int32_t registryUser_ = 0, widgetOne_ = 0, gadgetOne_ = 0, quoted_ = 0, widgetTwo_ = 0, sprocket_ = 0;
};

// A single hit returns the object with its ID, and no hit returns "NOT FOUND". Several hits return
// "Found Multiple" with Name k, ID k and DB k rows, DB being the pool index. With pool 1 or 2
// current, objects in other pools are still found: Sprocket from pool 2, Logged_User from pool 0,
// Gadget from pool 1.
TEST_P(RecallObjects, ByNameReturnsTheObjectOrTheHitList) {
    seed();
    struct Case {
        QString mnp1;
        QString mnp2;
        int current;
        QString name;
        std::int32_t id;  // of a single hit; 0 otherwise
        Rows hits;        // "Name k", "ID k", "DB k" of a multiple result
    } cases[] = {
        {"Gadget", "", 2, "Gadget", gadgetOne_, {}},
        {"  Sprocket ", "", 1, "Sprocket", sprocket_, {}},
        {"sprocket", "", 1, "Sprocket", sprocket_, {}},  // the seek ignores letter case
        {"Widget", "from TWO.MEM", 1, "Widget", widgetTwo_, {}},
        {"Widget", "", 0, "Found Multiple", 0,
         {{"Name 1", "Widget"}, {"ID 1", QString::number(widgetOne_)}, {"DB 1", "1"},
          {"Name 2", "Widget"}, {"ID 2", QString::number(widgetTwo_)}, {"DB 2", "2"}}},
        {"Nothing", "", 1, "NOT FOUND", 0, {}},
        {"Logged_User", "", 1, "Logged_User", registryUser_, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mnp1.toStdString() + " / " + c.mnp2.toStdString());
        const store::Gadget result = recall(c.mnp1, c.mnp2, c.current);
        EXPECT_EQ(result.Name, c.name);
        EXPECT_EQ(result.ObjectID, c.id);
        // The property counts follow seed: Logged_User carries one property, every other seeded
        // object two.
        if (c.id != 0) {
            EXPECT_EQ(result.Type, QStringLiteral("Thing")) << "the whole object, read from its own pool";
            EXPECT_EQ(result.TotalProperties, c.name == QLatin1String("Logged_User") ? 1 : 2);
        }
        for (const auto& [name, value] : c.hits) EXPECT_EQ(get(result, name), value) << name.toStdString();
        // After each call the catalogue pointer and the current pool are back at the pool the call
        // started with, even when the hit came from another pool.
        EXPECT_EQ(tables_.DBGadgetsPTR, c.current);
        if (c.current > 0) expectCurrent(c.current);
    }
}

// The second "widget" equals the first exactly, yet a single hit is expected rather than "Found
// Multiple". Counting continues only while following names match exactly, and "WIDGET" ends the
// run before the later "widget" is reached.
TEST_P(RecallObjects, ByNameCountsFollowingRowsOnlyWhenTheNameIsExactlyTheSame) {
    const std::int32_t lower = storeObject(1, QStringLiteral("widget"));
    storeObject(1, QStringLiteral("WIDGET"));
    const std::int32_t again = storeObject(1, QStringLiteral("widget"));
    // The index holds all three under one key; the walk stops at the first differing row.
    store::Gadget result = recall(QStringLiteral("widget"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(result.ObjectID, lower);
    result = recall(QStringLiteral("Widget"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(result.ObjectID, lower) << "the seek's own row counts whatever its letter case";
    (void)again;
}

// Criteria match without regard to letter case ("red" meets "Red"), and a repeated criterion still
// meets. Quotes and apostrophes in values are matched as plain data. A miss names the request in
// "0 ... found", and the pointer stays at pool 1 even when TWO.MEM is searched.
TEST_P(RecallObjects, ByNameAndCriteriaReadsTheFirstObjectThatMeetsThem) {
    seed();
    struct Case {
        QString mnp1;
        QString mnp2;
        QString name;
        std::int32_t id;
    } cases[] = {
        {"Widget WITH: Colour=red, Size=BIG", "", "Widget", widgetOne_},
        {"Widget with: Size=Big", "TWO.MEM", "Widget", widgetTwo_},
        {"Widget WITH: Colour=Blue", "", "0 Widget WITH: Colour=Blue found", 0},
        {"Sprocket WITH: Colour=Blue, Colour=Blue", "", "Sprocket", sprocket_},
        {"Quoted WITH: Say=He said \"hi\", Name=O'Brien", "", "Quoted", quoted_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mnp1.toStdString());
        const store::Gadget result = recall(c.mnp1, c.mnp2);
        EXPECT_EQ(result.Name, c.name);
        EXPECT_EQ(result.ObjectID, c.id);
        EXPECT_EQ(tables_.DBGadgetsPTR, 1);
    }
}

TEST_P(RecallObjects, ValueSearchReportsEveryPool) {
    seed();
    // Rows come pool by pool in index order. Pool 0 has no Size row, so its entry reads NOT FOUND
    // with Value None, and the Result row follows it. Each matching pool then gives the property
    // and value as stored ("Size", "Big"), not as typed in the request.
    store::Gadget result = recall(QStringLiteral("ANY NAME WITH: size=BIG"));
    EXPECT_EQ(result.Name, QStringLiteral("Found"));
    const Rows expected = {{"ANY NAME WITH: size=BIG 0", "NOT FOUND"}, {"Value 0", "None"}, {"Result", "Found"},
                           {"ANY NAME WITH: size=BIG 1", "Size"},      {"Value 1", "Big"},
                           {"ANY NAME WITH: size=BIG 2", "Size"},      {"Value 2", "Big"}};
    EXPECT_EQ(rowsOf(result), expected);

    // Limited to ONE.MEM with no match, both the Name and the Result row read NOT FOUND.
    result = recall(QStringLiteral("ANY NAME WITH: Colour=Green"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(result.Name, QStringLiteral("NOT FOUND"));
    EXPECT_EQ(get(result, QStringLiteral("Result")), QStringLiteral("NOT FOUND"));
}

// The Name shows which pass answered: "N Names Found" for the SQL pass, "N <request> found" for
// the index walk. Names come in name order. A search of all pools adds a Pool row with each file
// name, while a named pool gives Name rows only.
TEST_P(RecallObjects, NamesByCriteriaListNamesAndPools) {
    seed();
    struct Case {
        QString mnp1;
        QString mnp2;
        QString name;
        Rows rows;  // the "Name " and "Pool " rows
    } cases[] = {
        // One criterion: the SQL pass answers pool by pool.
        {"NAMES WITH: Colour=Red", "", "3 Names Found",
         {{"Name 1", "Gadget"}, {"Pool 1", "ONE.MEM"}, {"Name 2", "Widget"}, {"Pool 2", "ONE.MEM"},
          {"Name 3", "Widget"}, {"Pool 3", "TWO.MEM"}}},
        {"NAMES WITH: Colour", "TWO.MEM", "2 Names Found", {{"Name 1", "Sprocket"}, {"Name 2", "Widget"}}},
        {"NAMES CONTAINING \"ROCK\" WITH: Size=Big", "TWO.MEM", "1 Names Found", {{"Name 1", "Sprocket"}}},
        // Two criteria: no row holds both, so the index walk finds the objects carrying both.
        {"NAMES WITH: Colour=Red, Size=Big", "", "2 NAMES WITH: Colour=Red, Size=Big found",
         {{"Name 1", "Widget"}, {"Pool 1", "ONE.MEM"}, {"Name 2", "Widget"}, {"Pool 2", "TWO.MEM"}}},
        {"NAMES WITH: Size=big, Colour=BLUE", "TWO.MEM", "1 NAMES WITH: Size=big, Colour=BLUE found",
         {{"Name 1", "Sprocket"}}},
        // Quotes, commas and "=" in the client's text are data, never SQL.
        {"NAMES WITH: Say=He said \"hi\"", "ONE.MEM", "1 Names Found", {{"Name 1", "Quoted"}}},
        {"NAMES WITH: Name=O'Brien, Say=He said \"hi\"", "ONE.MEM", "1 NAMES WITH: Name=O'Brien, Say=He said \"hi\" found",
         {{"Name 1", "Quoted"}}},
        {"NAMES WITH: Colour=x\") OR (1=1", "ONE.MEM", "0 Names Found", {}},
        {"NAMES WITH: Colour=Red,, Size=Big", "ONE.MEM", "0 NAMES WITH: Colour=Red,, Size=Big found", {}},
        {"NAMES WITH: Colour=Red=Blue", "ONE.MEM", "0 Names Found", {}},
    };
    // "Colour=Red=Blue" is one criterion with value "Red=Blue" and so matches nothing. The list
    // with ",," has an empty third criterion that no object meets, so the walk lists nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mnp1.toStdString() + " / " + c.mnp2.toStdString());
        const store::Gadget result = recall(c.mnp1, c.mnp2);
        EXPECT_EQ(result.Name, c.name);
        Rows rows;
        for (const auto& row : rowsOf(result)) {
            if (row.first.startsWith(QLatin1String("Name ")) || row.first.startsWith(QLatin1String("Pool "))) rows.push_back(row);
        }
        EXPECT_EQ(rows, c.rows);
    }
    // None of the cases, including the one whose value carries ") OR (1=1", may reach the error
    // trap.
    EXPECT_EQ(errorsLabelled(QStringLiteral("Recall Trapped Error")), 0);
}

// Odd's single Colour row holds exactly the text after the list's first "=", so the whole-list OR
// clause lets the SQL pass answer with Odd alone. Widget, which meets both criteria only on
// separate rows, is not listed. In the second case each criterion is met by one row, so the SQL
// pass lists Gadget and Widget.
TEST_P(RecallObjects, TheSqlPassAnswersWhatOneRowMeets) {
    seed();
    // A row whose value is the rest of the list meets the whole-list clause.
    storeObject(1, QStringLiteral("Odd"), {{"Colour", "Red, Size=Big"}});
    struct Case {
        QString mnp1;
        QString name;
        Rows rows;
    } cases[] = {
        {"NAMES WITH: Colour=Red, Size=Big", "1 Names Found", {{"Name 1", "Odd"}}},
        {"NAMES WITH: Colour=Red, colour=RED", "2 Names Found", {{"Name 1", "Gadget"}, {"Name 2", "Widget"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mnp1.toStdString());
        const store::Gadget result = recall(c.mnp1, QStringLiteral("ONE.MEM"));
        EXPECT_EQ(result.Name, c.name);
        EXPECT_EQ(rowsNamed(result, QStringLiteral("Name ")), c.rows);
    }
}

TEST_P(RecallObjects, TheIndexWalkReportsItsSeeksAndWhatItChecked) {
    seed();
    // The fillers make 22 Red rows in pool 1 against a single Big row. The result reports which
    // property and value were sought and how many rows were read.
    for (int i = 0; i < 20; ++i) storeObject(1, QStringLiteral("Filler"), {{"Colour", "Red"}, {"Size", "Small"}});
    const store::Gadget result = recall(QStringLiteral("NAMES WITH: Colour=Red, Size=Big"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(result.Name, QStringLiteral("1 NAMES WITH: Colour=Red, Size=Big found"));
    EXPECT_EQ(get(result, QStringLiteral("Property Seek OK")), QStringLiteral("Size"));
    EXPECT_EQ(get(result, QStringLiteral("Property Value Seek OK")), QStringLiteral("Big"));
    // Walking "Big" (one row) finds every object that also is Red; the 22 Red rows are not read.
    EXPECT_EQ(get(result, QStringLiteral("Read Total Checked")), QStringLiteral("1"));

    // Neither Purple nor Round exists. The failure rows name the Shape criterion, and the count is
    // 0.
    const store::Gadget missing = recall(QStringLiteral("NAMES WITH: Colour=Purple, Shape=Round"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(get(missing, QStringLiteral("Property Value Seek Failed")), QStringLiteral("Round"));
    EXPECT_EQ(get(missing, QStringLiteral("Property Seek Failed")), QStringLiteral("Shape"));
    EXPECT_EQ(missing.Name, QStringLiteral("0 NAMES WITH: Colour=Purple, Shape=Round found"));
}

TEST_P(RecallObjects, ObjectsWithRepeatedRowsCountByCriterion) {
    // Two "Colour=Red" rows must not stand in for the missing "Size=Big", nor keep an object
    // that has both from counting.
    storeObject(1, QStringLiteral("Twice Red"), {{"Colour", "Red"}, {"Colour", "Red"}});
    storeObject(1, QStringLiteral("Red Twice And Big"), {{"Colour", "Red"}, {"Colour", "Red"}, {"Size", "Big"}});
    // A criterion counts once per object however many of its rows meet it, so only the object with
    // a Size=Big row is listed.
    const store::Gadget result = recall(QStringLiteral("NAMES WITH: Colour=Red, Size=Big"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(rowsNamed(result, QStringLiteral("Name ")), (Rows{{"Name 1", "Red Twice And Big"}}));
    // Walking the repeated rows themselves meets each object twice; each is listed once.
    const store::Gadget walked = recall(QStringLiteral("NAMES WITH: Colour=Red"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(rowsNamed(walked, QStringLiteral("Name ")),
              (Rows{{"Name 1", "Red Twice And Big"}, {"Name 2", "Twice Red"}}));
}

// The sink sets Cancel on its second event. The call then reports "<request> Cancelled", raises no
// further event, and still restores pool 1.
TEST_P(RecallObjects, RecallStatusLetsTheClientCancel) {
    seed();
    listening_ = true;
    cancelAtEvent_ = 2;
    store::Gadget result = recall(QStringLiteral("NAMES WITH: Colour=Red"));
    EXPECT_EQ(result.Name, QStringLiteral("NAMES WITH: Colour=Red Cancelled"));
    ASSERT_EQ(statusEvents_.size(), 2u);
    EXPECT_EQ(statusEvents_[0], (std::pair<std::int32_t, std::int32_t>{2, 0})) << "Done is TotalProperties, ToDo 0";
    EXPECT_EQ(tables_.DBGadgetsPTR, 1);

    // The index walk raises the event on every hit of a value walk.
    statusEvents_.clear();
    cancelAtEvent_ = 0;
    // Without a cancel, the Widget in pool 1 and the Widget in pool 2 meet both criteria, and each
    // hit raises one event: two in all.
    result = recall(QStringLiteral("NAMES WITH: Colour=Red, Size=Big"));
    EXPECT_EQ(statusEvents_.size(), 2u);
    EXPECT_EQ(result.Name, QStringLiteral("2 NAMES WITH: Colour=Red, Size=Big found"));
}

// Each yield sets the cancel flag, as if the Cancel button were pressed during the walk. The walk
// stops and reports "User Cancel" True, and the flag is cleared before the call returns.
TEST_P(RecallObjects, TheCancelButtonStopsAPropertyWalk) {
    for (int i = 0; i < 5; ++i) storeObject(1, QStringLiteral("Filler"), {{"Colour", "Red"}});
    // No "Purple" row: the walk goes through the "Colour" rows, where the button is heard.
    onYield_ = [this] { userCancelFlag_ = true; };
    const store::Gadget result = recall(QStringLiteral("NAMES WITH: Colour=Purple, Size"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(get(result, QStringLiteral("User Cancel")), QStringLiteral("True"));
    EXPECT_EQ(result.Name, QStringLiteral("0 NAMES WITH: Colour=Purple, Size found"));
    EXPECT_FALSE(userCancelFlag_) << "cleared when the call ends";
    EXPECT_GE(yields_, 1);
}

TEST_P(RecallObjects, RecordLoopsYieldNowAndThenNotOnEveryRow) {
    // Storing the 300 objects in one transaction keeps the setup fast. The bounds of 2 to 30
    // yields show the row loop yields periodically: neither once per row (300) nor never.
    ASSERT_TRUE(pools_.Workspace->beginTrans());
    for (int i = 0; i < 300; ++i) storeObject(1, QStringLiteral("N") + QString::number(i), {{"Colour", "Red"}});
    ASSERT_TRUE(pools_.Workspace->commitTrans());
    const store::Gadget result = recall(QStringLiteral("NAMES WITH: Colour=Red"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(result.Name, QStringLiteral("300 Names Found"));
    EXPECT_GE(yields_, 2);
    EXPECT_LE(yields_, 30);
}

// The criteria lambda builds text of exactly `length` characters, replacing a trailing comma with
// 'x' so that the list never ends in an empty item. For 20000 characters: 12 prefix characters,
// then P0–P9 take 50, P10–P99 take 540 and P100–P999 take 6300, leaving room for about 1637 items
// of 8 characters, so about 2600 criteria.
TEST_P(RecallObjects, ARequestPastTheLengthBoundIsRefusedUnrunAndLongCriteriaListsYield) {
    seed();
    // "NAMES WITH: " and items "Pnnnn=v," up to exactly `length` characters.
    auto criteria = [](qsizetype length) {
        QString text = QStringLiteral("NAMES WITH: ");
        for (int i = 0; text.size() < length; ++i) text += QStringLiteral("P%1=v,").arg(i);
        text.truncate(length);
        if (text.endsWith(u',')) text.back() = u'x';
        return text;
    };
    // One character past kMostRequestCharacters is refused before any work: no seek, no yield, and
    // the pointer stays at pool 1.
    const store::Gadget refused = recall(criteria(::mnemora::commands::recall::kMostRequestCharacters + 1), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(refused.Name, QStringLiteral("ERROR: The RECALL request is longer than 65536 characters"));
    EXPECT_EQ(get(refused, QStringLiteral("Error")), QStringLiteral("The RECALL request is longer than 65536 characters"));
    EXPECT_EQ(get(refused, QStringLiteral("Property Seek Failed")), QStringLiteral("NOT FOUND")) << "nothing was sought";
    EXPECT_EQ(yields_, 0);
    EXPECT_EQ(tables_.DBGadgetsPTR, 1);

    // A list within the bound runs, letting other work in now and then while it seeks its
    // thousands of criteria.
    const store::Gadget within = recall(criteria(20000), QStringLiteral("ONE.MEM"));
    EXPECT_TRUE(within.Name.endsWith(QLatin1String(" found"))) << within.Name.toStdString();
    // At least 31 yields (2000 / 64) are expected while the thousands of criteria are sought.
    EXPECT_GE(yields_, 2000 / 64);
}

// A nonzero scope keeps pool 0 out, so Logged_User is not found from pool 1. Naming the registry
// by its file reaches it and leaves the scope as it was. "MNG Memories" instead rewrites MNP2 to
// the registry's file name and clears the scope.
TEST_P(RecallObjects, ScopeKeepsTheRegistryOutUnlessItIsAskedFor) {
    seed();
    recallScope_ = 99;
    EXPECT_EQ(recall(QStringLiteral("Logged_User")).Name, QStringLiteral("NOT FOUND"));
    EXPECT_EQ(recallScope_, 99);

    // Named by its file name, the registry is searched and the scope stays.
    EXPECT_EQ(recall(QStringLiteral("Logged_User"), QStringLiteral("from kdsreg.kds")).ObjectID, registryUser_);
    EXPECT_EQ(recallScope_, 99);

    const store::Gadget result = recall(QStringLiteral("Logged_User"), QStringLiteral("From MNG Memories"));
    EXPECT_EQ(result.ObjectID, registryUser_);
    EXPECT_EQ(mnp2_, QStringLiteral("KDSREG.KDS")) << "MNP2 is replaced in place";
    EXPECT_EQ(recallScope_, 0) << "cleared for the rest of the instance's life";
    EXPECT_EQ(recall(QStringLiteral("Logged_User")).ObjectID, registryUser_);
}

// The catalogue is reset to the registry's row alone, with pool 0 current and a scope set. The MNG
// Memories phrase must still resolve to the registry.
TEST_P(RecallObjects, FromMngMemoriesFindsTheRegistryWhenItIsTheOnlyPool) {
    registryUser_ = storeObject(0, QStringLiteral("Logged_User"));
    tables_.DBGadgets.reset(*tables_.DBGadgets.at(0));
    recallScope_ = 99;
    EXPECT_EQ(recall(QStringLiteral("Logged_User"), QStringLiteral("FROM MNG MEMORIES"), 0).ObjectID, registryUser_);
}

// A named pool that cannot be searched ends the call; a search of all pools goes on
// without it and names it in the result.
TEST_P(RecallObjects, PoolsThatCannotBeSearchedEndANamedCallAndAreSkippedByASearchOfAll) {
    // NOWHERE.MEM is not catalogued: the Error row repeats the Name, and the last trace is the end
    // marker even on this early exit.
    seed();
    store::Gadget result = recall(QStringLiteral("Widget"), QStringLiteral("from NOWHERE.MEM"));
    EXPECT_EQ(result.Name, QStringLiteral("from NOWHERE.MEM NOT FOUND"));
    EXPECT_EQ(get(result, QStringLiteral("Error")), result.Name);
    EXPECT_EQ(context_.traces.last().label, QStringLiteral("Recall End *********************************"));

    // A catalogued pool whose file has gone.
    const store::Gadget before = recall(QStringLiteral("Widget"));
    // GONE.MEM is catalogued, but its file is missing. A search of all pools gives the same Name
    // as before and lists the pool under Skipped 1, with Skipped 2 reading NOT FOUND. Naming the
    // pool fails the switch, and the pointer still returns to pool 1.
    addPool(QStringLiteral("GONE.MEM-3"), QStringLiteral("C:\\DATA\\"), QStringLiteral("GONE.MEM"), 13);
    result = recall(QStringLiteral("Widget"));
    EXPECT_EQ(result.Name, before.Name);
    EXPECT_EQ(get(result, QStringLiteral("Skipped 1")), QStringLiteral("GONE.MEM-3: File Not Found: C:\\DATA\\GONE.MEM"));
    EXPECT_EQ(get(result, QStringLiteral("Skipped 2")), QStringLiteral("NOT FOUND"));
    result = recall(QStringLiteral("Widget"), QStringLiteral("GONE.MEM"));
    EXPECT_EQ(result.Name, QStringLiteral("Recall From Failed DBSwitch"));
    EXPECT_EQ(tables_.DBGadgetsPTR, 1);
}

// Even with the cancel flag set on entry, the call hides the progress window, clears the flag,
// traces "Recall Time" and then the end marker, and leaves pool 2 current.
TEST_P(RecallObjects, EveryCallEndsTheSameWay) {
    seed();
    windows_.live.show(ui::Form::Progress);
    userCancelFlag_ = true;
    (void)recall(QStringLiteral("Widget"), {}, 2);
    EXPECT_FALSE(windows_.live.isShown(ui::Form::Progress));
    EXPECT_FALSE(userCancelFlag_);
    ASSERT_GE(context_.traces.size(), 3);
    EXPECT_EQ(context_.traces[context_.traces.size() - 1].label, QStringLiteral("Recall End *********************************"));
    EXPECT_EQ(context_.traces[context_.traces.size() - 2].label, QStringLiteral("Recall Time"));
    expectCurrent(2);

    // Not loaded, the progress window is not loaded by asking.
    windows_.live.unload(ui::Form::Progress);
    (void)recall(QStringLiteral("Widget"));
    EXPECT_FALSE(windows_.live.isLoaded(ui::Form::Progress));
}

// ::testing::Bool runs each test with false and true, and the name generator labels the runs Files
// and Database.
INSTANTIATE_TEST_SUITE_P(EachBackend, RecallObjects, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Database" : "Files"); });

}  // namespace
}  // namespace mnemora::testing
