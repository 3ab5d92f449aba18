// A sandbox for the routines that work on pools: a temporary drive root (C: and Z: mapped),
// a Windows directory with an empty registry pool, two empty pools in the data folder, an
// engine signed in with the server's account, the catalogue, open-pool tables and shared
// records, a recording context, and the Session over all of it. The data folder is C:\DATA,
// or (onDatabase()) a folder of its own on the database drive P: of the PostgreSQL server
// the tests use; the registry stays a local file, as each desktop keeps its own.
#pragma once

#include "engine/db_engine.h"
#include "engine/pool_format.h"
#include "host/host_context.h"
#include "tests/support/postgres_server.h"
#include "store/property_ops.h"
#include "store/session.h"
#include "tests/store/test_doubles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mnemora::testing {

class PoolFixture : public ::testing::Test {
protected:
    // Whether the data pools are on a database drive.
    virtual bool onDatabase() const { return false; }

    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        QProcessEnvironment env;
        env.insert(QStringLiteral("MNEMORA_ROOT"), root_.path());
        env.insert(QStringLiteral("HOME"), root_.path());
        if (onDatabase()) {
            MNEMORA_NEED_POSTGRES();
            env.insert(QStringLiteral("MNEMORA_DRIVE_P"), QString::fromLatin1(kDatabaseUri));
            dataRoot_ = QStringLiteral("P:\\run%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
            dataRoot_ = dataRoot_.toUpper();  // the server writes the paths it reports in capitals
            dataFolder_ = dataRoot_ + QStringLiteral("\\DATA");
            kPoolOne = dataFolder_ + QStringLiteral("\\ONE.MEM");
            kPoolTwo = dataFolder_ + QStringLiteral("\\TWO.MEM");
        }
        host_ = std::make_unique<host::HostContext>(env);
        ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("drive_c/WINDOWS"))));
        ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("drive_c/DATA"))));
        const QString system = root_.filePath(QStringLiteral("system.kds"));
        ASSERT_TRUE(engine::createSystemDatabase(system, {engine::defaultAccount()}));
        for (const QString& pool : {kRegistry, kPoolOne, kPoolTwo}) ASSERT_TRUE(createPoolAt(pool));

        engine_ = engine::createEngine();
        engine_->setPathResolver([this](const QString& path) -> Result<QString> {
            if (path.startsWith(QLatin1Char('/'))) return path;
            return host_->resolve(path);
        });
        engine_->setSystemDB(system);
        auto workspace = engine_->createWorkspace(QStringLiteral("KDSREG"), engine::defaultAccount().name,
                                                  engine::defaultAccount().password);
        ASSERT_TRUE(workspace);
        pools_.Workspace = workspace.value();

        records_.BlankObject.Name = records_.BlankObject.Type = records_.BlankObject.Container =
            QStringLiteral("BlankObject");
        registryFile_ = QStringLiteral("KDSREG.KDS");
        registryPathFile_ = kRegistry;
    }

    void TearDown() override {
        if (pools_.Workspace) pools_.Workspace->close();
        for (const QString& location : databasePools_) (void)engine::dropPool(location);
    }

    // Creates an empty pool at a drive path: a file (and its folder), or a schema on a
    // database drive (dropped when the test ends).
    Status createPoolAt(const QString& windowsPath) {
        Result<QString> location = host_->resolve(windowsPath);
        if (!location) return location.status();
        if (auto database = host_->databasePath(windowsPath)) {
            databasePools_ << *location;
            return engine::createPool(*location, QLatin1Char('\\') + database->parts.join(QLatin1Char('\\')));
        }
        if (!QDir().mkpath(QFileInfo(*location).path())) return Error{1, QStringLiteral("cannot make the folder")};
        return engine::createPoolFile(*location);
    }

    store::Session session() {
        return store::Session{context_, tables_,        records_,          pools_,
                              *engine_, *host_,         nullptr,           registryFile_,
                              registryPathFile_, applicationFolder_, writeCalls_};
    }

    QString hostPath(const QString& windowsPath) const { return host_->resolve(windowsPath).valueOr({}); }

    // A catalogue entry of the kind the registry lists: Type "DBGadget", "Path" and "DB Name".
    store::Gadget catalogueEntry(const QString& name, const QString& path, const QString& dbName) {
        store::Gadget entry = records_.BlankObject;
        entry.Name = name;
        entry.Type = QStringLiteral("DBGadget");
        (void)store::SetMemoryProperty(entry, QStringLiteral("Path"), path, context_);
        (void)store::SetMemoryProperty(entry, QStringLiteral("DB Name"), dbName, context_);
        (void)store::SetMemoryProperty(entry, QStringLiteral("Type"), QStringLiteral("Jet"), context_);
        return entry;
    }

    // What start-up does for the registry: catalogue entry 0, OpenDBs(0), OpenRS(0..2), and
    // the registry current.
    void openRegistryAsPoolZero() {
        tables_.DBGadgets.reset(catalogueEntry(registryFile_ + QStringLiteral("-0"), QStringLiteral("C:\\WINDOWS\\"),
                                               registryFile_));
        tables_.DBGadgetsPTR = 0;
        auto db = pools_.Workspace->openDatabase(kRegistry);
        ASSERT_TRUE(db);
        pools_.OpenDBs.redim(0);
        pools_.OpenDBs.set(0, db.value());
        pools_.OpenDBCNTR = pools_.OpenDBPTR = 0;
        pools_.OpenRS.redim(2);
        int slot = 0;
        for (const char* table : {"Objects", "Props", "Methods"}) {
            auto rs = db.value()->openRecordset(QString::fromLatin1(table));
            ASSERT_TRUE(rs);
            pools_.OpenRS.set(slot++, rs.value());
        }
        pools_.OpenRSCNTR = 2;
        pools_.MyDB = db.value();
        pools_.MyDBName = db.value()->name();
        pools_.ObjectsRS = *pools_.OpenRS.at(0);
        pools_.PropsRS = *pools_.OpenRS.at(1);
        pools_.MethodsRS = *pools_.OpenRS.at(2);
    }

    // The blank pool that new pools are copied from: "Empty.mem" in the application folder.
    void createEmptyTemplate() {
        ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("drive_c/APP"))));
        ASSERT_TRUE(engine::createPoolFile(hostPath(applicationFolder_ + QStringLiteral("Empty.mem"))));
    }

    const QString kRegistry = QStringLiteral("C:\\WINDOWS\\KDSREG.KDS");
    QString dataRoot_ = QStringLiteral("C:");  // where the data folders are: "C:" or "P:\run..."
    QString dataFolder_ = QStringLiteral("C:\\DATA");
    QString kPoolOne = QStringLiteral("C:\\DATA\\ONE.MEM");
    QString kPoolTwo = QStringLiteral("C:\\DATA\\TWO.MEM");
    QStringList databasePools_;  // schemas this test made

    QTemporaryDir root_;
    std::unique_ptr<host::HostContext> host_;
    std::unique_ptr<engine::DBEngine> engine_;
    RecordingContext context_;
    store::PoolTables tables_;
    store::SharedRecords records_;
    store::OpenPools pools_;
    QString registryFile_;
    QString registryPathFile_;
    QString applicationFolder_ = QStringLiteral("C:\\APP\\");
    std::int32_t writeCalls_ = 0;
};

}  // namespace mnemora::testing
