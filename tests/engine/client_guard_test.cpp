// A client's SELECT through the engine, on a pool file and on a pool schema: it runs with
// the dialect's functions, and anything but one read-only SELECT of the pool's own tables
// with allowed functions is refused with a clear error, leaving the pool and the
// workspace's transaction as they were.
#include "engine_fixture.h"

#include "engine/errors.h"

namespace mnemora::engine::testing {
namespace {

// Runs on each backend. SetUp adds four Objects rows for the client SELECTs to read.
class ClientGuard : public EachEngine {
protected:
    void SetUp() override {
        EachEngine::SetUp();
        // When EngineFixture skipped the test because no PostgreSQL server answered, or when it
        // failed, SetUp returns here before using db_, which is still unset.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(db_->execute("INSERT INTO Objects(Name, Tag) VALUES ('Abacus', '3 boxes'), ('crab', '&H10'), "
                                 "('Object 3', '3'), ('Object 4', '4')"));
    }

    // Every row, its values joined by |; or the error.
    Result<QStringList> run(const QString& sql) {
        // Every refusal comes back as openClientSelect's status. On success up to 1000 rows are
        // read with getRows, and each row becomes its values joined by |.
        auto rs = db_->openClientSelect(sql);
        if (!rs) return rs.status();
        auto all = (*rs)->getRows(1000);
        if (!all) return all.status();
        QStringList rows;
        for (const QVariantList& row : *all) {
            QStringList values;
            for (const QVariant& v : row) values << v.toString();
            rows << values.join(u'|');
        }
        return rows;
    }

    // -1 stands for a table that would not open or a count that failed, so a failure can never
    // look like a real count.
    int objects() {
        auto rs = openTable(QStringLiteral("Objects"));
        return rs ? rs->recordCount().valueOr(-1) : -1;
    }
};

TEST_P(ClientGuard, RunsADialectSelectWithItsFunctions) {
    auto rows = run("SELECT UCase(Name) AS U, Len(Name), Val(Tag), Name & \"!\" FROM Objects "
                    "WHERE Name LIKE \"*ab*\" AND InStr(Name, \"O\") = 0 ORDER BY Name;");
    ASSERT_TRUE(rows) << rows.error().description.toStdString() << " " << rows.error().detail.toStdString();
    // LIKE "*ab*" keeps Abacus and crab, and InStr(Name, "O") = 0 drops names that hold an O; Val
    // reads "3 boxes" as 3 and "&H10" as 16.
    EXPECT_EQ(rows.value(), (QStringList{"ABACUS|6|3|Abacus!", "CRAB|4|16|crab!"}));
}

TEST_P(ClientGuard, RefusesAnythingButOneReadOnlySelectOfThePool) {
    // On PostgreSQL the function and catalogue cases name that server's own functions and tables
    // in place of SQLite's.
    const bool pg = GetParam() == Backend::Postgres;
    struct Case {
        QString sql;
        int number;
        const char* because;
    };
    const Case cases[] = {
        {"SELECT Name FROM Objects; DELETE FROM Objects", errors::kSyntax, "only one statement"},
        {"INSERT INTO Objects (Name) VALUES ('x')", errors::kNotReadOnlySelect, "Only a SELECT"},
        {"UPDATE Objects SET Name = 'x'", errors::kNotReadOnlySelect, "Only a SELECT"},
        {"DELETE * FROM Objects", errors::kNotReadOnlySelect, "Only a SELECT"},
        {"  begin transaction", errors::kNotReadOnlySelect, "Transactions"},
        {"WITH c(x) AS (SELECT 1) SELECT x FROM c", errors::kNotReadOnlySelect, "WITH"},
        {"SELECT Name INTO Copy FROM Objects", errors::kSyntax, "INTO"},
        {pg ? "SELECT pg_sleep(10)" : "SELECT randomblob(1000000000)", errors::kNotReadOnlySelect, "function"},
        {pg ? "SELECT [pg_read_file]('/etc/passwd')" : "SELECT [load_extension]('evil')", errors::kNotReadOnlySelect,
         "function"},
        {pg ? "SELECT relname FROM pg_class" : "SELECT sql FROM sqlite_master", errors::kNotReadOnlySelect,
         pg ? "pg_class" : "sqlite_master"},
        {"SELECT Name FROM Objects WHERE ObjectID IN (SELECT ObjectID FROM Objects, " +
             QString(pg ? "information_schema.tables)" : "sqlite_master)"),
         errors::kNotReadOnlySelect, "cannot be read"},
        {"SELECT Name FROM Objects WHERE Name LIKE '" + QString(1001, u'x') + "'", errors::kQueryTooComplex,
         "LIKE pattern is longer"},
    };
    // Each case must fail with its error number and with a description that names its reason, in
    // any letter case.
    for (const auto& c : cases) {
        auto rows = run(c.sql);
        ASSERT_FALSE(rows) << c.sql.toStdString();
        EXPECT_EQ(rows.error().number, c.number) << c.sql.toStdString() << ": " << rows.error().description.toStdString();
        EXPECT_TRUE(rows.error().description.contains(QLatin1String(c.because), Qt::CaseInsensitive))
            << c.sql.toStdString() << ": " << rows.error().description.toStdString();
    }
    if (pg) {
        // A schema-qualified call is refused however it is written.
        auto qualified = run("SELECT pg_catalog.pg_sleep(1) FROM Objects");
        ASSERT_FALSE(qualified);
        EXPECT_EQ(qualified.error().number, errors::kNotReadOnlySelect);
    }
    // Four rows remain, so none of the refused statements changed Objects, including the DELETE
    // after a semicolon.
    EXPECT_EQ(objects(), 4);
}

// A client SELECT that fails inside an open transaction must neither end the transaction nor spoil
// it.
TEST_P(ClientGuard, AFailedClientSelectLeavesTheTransactionUsable) {
    auto table = openTable(QStringLiteral("Objects"));
    ASSERT_TRUE(workspace_->beginTrans());
    addObject(*table, QStringLiteral("pending"));
    EXPECT_FALSE(run("SELECT Nosuch FROM Objects"));
    // 'PENDING' finds the row added as "pending" while it is still uncommitted, because the client
    // SELECT reads inside the workspace's own transaction.
    auto seen = run("SELECT Name FROM Objects WHERE Name = 'PENDING'");
    ASSERT_TRUE(seen) << seen.error().description.toStdString();
    EXPECT_EQ(seen->size(), 1) << "the workspace's own pending row";
    addObject(*table, QStringLiteral("after"));
    ASSERT_TRUE(workspace_->commitTrans());
    // Six rows: the four from SetUp plus "pending" and "after", both kept by the one commit.
    EXPECT_EQ(objects(), 6);
}

INSTANTIATE_TEST_SUITE_P(Engines, ClientGuard, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

}  // namespace
}  // namespace mnemora::engine::testing
