// A temporary folder with a fresh pool and a system database, and an engine signed in to
// it: the starting point of the engine tests. EachEngine runs a test on a pool file
// (SQLite) and on a pool schema of the PostgreSQL server the PG* variables name.
#pragma once

#include "engine/database_location.h"
#include "base/classic_errors.h"
#include "engine/db_engine.h"
#include "engine/pool_format.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mnemora::engine::testing {

enum class Backend { Sqlite, Postgres };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// A fresh pool schema on the server the PG* variables (pg_virtualenv) name.
inline QString freshDatabaseLocation() {
    return databaseLocation({QStringLiteral("postgresql://"),
                             QStringLiteral("test_%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                                           QLatin1Char('0'))});
}

// Whether a PostgreSQL test may go without a server: never under ./test, which sets
// MNEMORA_PG_REQUIRED and runs the tests inside pg_virtualenv.
inline bool postgresRequired() { return qEnvironmentVariableIsSet("MNEMORA_PG_REQUIRED"); }
inline const char* kNoServer =
    "no PostgreSQL server answers (PGHOST/PGPORT): ./test runs these tests inside pg_virtualenv";

class EngineFixture : public ::testing::Test {
protected:
    virtual Backend backend() const { return Backend::Sqlite; }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        poolPath_ = dir_.filePath(QStringLiteral("pool.mem"));
        systemPath_ = dir_.filePath(QStringLiteral("system.kds"));
        if (backend() == Backend::Postgres) {
            poolLocation_ = freshDatabaseLocation();
            const Status created = createPool(poolLocation_);
            if (!created && created.number() == classic::number(classic::Fault::CannotOpenOrWrite)) {
                if (postgresRequired()) FAIL() << kNoServer << ": " << created.error().detail.toStdString();
                GTEST_SKIP() << kNoServer;
            }
            ASSERT_TRUE(created) << created.description().toStdString() << " " << created.error().detail.toStdString();
        } else {
            poolLocation_ = poolPath_;
            ASSERT_TRUE(createPoolFile(poolPath_));
        }
        ASSERT_TRUE(createSystemDatabase(systemPath_, {defaultAccount()}));
        engine_ = createEngine();
        engine_->setPathResolver([this](const QString& path) -> Result<QString> {
            return path == poolPath_ ? poolLocation_ : path;
        });
        engine_->setSystemDB(systemPath_);
        auto workspace = engine_->createWorkspace(QStringLiteral("test"), defaultAccount().name,
                                                  defaultAccount().password);
        ASSERT_TRUE(workspace) << workspace.error().description.toStdString();
        workspace_ = workspace.value();
        auto db = workspace_->openDatabase(poolPath_);
        ASSERT_TRUE(db) << db.error().description.toStdString();
        db_ = db.value();
    }

    void TearDown() override {
        db_.reset();
        if (workspace_) workspace_->close();
        workspace_.reset();
        engine_.reset();
        if (backend() == Backend::Postgres && !poolLocation_.isEmpty()) (void)dropPool(poolLocation_);
    }

    std::shared_ptr<Recordset> openTable(const QString& table, Database* db = nullptr) {
        auto rs = (db ? db : db_.get())->openRecordset(table);
        EXPECT_TRUE(rs) << rs.error().description.toStdString();
        return rs ? rs.value() : nullptr;
    }

    // Adds an Objects row and returns its ObjectID.
    qint64 addObject(Recordset& objects, const QString& name, const QString& type = QStringLiteral("T")) {
        EXPECT_TRUE(objects.addNew());
        EXPECT_TRUE(objects.setValue(QStringLiteral("Name"), name));
        EXPECT_TRUE(objects.setValue(QStringLiteral("Type"), type));
        EXPECT_TRUE(objects.setValue(QStringLiteral("Level"), 1));
        EXPECT_TRUE(objects.update());
        return objects.lastModified().rowId;
    }

    QTemporaryDir dir_;
    QString poolPath_;      // the name the tests open the pool by
    QString poolLocation_;  // where it is: the file itself, or a database location
    QString systemPath_;
    std::unique_ptr<DBEngine> engine_;
    std::shared_ptr<Workspace> workspace_;
    std::shared_ptr<Database> db_;
};

// The same test on a pool file and on a pool schema.
class EachEngine : public EngineFixture, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};

inline std::string text(const Status& status) { return status.description().toStdString(); }

}  // namespace mnemora::engine::testing
