// RECALL forms answered by SQL text or a table count, over the registry and two pools.
#include "tests/commands/recall_fixture.h"

namespace mnemora::testing {
namespace {

// Each test here runs twice: the bool parameter is what onDatabase hands to RecallFixture, and the
// instantiation at the end names false "Files" and true "Database".
class RecallTableForms : public RecallFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool onDatabase() const override { return GetParam(); }

protected:
    // pool 0: Logged_User; pool 1: alpha, beta, O'Brien; pool 2: gamma, alpha.
    void seed() {
        storeObject(0, QStringLiteral("Logged_User"), {{"Colour", "Grey"}});
        storeObject(1, QStringLiteral("alpha"), {{"Colour", "Red"}, {"Size", "Big"}});
        storeObject(1, QStringLiteral("beta"), {{"Colour", "Blue"}});
        // lastInOne_ keeps the value storeObject returns for the last object put in pool 1, which
        // the LAST OBJECTID cases compare with; the apostrophe in the name and the double quotes
        // in the value put quote characters into stored text.
        lastInOne_ = storeObject(1, QStringLiteral("O'Brien"), {{"Colour", "Red"}, {"Quote", "say \"hi\""}});
        // gamma's three properties and the second alpha's two make the 5 that COUNT PROPERTIES
        // finds in TWO.MEM; with pool 1's five and the registry's one the total is 11. DU and DP
        // are the names PROPERTY NAMES leaves out.
        storeObject(2, QStringLiteral("gamma"), {{"Colour", "Red"}, {"DU", "x"}, {"DP", "y"}});
        lastInTwo_ = storeObject(2, QStringLiteral("alpha"), {{"Colour", "Green"}, {"Note-Line #1", "n"}});
    }
    // Both stay 0 until seed runs, so seed must come before any case list that reads them, as it
    // does in the first test.
    std::int32_t lastInOne_ = 0;
    std::int32_t lastInTwo_ = 0;
};

// Each keyword form is judged by the Name of the Gadget it returns, by the entries in expected,
// looked up by name and not by position, and by TotalProperties where total is set.
TEST_P(RecallTableForms, KeywordFormsAnswerWithTheirStatusLines) {
    seed();
    struct Case {
        QString mnp1;
        QString mnp2;
        QString name;
        Rows expected;   // entries that must be present, by name
        int total = -1;  // TotalProperties, when it matters
    } cases[] = {
        {"ALL MEMORIES POOLS", "", "2 Memories Pools found",
         {{"Name 1", "C:\\DATA\\ONE.MEM"}, {"RecordCount 1", "3"}, {"Name 2", "C:\\DATA\\TWO.MEM"}, {"RecordCount 2", "2"}},
         5},
        {"LAST OBJECTID", "", "Last Object IDs",
         {{"KDSREG.KDS", "1"}, {"ONE.MEM", QString::number(lastInOne_)}, {"TWO.MEM", QString::number(lastInTwo_)}}, 3},
        // A named pool that is not the last: the rows stay and the result building finds no hits.
        {"last objectid", "from ONE.MEM", "NOT FOUND", {{"ONE.MEM", QString::number(lastInOne_)}}, 1},
        {" Count Objects ", "", "6 Count Objects found", {{"Read Total Checked", "6"}}},
        {"COUNT OBJECTS", "TWO.MEM", "2 COUNT OBJECTS found", {{"Read Total Checked", "2"}}},
        {"names", "", "6 names found",
         {{"Name 1", "Logged_User"}, {"Name 2", "alpha"}, {"Name 3", "beta"}, {"Name 4", "O'Brien"},
          {"Name 5", "alpha"}, {"Name 6", "gamma"}}},
        {"COUNT PROPERTIES", "", "11 Properties  found", {}, 0},
        {"COUNT PROPERTIES", "from TWO.MEM", "5 Properties  found", {}, 0},
        {"COUNT OF Colour", "", "6 Values of Colour found", {}, 0},
        {"COUNT OF Quote", "ONE.MEM", "1 Values of Quote found", {}, 0},
        // Registry (1), ONE (2) and TWO (2) rows are all kept; the summary follows them.
        {"VALUES OF Colour", "", "5 Values of Colour found",
         {{"Colour 1", "Grey"}, {"Colour 2", "Blue"}, {"Colour 3", "Red"}, {"Colour 4", "Green"}, {"Colour 5", "Red"},
          {"Total Checked", "5"}},
         8},
        {"VALUES OF Nothing", "", "0 Values of Nothing found", {{"Total Checked", "0"}}, 2},
    };
    // COUNT OF Colour counts all six stored values (Grey; Red, Blue, Red; Red, Green), while
    // VALUES OF Colour lists each pool's distinct values in order (Grey, then Blue and Red, then
    // Green and Red), so it finds 5; both status lines repeat the property name as written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mnp1.toStdString() + " / " + c.mnp2.toStdString());
        const store::Gadget result = recall(c.mnp1, c.mnp2);
        EXPECT_EQ(result.Name, c.name);
        for (const auto& [name, value] : c.expected) {
            // The C:\DATA prefix in expected values is replaced with dataFolder_ before comparing,
            // so pool paths match whatever folder the fixture's pools are in; QString(value) makes
            // a copy because replace changes the string in place.
            EXPECT_EQ(get(result, name), QString(value).replace(QStringLiteral("C:\\DATA"), dataFolder_)) << name.toStdString();
        }
        // A total of -1 leaves TotalProperties unchecked; the COUNT PROPERTIES and COUNT OF cases
        // set it to 0, so their count is carried only by the Name.
        if (c.total >= 0) {
            EXPECT_EQ(result.TotalProperties, c.total);
        }
        // Every form, including the ones that read other pools, must leave DBGadgetsPTR at 1 once
        // recall returns.
        EXPECT_EQ(tables_.DBGadgetsPTR, 1) << "the pool current on entry is current again";
    }
    // None of the twelve cases may have recorded an error labelled Recall Trapped Error.
    EXPECT_EQ(errorsLabelled(QStringLiteral("Recall Trapped Error")), 0);
}

