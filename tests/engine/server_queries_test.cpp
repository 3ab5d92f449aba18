// The server's own queries, in the classic dialect, give the same rows through the engine
// on a pool file and on a pool schema.
#include "engine_fixture.h"

namespace mnemora::engine::testing {
namespace {

// Loads a fixed set of objects and properties into each engine, then checks the server's
// classic-dialect queries against known rows.
class ServerQueries : public EachEngine {
protected:
    void SetUp() override {
        EachEngine::SetUp();
        // Nothing is inserted when the base fixture skipped the engine or failed to set it up.
        if (IsSkipped() || HasFatalFailure()) return;
        // ObjectID 12 gives Twelve four properties, whose name variants differ in case and in '-'
        // against ' '.
        ASSERT_TRUE(db_->execute(
            "INSERT INTO Objects(ObjectID, Name) VALUES (1, 'Red Box'), (2, 'blue ball'), (3, 'Abc 50% off'), "
            "(4, 'Abc 500 off'), (5, 'xABCx'), (6, 'a_b'), (7, 'axb'), (12, 'Twelve')"));
        // There are 11 property rows, which the final count expects. Five of them are Colour, and
        // one of those holds the comma and '=' text "Red, Size=2".
        ASSERT_TRUE(db_->execute(
            "INSERT INTO Props(ObjectID, Property, ValueAlpha) VALUES (1, 'Colour', 'Red'), (1, 'Size', '2'), "
            "(2, 'Colour', 'Blue'), (2, 'Size', '2'), (5, 'Colour', 'Red'), (7, 'Colour', 'Red, Size=2'), "
            "(6, 'Quote', 'say \"hi\"'), (12, 'Colour', 'Green'), (12, 'Memo-Line #1', 'x'), "
            "(12, 'memo-line #2', 'y'), (12, 'Memo Line 3', 'z')"));
    }

    // The values of one column, in the order the query gives them.
    QStringList rows(const QString& jet, int column = 0, QString* firstColumnName = nullptr) {
        auto rs = db_->openRecordset(jet, RecordsetType::Dynaset);
        if (!rs) {
            ADD_FAILURE() << jet.toStdString() << ": " << rs.error().description.toStdString() << " "
                          << rs.error().detail.toStdString();
            return {};
        }
        // value(0) gives an empty name when the query has no fields.
        if (firstColumnName) *firstColumnName = (*rs)->fieldNames().value(0);
        // 1000 rows exceeds any case here, so one fetch reads everything.
        auto all = (*rs)->getRows(1000);
        EXPECT_TRUE(all);
        QStringList out;
        // valueOr gives an empty result after a failed fetch, which the EXPECT above has already
        // reported.
        for (const QVariantList& row : all.valueOr({})) out << row.value(column).toString();
        return out;
    }
};

TEST_P(ServerQueries, RunTheSameOnEachEngine) {
    // The left join repeats an object once per property, and DISTINCT folds those repeats back to
    // one name.
    const QString base = "SELECT DISTINCT Objects.Name FROM Objects LEFT JOIN Props ON Objects.ObjectID = "
                         "Props.ObjectID  WHERE ";
    const QString order = " ORDER BY Objects.Name;";
    struct Case {
        QString jet;
        QStringList expected;
        int column = 0;
    };
    // The column index defaults to 0, and the first case reads index 2, whose expected values are
    // property names. Double-quoted texts are string literals. Equality and LIKE ignore case, so
    // "colour"/"RED" match and '*ABC*' finds "Abc" and "xABCx". In LIKE, '*' is the wildcard while
    // '%' and '_' are literal, so '*50%*' skips "Abc 500 off" and '*A_B*' skips "axb". In the
    // AND/OR case, no single row is both Colour and Size, so only the OR branch matches object 7.
    const Case cases[] = {
        {"select * from props where props.objectid=12 order by props.propertyID;",
         {"Colour", "Memo-Line #1", "memo-line #2", "Memo Line 3"}, 2},
        {base + " (Props.Property=\"Colour\") AND (Props.ValueAlpha=\"Red\")" + order, {"Red Box", "xABCx"}},
        {base + " (Props.Property=\"colour\") AND (Props.ValueAlpha=\"RED\")" + order, {"Red Box", "xABCx"}},
        {base + " (Props.Property=\"Colour\") AND (Props.ValueAlpha like \"*\")" + order,
         {"axb", "blue ball", "Red Box", "Twelve", "xABCx"}},
        {base + " (Props.Property=\"Colour\") AND (Props.ValueAlpha=\"Red\") AND (Props.Property=\"Size\") AND "
                "(Props.ValueAlpha=\"2\") OR ((Props.Property=\"Colour\") AND (Props.ValueAlpha= \"Red, Size=2\"))" +
             order,
         {"axb"}},
        {base + " (Props.Property='Quote') AND (Props.ValueAlpha='say \"hi\"')" + order, {"a_b"}},
        {"SELECT DISTINCT Objects.Name FROM Objects order by objects.name;",
         {"a_b", "Abc 50% off", "Abc 500 off", "axb", "blue ball", "Red Box", "Twelve", "xABCx"}},
        {"SELECT distinct Props.Property From Props where instr(props.property,\"-Line #\")=0 ORDER BY "
         "Props.Property;",
         {"Colour", "Memo Line 3", "Quote", "Size"}},
        {"SELECT distinct Props.Property From Props ORDER BY Props.Property;",
         {"Colour", "Memo Line 3", "Memo-Line #1", "memo-line #2", "Quote", "Size"}},
        {"SELECT Objects.Name FROM Objects where Objects.name like '*ABC*';", {"Abc 50% off", "Abc 500 off", "xABCx"}},
        {"SELECT Objects.Name FROM Objects where Objects.name like '*50%*';", {"Abc 50% off"}},
        {"SELECT Objects.Name FROM Objects where Objects.name like '*A_B*';", {"a_b"}},
        {"SELECT distinct count (valuealpha) as [TotProps] From Props where props.property='Colour';", {"5"}},
        {"SELECT DISTINCT Props.valuealpha From Props where props.property='Colour' ORDER BY Props.valuealpha;",
         {"Blue", "Green", "Red", "Red, Size=2"}},
    };
    for (const auto& c : cases) {
        QStringList got = rows(c.jet, c.column);
        // Without ORDER BY the engines may give rows in any order, so those results are sorted
        // first. QStringList::sort is case-sensitive, which the expected lists follow.
        if (!c.jet.contains(QLatin1String("ORDER BY"), Qt::CaseInsensitive)) got.sort();
        // Joined strings make a mismatch print as one readable line.
        EXPECT_EQ(got.join(u'|').toStdString(), c.expected.join(u'|').toStdString()) << c.jet.toStdString();
    }

    QString name;
    // The bracketed alias must come back as the column's name.
    EXPECT_EQ(rows("SELECT distinct count (property) as [TotProps] From Props;", 0, &name), QStringList{"11"});
    EXPECT_EQ(name, "TotProps");

    // The classic "DELETE table.* FROM" form must empty the table on each engine.
    ASSERT_TRUE(db_->execute("DELETE Objects.* FROM Objects "));
    EXPECT_EQ(rows("SELECT count(*) AS N FROM Objects"), QStringList{"0"});
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerQueries, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

}  // namespace
}  // namespace mnemora::engine::testing
