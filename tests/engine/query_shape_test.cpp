// Queries that differ only in the numbers they compare share one translation and one
// prepared statement; each must still get its own rows, and text whose numbers mean
// something else (result columns, positions, other kinds of literal) must stay as written.
#include "engine_fixture.h"

#include "engine/sqlite/query_shape.h"

namespace mnemora::engine::testing {
namespace {

using sqlite::shapeOf;

// Each case gives a query, the text it must shape to and the integers taken out, in the order of
// their ?1, ?2 placeholders. Only integers compared in a WHERE clause, including one inside a
// subquery, are taken. Select-list numbers, ORDER BY and LIMIT positions, quoted text, bracketed
// names, decimals, hex, exponents, signed or suffixed numbers and the 19-digit value all stay as
// written. A comment between operator and number, or a literal ? anywhere in the text, leaves the
// whole query unchanged.
TEST(QueryShape, TakesOnlyTheIntegersAWhereClauseComparesWith) {
    struct Case {
        const char* sql;
        const char* shape;
        // The integers in placeholder order, so {3, 4, 5} means ?1 is 3, ?2 is 4 and ?3 is 5.
        std::vector<qint64> values;
    };
    const Case cases[] = {
        {"SELECT * FROM Props WHERE ObjectID=17 ORDER BY PropertyID", "SELECT * FROM Props WHERE ObjectID=?1 ORDER BY PropertyID", {17}},
        {"SELECT 1, a = 2 FROM t WHERE b >= 3 AND c<>4 AND d != 5 ORDER BY 1",
         "SELECT 1, a = 2 FROM t WHERE b >= ?1 AND c<>?2 AND d != ?3 ORDER BY 1", {3, 4, 5}},
        {"SELECT a FROM t WHERE a = '7' AND b = \"8\" AND [c=9] = 1", "SELECT a FROM t WHERE a = '7' AND b = \"8\" AND [c=9] = ?1", {1}},
        {"SELECT a FROM t WHERE a = 1.5 OR a = 0x10 OR a = 1e3 OR a = -4 OR a = 12abc",
         "SELECT a FROM t WHERE a = 1.5 OR a = 0x10 OR a = 1e3 OR a = -4 OR a = 12abc", {}},
        {"SELECT a FROM t WHERE a = 1234567890123456789", "SELECT a FROM t WHERE a = 1234567890123456789", {}},
        {"SELECT a FROM t WHERE a = /* = 6 */ 6 -- = 7", "SELECT a FROM t WHERE a = /* = 6 */ 6 -- = 7", {}},
        {"SELECT a FROM t WHERE a = 6 AND b LIKE 'x?'", "SELECT a FROM t WHERE a = 6 AND b LIKE 'x?'", {}},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE u.c = 2) LIMIT 3",
         "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE u.c = ?1) LIMIT 3", {2}},
    };
    for (const Case& c : cases) {
        // fromUtf8 lets the cases be plain C strings.
        const sqlite::QueryShape shape = shapeOf(QString::fromUtf8(c.sql));
        // Streaming the source query into each expectation names the failing case, since several
        // cases look alike.
        EXPECT_EQ(shape.sql.toStdString(), c.shape) << c.sql;
        EXPECT_EQ(shape.values, c.values) << c.sql;
    }
    // A query that already has a numbered placeholder is reported as not shaped, so its own ?1 is
    // never renumbered or mixed with taken values.
    EXPECT_FALSE(shapeOf(QStringLiteral("SELECT a FROM t WHERE a = ?1")).shaped);
}

// Runs Jet SQL through dynasets on the fixture's database, so each query takes the engine's
// shaping and prepared-statement path.
class DynasetShapes : public EngineFixture {
protected:
    // The Name column of a dynaset, in order, with the query's field names in front.
    QStringList names(const QString& jet) {
        // A failed open records a gtest failure and returns an empty list, so the test goes on to
        // its next case.
        auto rs = db_->openRecordset(jet, RecordsetType::Dynaset);
        if (!rs) {
            ADD_FAILURE() << jet.toStdString() << ": " << rs.error().description.toStdString();
            return {};
        }
        // The first entry joins the field names with commas, so "SELECT Name, 7" must yield
        // "Name,7" and a select-list number keeps its own column.
        QStringList out{(*rs)->fieldNames().join(u',')};
        // When moveFirst fails the list holds only the header, which is how an empty result
        // compares equal to {"Name"}.
        if (!(*rs)->moveFirst()) return out;
        while (!(*rs)->eof()) {
            out << (*rs)->value(QStringLiteral("Name"))->toString();
            // Stops on a failed move, so a bad cursor cannot loop forever.
            if (!(*rs)->moveNext()) break;
        }
        return out;
    }
};

TEST_F(DynasetShapes, QueriesOfOneShapeKeepTheirOwnNumbersAndColumns) {
    auto objects = openTable(QStringLiteral("Objects"));
    // The expected rows assume these four objects get ObjectIDs 1 to 4 in this order.
    for (const char* name : {"one", "two", "three", "four"}) addObject(*objects, QString::fromUtf8(name));

    const QString byId = QStringLiteral("select Name from Objects where Objects.ObjectID=%1;");
    const QString between = QStringLiteral("SELECT Name FROM Objects WHERE ObjectID >= %1 AND ObjectID <= %2 ORDER BY ObjectID");
    struct Case {
        QString jet;
        QStringList expected;
    };
    // byId.arg(2) runs twice, after other numbers have shared its shape, and must still give
    // "two". The between cases reuse one two-value shape, including an empty range (3 to 2) and a
    // one-row range (4 to 4). The LIKE 't?o' case keeps its literal ? and so stays unshaped.
    const Case cases[] = {
        {byId.arg(2), {"Name", "two"}},
        {byId.arg(3), {"Name", "three"}},
        {byId.arg(9), {"Name"}},
        {byId.arg(2), {"Name", "two"}},
        {between.arg(2).arg(3), {"Name", "two", "three"}},
        {between.arg(3).arg(2), {"Name"}},
        {between.arg(4).arg(4), {"Name", "four"}},
        {between.arg(1).arg(2), {"Name", "one", "two"}},
        {QStringLiteral("SELECT Name, 7 FROM Objects WHERE ObjectID = 1"), {"Name,7", "one"}},
        {QStringLiteral("SELECT Name, 8 FROM Objects WHERE ObjectID = 4"), {"Name,8", "four"}},
        {QStringLiteral("SELECT Name FROM Objects WHERE Name Like 't?o' AND ObjectID = 2"), {"Name", "two"}},
    };
    // Each case is compared on its own, so a statement reused from an earlier case must be bound
    // with this case's numbers.
    for (const Case& c : cases) EXPECT_EQ(names(c.jet), c.expected) << c.jet.toStdString();

    // More shapes than the connection keeps: the ones pushed out are prepared again.
    for (int round = 0; round < 2; ++round) {
        // The quoted 'x%1' text is not taken, so each of the 80 values of i is a separate shape.
        // The second round runs after the earlier shapes were pushed out of the connection's
        // store.
        for (int i = 0; i < 80; ++i) {
            const QString jet = QStringLiteral("SELECT Name FROM Objects WHERE ObjectID = 1 AND Name <> 'x%1'").arg(i);
            // ASSERT stops at the first wrong result rather than repeating it for 160 queries.
            ASSERT_EQ(names(jet), (QStringList{"Name", "one"})) << jet.toStdString();
        }
    }
}

}  // namespace
}  // namespace mnemora::engine::testing
