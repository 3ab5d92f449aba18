// Database drives: a drive or share mapped to a PostgreSQL URI holds pools as schemas. File
// tests, template copies, deletes and listings become schema operations; folders are always
// present; other file operations are refused. One naming rule turns any path into a schema.
#include "host_fixture.h"

#include "engine/database_location.h"
#include "engine/db_engine.h"
#include "engine/errors.h"
#include "engine/pool_format.h"
#include "host/database_drive.h"
#include "host/errors.h"
#include "tests/support/postgres_server.h"

#include <QRandomGenerator>
#include <QThread>

namespace mnemora::host::testing {
namespace {

TEST(PoolSchemaName, OneSafeNameForAnyPathTextIgnoringCase) {
    const QStringList paths[] = {
        {"team", "Shared.mem"},
        {"a'; DROP SCHEMA public CASCADE; --", "b.mem"},
        {"Ünïcødé", "Straße.mem"},
        {QString(300, u'x'), "long.mem"},
        {"x\"y", "$1.mem"},
    };
    QStringList seen;
    for (const QStringList& parts : paths) {
        const QString name = poolSchemaName(parts);
        EXPECT_TRUE(engine::isValidSchemaName(name)) << name.toStdString();
        EXPECT_LE(name.toUtf8().size(), 63);
        EXPECT_EQ(poolSchemaName({parts.join(u'\\').toUpper()}), poolSchemaName({parts.join(u'\\').toLower().toUpper()}));
        EXPECT_FALSE(seen.contains(name));
        seen << name;
    }
    EXPECT_EQ(poolSchemaName({"TEAM", "SHARED.MEM"}), poolSchemaName({"team", "shared.mem"}));
    EXPECT_EQ(poolSchemaName({"STRASSE.MEM"}), poolSchemaName({"Straße.mem"})) << "names compare by their upper-casing";
    EXPECT_NE(poolSchemaName({"team", "a.mem"}), poolSchemaName({"team_a.mem"}));
}

class DatabaseDrive : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        MNEMORA_NEED_POSTGRES();
        // A folder of its own in the shared database for each run.
        folder_ = QStringLiteral("run%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        host_ = std::make_unique<HostContext>(env({{"MNEMORA_DRIVE_P", QString::fromLatin1(mnemora::testing::kDatabaseUri)},
                                                   {"MNEMORA_SHARE_TEAMSRV_POOLS", QString::fromLatin1(mnemora::testing::kDatabaseUri)}}));
        makeDir(QStringLiteral("d"));
        ASSERT_TRUE(engine::createPoolFile(t() + QStringLiteral("/d/Empty.mem.pool")));
        template_ = QStringLiteral("D:\\Empty.mem.pool");
    }
    void TearDown() override {
        if (host_) {
            for (const QString& name : host_->dir(pool(QStringLiteral("*"))).valueOr({})) (void)host_->deleteFile(pool(name));
        }
    }
    QString pool(const QString& name) const { return QStringLiteral("P:\\%1\\team\\%2").arg(folder_, name); }

    QString folder_;
    QString template_;
    std::unique_ptr<HostContext> host_;
};

TEST_F(DatabaseDrive, PoolsAreSchemasFoldersArePresentAndOtherFilesAreRefused) {
    const QString shared = pool(QStringLiteral("Shared.mem"));
    EXPECT_FALSE(FileExists(*host_, shared));
    EXPECT_TRUE(host_->chDir(QStringLiteral("P:\\%1\\team\\never\\made").arg(folder_))) << "folders are always present";

    ASSERT_TRUE(host_->copyFileToNew(template_, shared));
    EXPECT_TRUE(FileExists(*host_, shared.toUpper())) << "names ignore letter case";
    EXPECT_EQ(host_->copyFileToNew(template_, shared).number(), errors::kFileAlreadyExists);
    EXPECT_EQ(host_->copyFileToNew(QStringLiteral("D:\\missing.mem"), pool("Other.mem")).number(), errors::kFileNotFound);
    ASSERT_TRUE(host_->copyFileToNew(template_, pool(QStringLiteral("Other.mem"))));
    EXPECT_EQ(host_->dir(pool(QStringLiteral("*.MEM"))).valueOr({}), (QStringList{"Other.mem", "Shared.mem"}));
    EXPECT_EQ(host_->dir(QStringLiteral("P:\\%1\\*.*").arg(folder_)).valueOr({"?"}), QStringList{}) << "another folder";
    // A share mapped to the same database finds the same pool under the same path.
    EXPECT_TRUE(FileExists(*host_, QStringLiteral("\\\\teamsrv\\pools\\%1\\TEAM\\shared.mem").arg(folder_)));

    // The engine opens the path through the host's resolver and finds an empty pool.
    auto engine = engine::createEngine();
    engine->setPathResolver([this](const QString& path) { return host_->resolve(path); });
    auto db = engine->openDatabase(shared);
    ASSERT_TRUE(db) << db.error().description.toStdString();
    auto objects = (*db)->openRecordset(QStringLiteral("Objects"));
    ASSERT_TRUE(objects);
    EXPECT_EQ((*objects)->recordCount(), 0);
    (void)(*db)->close();

    for (const Status& refused : {host_->copyFile(template_, shared), host_->copyFile(shared, QStringLiteral("D:\\x.mem")),
                                  host_->renameFile(shared, pool(QStringLiteral("New.mem")))}) {
        EXPECT_EQ(refused.number(), errors::kPathFileAccess);
    }
    ASSERT_TRUE(host_->deleteFile(shared));
    EXPECT_FALSE(FileExists(*host_, shared));
    EXPECT_EQ(host_->deleteFile(shared).number(), errors::kFileNotFound);
    EXPECT_EQ(host_->dir(pool(QStringLiteral("*"))).valueOr({}), QStringList{"Other.mem"});
}

// Each desktop remembers a pool it found for a moment; what another desktop creates is seen
// at once, what it deletes by the time that moment is over, and opening it meanwhile fails.
TEST_F(DatabaseDrive, AnotherDesktopsPoolsAreSeenComeAndGo) {
    HostContext other(env({{"MNEMORA_DRIVE_P", QString::fromLatin1(mnemora::testing::kDatabaseUri)}}));
    const QString shared = pool(QStringLiteral("Shared.mem"));
    EXPECT_FALSE(FileExists(*host_, shared));
    ASSERT_TRUE(other.copyFileToNew(template_, shared));
    EXPECT_TRUE(FileExists(*host_, shared)) << "a new pool is never hidden";

    ASSERT_TRUE(other.deleteFile(shared));
    auto engine = engine::createEngine();
    engine->setPathResolver([this](const QString& path) { return host_->resolve(path); });
    auto db = engine->openDatabase(shared);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().number, engine::errors::kFileNotFoundEngine);
    QThread::msleep(engine::kPoolPresenceMillis + 100);
    EXPECT_FALSE(FileExists(*host_, shared));
}

TEST_F(DatabaseDrive, AnUnreachableServerIsNoPoolAndSaysWhy) {
    HostContext host(env({{"MNEMORA_DRIVE_Q", QStringLiteral("postgresql://127.0.0.1:1/nowhere?connect_timeout=2")}}));
    EXPECT_FALSE(FileExists(host, QStringLiteral("Q:\\a.mem")));
    const Status created = host.copyFileToNew(template_, QStringLiteral("Q:\\a.mem"));
    ASSERT_FALSE(created);
    EXPECT_FALSE(created.error().detail.isEmpty());
}

}  // namespace
}  // namespace mnemora::host::testing