// VALUES OF numbers its rows Colour 1 to Colour 5 straight through the registry and both pools,
// with no number skipped where one pool ends and the next begins.
TEST_P(RecallTableForms, ValuesOfRowsFollowEachOtherWithoutGapsOverThePools) {
    seed();
    const store::Gadget result = recall(QStringLiteral("VALUES OF Colour"));
    const Rows expected = {{"Colour 1", "Grey"}, {"Colour 2", "Blue"}, {"Colour 3", "Red"}, {"Colour 4", "Green"},
                           {"Colour 5", "Red"},  {"Total Checked", "5"}};
    Rows rows = rowsOf(result);
    // The eight rows are the five values, Total Checked and two more after them; resize keeps the
    // first six, so the last two are not compared.
    ASSERT_EQ(rows.size(), 8u);
    rows.resize(6);
    EXPECT_EQ(rows, expected);
}

TEST_P(RecallTableForms, PropertyNamesSkipDuAndDpAndSpareTheRegistryOutsideDevelopment) {
    seed();
    store::Gadget result = recall(QStringLiteral("PROPERTY NAMES"));
    // Pool 0 is searched by name instead; ONE and TWO list their names, DU and DP leave room
    // at the end.
    const Rows expected = {{"Property 1", "Colour"}, {"Property 2", "Quote"}, {"Property 3", "Size"},
                           {"Property 4", "Colour"}, {"Property 5", "Note-Line #1"}, {"", ""}, {"", ""}};
    // Pool 1 gives its distinct names in order (Colour, Quote, Size). Pool 2 gives Colour and
    // Note-Line #1, and DU and DP become the two empty rows at the end, so there are seven rows in
    // all.
    EXPECT_EQ(rowsOf(result), expected);

    // With developmentMode_ on, pool 0's Colour heads the list. In this WITHOUT LINES form pool
    // 1's names follow as Colour, Quote and Size, pool 2 shows only Colour, and the two empty rows
    // remain.
    developmentMode_ = true;
    result = recall(QStringLiteral("PROPERTY NAMES WITHOUT LINES"));
    const Rows withoutLines = {{"Property 1", "Colour"}, {"Property 2", "Colour"}, {"Property 3", "Quote"},
                               {"Property 4", "Size"},   {"Property 5", "Colour"}, {"", ""}, {"", ""}};
    EXPECT_EQ(rowsOf(result), withoutLines);
}

TEST_P(RecallTableForms, CountObjectsCountsThePoolsAfterAnEmptyOne) {
    // Without seed, pool 1 holds nothing and pool 2 holds only the two objects stored here.
    storeObject(2, QStringLiteral("gamma"));
    storeObject(2, QStringLiteral("delta"));
    recallScope_ = 99;  // pools 1 (empty) and 2 only
    const store::Gadget result = recall(QStringLiteral("COUNT OBJECTS"));
    // A count of 2 shows the empty first pool does not end the count before pool 2 is read.
    EXPECT_EQ(result.Name, QStringLiteral("2 COUNT OBJECTS found"));
    EXPECT_EQ(get(result, QStringLiteral("Read Total Checked")), QStringLiteral("2"));
}

// With recallScope_ at 99 the first pool in scope is pool 1, so only alpha, beta and O'Brien are
// searched: "a" finds alpha and beta, "'B" finds O'Brien with the apostrophe matched as a plain
// character, and empty quotes match all three.
TEST_P(RecallTableForms, NamesContainingSearchesTheFirstPoolInScope) {
    seed();
    recallScope_ = 99;
    struct Case {
        QString mnp1;
        QString name;
        Rows rows;
    } cases[] = {
        {"NAMES CONTAINING \"a\"", "2 Names Found", {{"Name 1", "alpha"}, {"Name 2", "beta"}}},
        {"names containing \"'B\"", "1 Names Found", {{"Name 1", "O'Brien"}}},
        {"NAMES CONTAINING \"\"", "3 Names Found", {{"Name 1", "alpha"}, {"Name 2", "beta"}, {"Name 3", "O'Brien"}}},
        // Text that tries to leave its literal is looked for as it stands.
        {"NAMES CONTAINING \"x' OR Objects.Name like '\"", "0 Names Found", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mnp1.toStdString());
        const store::Gadget result = recall(c.mnp1);
        EXPECT_EQ(result.Name, c.name);
        EXPECT_EQ(rowsOf(result), c.rows);
    }
    // Quote characters inside the search text must not make recall trap an error.
    EXPECT_EQ(errorsLabelled(QStringLiteral("Recall Trapped Error")), 0);
}

