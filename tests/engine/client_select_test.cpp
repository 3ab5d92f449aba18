/*
 * Checks prepareClientSelect and QueryTimeBudget directly on an in-memory SQLite connection that
 * has the dialect functions registered. SetUp fills Objects with 200 rows, the first two renamed
 * Abacus and crab with text tags. run prepares each statement through prepareClientSelect, steps
 * it to the end and finalizes it, so the caller owns every statement that prepares. Refused
 * statements must leave the table, the schema, the attached databases and the connection's limits
 * as they were. A time budget must interrupt a long query only while the budget exists.
 */
#include "engine/sqlite/client_select.h"

#include "engine/errors.h"
#include "engine/sqlite/jet_sql.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace mnemora::engine::sqlite {
namespace {

class ClientSelect : public ::testing::Test {
protected:
    void SetUp() override {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        // db_ owns the handle from here on, so sqlite3_close runs at teardown even when a later
        // ASSERT leaves SetUp early.
        db_.reset(raw);
        // The dialect functions must be on the connection before any SQL in these tests calls
        // them.
        registerJetFunctions(raw);
        // The recursive WITH makes rows 1 to 200 named "Object i" with tag i, and rows 1 and 2 are
        // then renamed. exec goes through sqlite3_exec and not through the client checks, so it
        // may use WITH and run several statements.
        exec("CREATE TABLE Objects(ObjectID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(255) COLLATE NOCASE, "
             "Tag VARCHAR(255) COLLATE NOCASE);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
             "INSERT INTO Objects(Name, Tag) SELECT 'Object ' || i, i FROM n;"
             "UPDATE Objects SET Name = 'Abacus', Tag = '3 boxes' WHERE ObjectID = 1;"
             "UPDATE Objects SET Name = 'crab', Tag = '&H10' WHERE ObjectID = 2;");
    }

    void exec(const char* sql) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    }

    // Reads the first column of the first row as text, or gives an empty string when there is no
    // row. Like exec, it does not go through prepareClientSelect.
    QString scalar(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_.get(), sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_.get());
        QString out;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        }
        sqlite3_finalize(stmt);
        return out;
    }

    // Every row, its columns joined by |; or the error.
    Result<QStringList> run(const QString& sql, const ClientSelectLimits& limits = {}) {
        // A refusal comes back as the status before any step. On success the statement is stepped
        // until it gives no more rows and is then finalized here.
        auto prepared = prepareClientSelect(db_.get(), sql, limits);
        if (!prepared) return prepared.status();
        sqlite3_stmt* stmt = prepared.value();
        QStringList rows;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)));
            }
            rows << row.join(u'|');
        }
        // Any result other than SQLITE_DONE means stepping stopped on an error.
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db_.get());
        sqlite3_finalize(stmt);
        return rows;
    }

    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db_{nullptr, sqlite3_close};
};

TEST_F(ClientSelect, RunsADialectSelectWithItsFunctions) {
    auto rows = run("SELECT UCase(Name) AS U, Len(Name), Val(Tag), Name & \"!\" FROM Objects "
                    "WHERE Name LIKE \"*ab*\" AND InStr(Name, \"O\") = 0 ORDER BY Name;");
    ASSERT_TRUE(rows) << rows.error().description.toStdString();
    // Val gives a real number here, so SQLite's text for it reads 3.0 and 16.0, not the whole
    // numbers the engine-level test sees.
    EXPECT_EQ(rows.value(), (QStringList{"ABACUS|6|3.0|Abacus!", "CRAB|4|16.0|crab!"}));
}

TEST_F(ClientSelect, RefusesAnythingButOneReadOnlySelect) {
    struct Case {
        const char* sql;
        int number;
        const char* because;
    };
    // A WITH at the head of the statement is refused as not a read-only SELECT, while one inside a
    // subquery comes back as a syntax error; both descriptions name WITH.
    const Case cases[] = {
        {"SELECT Name FROM Objects; DELETE FROM Objects", errors::kSyntax, "only one statement"},
        {"ATTACH DATABASE 'other.db' AS other", errors::kNotReadOnlySelect, "ATTACH"},
        {"PRAGMA writable_schema = 1", errors::kNotReadOnlySelect, "PRAGMA"},
        {"INSERT INTO Objects (Name) VALUES ('x')", errors::kNotReadOnlySelect, "Only a SELECT"},
        {"UPDATE Objects SET Name = 'x'", errors::kNotReadOnlySelect, "Only a SELECT"},
        {"DELETE * FROM Objects", errors::kNotReadOnlySelect, "Only a SELECT"},
        {"CREATE TABLE t (a)", errors::kNotReadOnlySelect, "Only a SELECT"},
        {"  begin transaction", errors::kNotReadOnlySelect, "Transactions"},
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c",
         errors::kNotReadOnlySelect, "WITH"},
        {"SELECT Name FROM Objects WHERE ObjectID IN (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
         "SELECT x FROM c)",
         errors::kSyntax, "WITH"},
        {"SELECT Name INTO Copy FROM Objects", errors::kSyntax, "INTO"},
        {"SELECT randomblob(1000000000)", errors::kNotReadOnlySelect, "function randomblob"},
        {"SELECT load_extension('evil')", errors::kNotReadOnlySelect, "function load_extension"},
        {"SELECT sql FROM sqlite_master", errors::kNotReadOnlySelect, "sqlite_master"},
        {"SELECT Nosuch FROM Objects", errors::kSyntax, "no such column"},
    };
    for (const auto& c : cases) {
        auto rows = run(QString::fromUtf8(c.sql));
        ASSERT_FALSE(rows) << c.sql;
        EXPECT_EQ(rows.error().number, c.number) << c.sql << ": " << rows.error().description.toStdString();
        EXPECT_TRUE(rows.error().description.contains(QLatin1String(c.because), Qt::CaseInsensitive))
            << c.sql << ": " << rows.error().description.toStdString();
    }
    // After all the refusals the table still has 200 rows, neither t nor Copy exists, only the
    // main database is attached, and writable_schema is still off.
    EXPECT_EQ(scalar("SELECT count(*) FROM Objects"), "200");
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('t', 'Copy')"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM pragma_database_list"), "1");
    EXPECT_EQ(scalar("PRAGMA writable_schema"), "0");
}

