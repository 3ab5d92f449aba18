// A pool schema whose server session breaks (a server restart, a dropped network) or whose
// schema is dropped under it: the call that meets it fails with a clear error, the next one
// reconnects, and a transaction the server lost is never reported as committed. A session
// keeps a bounded set of prepared statements, and a commit never hides a failed write that
// was sent ahead. Openers of a database whose functions are older take turns installing
// them. A database
// whose engine functions are older than this program's gets the new ones.
#include "engine_fixture.h"

#include "engine/database_location.h"
#include "engine/errors.h"
#include "engine/postgres/pg_connection.h"
#include "engine/postgres/server_functions.h"

#include <chrono>
#include <thread>

namespace mnemora::engine::testing {
namespace {

class PostgresSession : public EngineFixture {
protected:
    Backend backend() const override { return Backend::Postgres; }

    // Ends every session of this program on the server but the one that asks.
    void dropSessions() {
        auto admin = postgres::PgConnection::connect(QStringLiteral("postgresql://"));
        ASSERT_TRUE(admin);
        ASSERT_TRUE((*admin)->execSimple(QStringLiteral(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'MnemoraGadget' "
            "AND pid <> pg_backend_pid()")));
    }
};

TEST_F(PostgresSession, ABrokenSessionFailsOneCallAndTheNextReconnects) {
    auto objects = openTable(QStringLiteral("Objects"));
    addObject(*objects, QStringLiteral("before"));
    dropSessions();
    const Result<int> first = objects->recordCount();
    if (!first) {
        EXPECT_EQ(first.error().number, classic::number(classic::Fault::CannotOpenOrWrite));
    }
    EXPECT_EQ(objects->recordCount(), 1);
    addObject(*objects, QStringLiteral("after"));
    EXPECT_EQ(objects->recordCount(), 2);
}

TEST_F(PostgresSession, ATransactionLostWithItsSessionIsNeverCommitted) {
    auto objects = openTable(QStringLiteral("Objects"));
    ASSERT_TRUE(workspace_->beginTrans());
    addObject(*objects, QStringLiteral("lost"));
    dropSessions();
    EXPECT_FALSE(workspace_->commitTrans());
    EXPECT_TRUE(workspace_->rollback());
    EXPECT_EQ(workspace_->transactionDepth(), 0);
    (void)objects->recordCount();  // may meet the broken session
    EXPECT_EQ(objects->recordCount(), 0);
}

TEST_F(PostgresSession, ASchemaDroppedUnderAnOpenPoolGivesClearErrors) {
    auto objects = openTable(QStringLiteral("Objects"));
    addObject(*objects, QStringLiteral("x"));
    ASSERT_TRUE(dropPool(poolLocation_));
    const Result<int> count = objects->recordCount();
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().number, errors::kTableNotFound) << count.error().description.toStdString();
    EXPECT_FALSE(db_->openRecordset(QStringLiteral("SELECT Name FROM Objects"), RecordsetType::Dynaset));
    EXPECT_EQ(workspace_->openDatabase(poolPath_).error().number, errors::kFileNotFoundEngine);
    poolLocation_.clear();
}

// Rows added inside a transaction are sent without waiting for their answers; one the
// server refuses (here: the table is locked by another session) fails the commit, whether
// or not its answer was read before, and nothing of the transaction is stored.
TEST_F(PostgresSession, ARowSentAheadThatTheServerRefusesFailsTheCommit) {
    auto objects = openTable(QStringLiteral("Objects"));
    addObject(*objects, QStringLiteral("before"));
    auto location = parseDatabaseLocation(poolLocation_);
    ASSERT_TRUE(location);
    auto other = postgres::PgConnection::connect(location->uri);
    ASSERT_TRUE(other);
    for (const bool answerRead : {false, true}) {
        SCOPED_TRACE(answerRead ? "answer read" : "answer not read");
        ASSERT_TRUE((*other)->execSimple(QStringLiteral("BEGIN; LOCK TABLE %1.objects IN EXCLUSIVE MODE")
                                             .arg(postgres::quoteName(location->schema))));
        ASSERT_TRUE(workspace_->beginTrans());
        ASSERT_TRUE(objects->addNew());
        // The columns addObject wrote: the statement is prepared, only its run waits.
        ASSERT_TRUE(objects->setValue(QStringLiteral("Name"), QStringLiteral("refused")));
        ASSERT_TRUE(objects->setValue(QStringLiteral("Type"), QStringLiteral("T")));
        ASSERT_TRUE(objects->setValue(QStringLiteral("Level"), 1));
        ASSERT_TRUE(objects->update()) << "sent, not answered yet";
        if (answerRead) {
            EXPECT_FALSE(objects->lastModified().valid);
        }
        const Status committed = workspace_->commitTrans();
        EXPECT_FALSE(committed);
        EXPECT_TRUE(workspace_->rollback());
        ASSERT_TRUE((*other)->execSimple(QStringLiteral("ROLLBACK")));
        EXPECT_EQ(objects->recordCount(), 1);
    }
}

TEST_F(PostgresSession, ASessionKeepsABoundedSetOfPreparedStatements) {
    auto location = parseDatabaseLocation(poolLocation_);
    ASSERT_TRUE(location);
    auto connection = postgres::PgConnection::open(location->uri, location->schema);
    ASSERT_TRUE(connection);
    for (int i = 0; i < postgres::kPreparedStatementLimit + 20; ++i) {
        auto value = (*connection)->queryValue(QStringLiteral("SELECT %1 + $1::int").arg(i), {1});
        ASSERT_TRUE(value) << i;
        ASSERT_EQ(value->toInt(), i + 1);
    }
    auto kept = (*connection)->queryValue(QStringLiteral("SELECT count(*) FROM pg_prepared_statements"));
    ASSERT_TRUE(kept);
    EXPECT_LE(kept->toInt(), postgres::kPreparedStatementLimit);
}

// Two desktops opening a database with older functions at once: the second waits for the
// first one's install (here held for longer than a pool write would wait) and opens.
TEST_F(PostgresSession, AnOpenerWaitsForAnotherOnesInstall) {
    auto admin = postgres::PgConnection::connect(QStringLiteral("postgresql://"));
    ASSERT_TRUE(admin);
    ASSERT_TRUE((*admin)->execSimple(QStringLiteral(
        "CREATE OR REPLACE FUNCTION mnemora.version() RETURNS integer LANGUAGE sql IMMUTABLE AS $f$ SELECT 1 $f$")));
    ASSERT_TRUE(
        (*admin)->execSimple(QStringLiteral("BEGIN; SELECT pg_advisory_xact_lock(%1)").arg(postgres::kInstallLockKey)));
    std::thread installer([&admin] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * postgres::kLockWaitMillis));
        (void)(*admin)->execSimple(QStringLiteral("COMMIT"));
    });
    auto opened = postgres::PgConnection::connect(QStringLiteral("postgresql://"));
    installer.join();
    ASSERT_TRUE(opened) << opened.error().description.toStdString();
    EXPECT_EQ((*admin)->queryValue(QStringLiteral("SELECT mnemora.version()")).valueOr({}).toInt(),
              postgres::kServerFunctionsVersion);
}

TEST_F(PostgresSession, AnOlderFunctionSetIsReplacedWhenADatabaseOpens) {
    auto admin = postgres::PgConnection::connect(QStringLiteral("postgresql://"));
    ASSERT_TRUE(admin);
    ASSERT_TRUE((*admin)->execSimple(QStringLiteral(
        "DROP FUNCTION mnemora.jet_val(text); "
        "CREATE OR REPLACE FUNCTION mnemora.version() RETURNS integer LANGUAGE sql IMMUTABLE AS $f$ SELECT 1 $f$")));
    auto again = workspace_->openDatabase(poolPath_);
    ASSERT_TRUE(again) << again.error().description.toStdString();
    EXPECT_EQ((*admin)->queryValue(QStringLiteral("SELECT mnemora.version()")).valueOr({}).toInt(),
              postgres::kServerFunctionsVersion);
    auto rows = (*again)->openRecordset(QStringLiteral("SELECT Val('12abc') AS V FROM Objects"), RecordsetType::Dynaset);
    EXPECT_TRUE(rows) << rows.status().description().toStdString();
}

}  // namespace
}  // namespace mnemora::engine::testing