// None of these requests has its search text inside a pair of double quotes. Each gives 0 Names
// Found, an Error entry that mentions double quotes, and no "Name " rows.
TEST_P(RecallTableForms, NamesContainingWithoutQuotesSaysWhy) {
    seed();
    for (const char* request : {"NAMES CONTAINING alpha", "NAMES CONTAINING \"alpha", "NAMES CONTAINING alpha WITH: a=1"}) {
        SCOPED_TRACE(request);
        const store::Gadget result = recall(QString::fromUtf8(request));
        EXPECT_EQ(result.Name, QStringLiteral("0 Names Found"));
        EXPECT_TRUE(get(result, QStringLiteral("Error")).contains(QStringLiteral("double quotes")));
        EXPECT_EQ(rowsNamed(result, QStringLiteral("Name ")).size(), 0u);
    }
}

// The whole text after COUNT OF or VALUES OF, apostrophes included, is taken as the property name:
// it is repeated in the status line and matches nothing in ONE.MEM, while the plain COUNT OF Quote
// still finds O'Brien's one value.
TEST_P(RecallTableForms, PropertyTextNeverChangesTheQuery) {
    seed();
    struct Case {
        QString mnp1;
        QString name;
    } cases[] = {
        {"COUNT OF Colour' OR 'a'='a", "0 Values of Colour' OR 'a'='a found"},
        {"VALUES OF Colour' OR 'a'='a", "0 Values of Colour' OR 'a'='a found"},
        {"COUNT OF Quote", "1 Values of Quote found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mnp1.toStdString());
        EXPECT_EQ(recall(c.mnp1, QStringLiteral("ONE.MEM")).Name, c.name);
    }
    EXPECT_EQ(errorsLabelled(QStringLiteral("Recall Trapped Error")), 0);
}

// Nothing is seeded, so ONE.MEM is empty and the count is 0; the status line has the same two
// spaces before "found" as the seeded cases.
TEST_P(RecallTableForms, CountPropertiesOfAnEmptyPool) {
    EXPECT_EQ(recall(QStringLiteral("COUNT PROPERTIES"), QStringLiteral("ONE.MEM")).Name,
              QStringLiteral("0 Properties  found"));
}

// SELECT text runs against the named pool and comes back as a recordset in RS, with a Total Time
// entry beside it.
TEST_P(RecallTableForms, SelectReturnsTheRecordsetOrAClearError) {
    seed();
    store::Gadget result = recall(QStringLiteral("  SELECT Name FROM Objects ORDER BY Name"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(mnp1_, QStringLiteral("SELECT Name FROM Objects ORDER BY Name")) << "MNP1 comes back trimmed";
    EXPECT_EQ(result.Name, QStringLiteral("Select Results"));
    ASSERT_TRUE(result.RS);
    // moveLast comes first because a dynaset's recordCount counts only the rows visited so far, as
    // the engine tests show; after it the count is pool 1's three objects.
    ASSERT_TRUE(result.RS->moveLast());
    EXPECT_EQ(result.RS->recordCount(), 3);
    EXPECT_NE(get(result, QStringLiteral("Total Time")), QStringLiteral("NOT FOUND"));

    // An unknown table, a second statement after a semicolon and an unclosed parenthesis each end
    // as Select Failed, with no RS and a real Error entry.
    for (const char* sql : {"SELECT * FROM Nowhere", "SELECT 1; DELETE FROM Objects", "SELECT Name FROM Objects WHERE ("}) {
        SCOPED_TRACE(sql);
        result = recall(QString::fromUtf8(sql), QStringLiteral("ONE.MEM"));
        EXPECT_EQ(result.Name, QStringLiteral("Select Failed"));
        EXPECT_FALSE(result.RS);
        const QString error = get(result, QStringLiteral("Error"));
        EXPECT_FALSE(error.isEmpty() || error == QLatin1String("NOT FOUND"));
        ASSERT_FALSE(context_.errors.isEmpty());
        // The last error recorded is labelled Recall Trapped Error and holds the SQL, " / " and
        // the same error text the Gadget reports.
        EXPECT_EQ(context_.errors.last(),
                  (Entry{QStringLiteral("Recall Trapped Error"), QString::fromUtf8(sql) + QStringLiteral(" / ") + error}));
    }
    // Pool 1 still holds three objects, so the DELETE after the semicolon never ran.
    EXPECT_EQ(objectsIn(kPoolOne), 3);
}

INSTANTIATE_TEST_SUITE_P(EachBackend, RecallTableForms, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Database" : "Files"); });

}  // namespace
}  // namespace mnemora::testing
