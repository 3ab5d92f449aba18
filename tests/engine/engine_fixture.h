// A temporary folder with a fresh pool and a system database, and an engine signed in to
// it: the starting point of the engine tests.
#pragma once

#include "engine/db_engine.h"
#include "engine/pool_format.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mnemora::engine::testing {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        poolPath_ = dir_.filePath(QStringLiteral("pool.mem"));
        systemPath_ = dir_.filePath(QStringLiteral("system.kds"));
        ASSERT_TRUE(createPoolFile(poolPath_));
        ASSERT_TRUE(createSystemDatabase(systemPath_, {defaultAccount()}));
        engine_ = createSqliteEngine();
        engine_->setSystemDB(systemPath_);
        auto workspace = engine_->createWorkspace(QStringLiteral("test"), defaultAccount().name,
                                                  defaultAccount().password);
        ASSERT_TRUE(workspace) << workspace.error().description.toStdString();
        workspace_ = workspace.value();
        auto db = workspace_->openDatabase(poolPath_);
        ASSERT_TRUE(db) << db.error().description.toStdString();
        db_ = db.value();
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
    QString poolPath_;
    QString systemPath_;
    std::unique_ptr<DBEngine> engine_;
    std::shared_ptr<Workspace> workspace_;
    std::shared_ptr<Database> db_;
};

inline std::string text(const Status& status) { return status.description().toStdString(); }

}  // namespace mnemora::engine::testing