TEST_F(ClientSelect, BoundsTheQueryAndGivesTheConnectionItsOwnLimitsBack) {
    // A limit of -1 only reads the current value, so these lines record the connection's own
    // limits without changing them.
    const int depthBefore = sqlite3_limit(db_.get(), SQLITE_LIMIT_EXPR_DEPTH, -1);
    const int attachedBefore = sqlite3_limit(db_.get(), SQLITE_LIMIT_ATTACHED, -1);
    // deep is a sum of 151 terms and compound joins 61 SELECTs. Both are refused as too complex,
    // while the 51-term sum further down is accepted.
    const QString deep = "SELECT 1" + QString("+1").repeated(150);
    const QString compound = "SELECT 1" + QString(" UNION ALL SELECT 1").repeated(60);
    struct Case {
        QString sql;
        const char* because;
    };
    // 70000 characters is over the 65536-character bound on the SQL text, and max with 21
    // arguments is refused as too complex.
    const Case cases[] = {
        {"SELECT Name FROM Objects WHERE Name = '" + QString(70000, u'x') + "'", "longer than 65536 characters"},
        {deep, "too complex"},
        {compound, "too complex"},
        {"SELECT Name FROM Objects WHERE Name LIKE '" + QString(1001, u'x') + "'", "LIKE pattern is longer"},
        {"SELECT max(" + QString("1,").repeated(20) + "1)", "too complex"},
    };
    for (const auto& c : cases) {
        auto rows = run(c.sql);
        ASSERT_FALSE(rows) << c.sql.left(60).toStdString();
        EXPECT_EQ(rows.error().number, errors::kQueryTooComplex) << rows.error().description.toStdString();
        EXPECT_TRUE(rows.error().description.contains(QLatin1String(c.because)))
            << rows.error().description.toStdString();
    }
    EXPECT_TRUE(run("SELECT 1" + QString("+1").repeated(50)));

    // Both limits are back at their earlier values after the client statements were prepared.
    EXPECT_EQ(sqlite3_limit(db_.get(), SQLITE_LIMIT_EXPR_DEPTH, -1), depthBefore);
    EXPECT_EQ(sqlite3_limit(db_.get(), SQLITE_LIMIT_ATTACHED, -1), attachedBefore);
    // The server's own statements are neither limited nor authorised like a client's.
    sqlite3_stmt* stmt = nullptr;
    for (const QString& own : {deep, compound, QStringLiteral("PRAGMA user_version")}) {
        ASSERT_EQ(sqlite3_prepare_v2(db_.get(), own.toUtf8().constData(), -1, &stmt, nullptr), SQLITE_OK)
            << own.left(40).toStdString() << ": " << sqlite3_errmsg(db_.get());
        sqlite3_finalize(stmt);
    }
}

TEST_F(ClientSelect, TimeBudgetStopsARunawayQueryAndLeavesWhenDone) {
    {
        // Objects joined with itself gives 200 × 200 = 40000 rows, well within this budget, so
        // expired stays false.
        QueryTimeBudget budget(db_.get(), 60000);
        EXPECT_EQ(scalar("SELECT count(*) FROM Objects a, Objects b"), "40000");
        EXPECT_FALSE(budget.expired());
    }
    {
        // Four copies of Objects make 200^4 = 1.6 billion combinations, which the budget of 200
        // cuts off: the first step returns SQLITE_INTERRUPT and expired turns true.
        QueryTimeBudget budget(db_.get(), 200);
        auto prepared = prepareClientSelect(
            db_.get(), "SELECT count(*) FROM Objects a, Objects b, Objects c, Objects d", ClientSelectLimits{});
        ASSERT_TRUE(prepared);
        EXPECT_EQ(sqlite3_step(prepared.value()), SQLITE_INTERRUPT);
        EXPECT_TRUE(budget.expired());
        // The interrupted statement is finalized inside the budget's scope, before the budget goes
        // away.
        sqlite3_finalize(prepared.value());
    }
    // Gone with its budget: a statement well past the old deadline is not interrupted.
    EXPECT_EQ(scalar("SELECT count(*) FROM Objects a, Objects b, Objects c"), "8000000");
}

}  // namespace
}  // namespace mnemora::engine::sqlite
