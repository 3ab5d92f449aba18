// A sandbox for reading, writing and deleting stored gadgets: the registry as pool 0, the
// pools ONE.MEM and TWO.MEM catalogued and opened as pools 1 and 2 (their tables counting
// the rows written), pool 1 current, a RECALLBYID double that reads through
// ReadGadgetByID from the pool its clause names, and a second workspace that sees what the
// pools hold once committed.
#pragma once

#include "store/property_ops.h"
#include "store/read_gadget_by_id.h"
#include "store/write_mem_gadget.h"
#include "tests/store/counting_recordset.h"
#include "tests/support/pool_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <utility>

namespace mnemora::testing {

// A Props row as another connection sees it.
struct StoredProperty {
    std::int32_t objectId = 0;
    QString name;
    QString value;
    friend bool operator==(const StoredProperty&, const StoredProperty&) = default;
};

inline void PrintTo(const StoredProperty& p, std::ostream* out) {
    *out << '{' << p.objectId << ", " << p.name.toStdString() << '=' << p.value.toStdString() << '}';
}

class GadgetStoreFixture : public PoolFixture {
public:
    // Instantiates a test suite on pool files and on a database drive.
    static std::string backendName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Database" : "Files"; }

protected:
    using Properties = std::initializer_list<std::pair<const char*, const char*>>;

    struct PoolRecordsets {
        std::shared_ptr<CountingRecordset> objects, props, methods;
    };

    // RECALLBYID as the commands layer runs it for the writer: the pool the clause names
    // ("from " and a file name or a full file name) becomes current, the object is read
    // with ReadGadgetByID, then `afterRecall` runs on the result (where the real command
    // saves a full trace, which may make another pool current).
    class PoolRecaller final : public store::ByIdRecaller {
    public:
        explicit PoolRecaller(GadgetStoreFixture& fixture) : f_(fixture) {}

        Result<store::Gadget> RecallByID(std::int32_t id, QString& clause) override {
            clauses.append(clause);
            store::Gadget result;
            result.Name = QStringLiteral("ERROR: Object read failed to locate the object #: ") + QString::number(id);
            const int pool = f_.findPool(clause.mid(5).trimmed());
            if (pool >= 0) {
                f_.switchTo(pool);
                store::Session session = f_.writerSession();
                if (store::ReadGadgetByID(session, id) == QLatin1String("OK")) result = f_.records_.WorkGadget;
            }
            if (afterRecall) afterRecall(result);
            return result;
        }

        QStringList clauses;
        std::function<void(store::Gadget& result)> afterRecall;

    private:
        GadgetStoreFixture& f_;
    };

    void SetUp() override {
        PoolFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        openRegistryAsPoolZero();
        if (HasFatalFailure() || IsSkipped()) return;
        auto observer = engine_->createWorkspace(QStringLiteral("Observer"), engine::defaultAccount().name,
                                                 engine::defaultAccount().password);
        ASSERT_TRUE(observer);
        observer_ = observer.value();
        addPool(QStringLiteral("One"), dataFolder_, QStringLiteral("ONE.MEM"));
        addPool(QStringLiteral("Two"), dataFolder_ + QLatin1Char('\\'), QStringLiteral("TWO.MEM"));
        switchTo(1);
    }

    // Catalogues and opens the pool file `path`\`dbName` as the next pool (created when it
    // does not exist yet); returns its index.
    int addPool(const QString& name, const QString& path, const QString& dbName) {
        QString folder = path;
        if (!folder.endsWith(QLatin1Char('\\'))) folder += QLatin1Char('\\');
        const QString file = folder + dbName;
        if (!host::FileExists(*host_, file)) {
            EXPECT_TRUE(createPoolAt(file));
        }
        const int k = tables_.DBGadgets.append(catalogueEntry(name, path, dbName));
        auto db = pools_.Workspace->openDatabase(file);
        EXPECT_TRUE(db);
        if (!db) return k;
        pools_.OpenDBs.redimPreserve(k);
        pools_.OpenDBs.set(k, db.value());
        pools_.OpenDBCNTR = static_cast<std::int16_t>(k);
        PoolRecordsets& recordsets = poolRecordsets_[k];
        for (auto [table, slot] : {std::pair{"Objects", &recordsets.objects}, std::pair{"Props", &recordsets.props},
                                   std::pair{"Methods", &recordsets.methods}}) {
            auto rs = db.value()->openRecordset(QString::fromLatin1(table));
            EXPECT_TRUE(rs);
            *slot = std::make_shared<CountingRecordset>(rs.valueOr(nullptr));
        }
        poolFiles_[k] = file;
        return k;
    }

    // What a successful DBSwitch leaves behind.
    void switchTo(int k) {
        if (k == 0) {
            openRegistryAsPoolZero();
            return;
        }
        const PoolRecordsets& recordsets = poolRecordsets_.at(k);
        tables_.DBGadgetsPTR = static_cast<std::int16_t>(k);
        pools_.OpenDBPTR = static_cast<std::int16_t>(k);
        pools_.MyDB = *pools_.OpenDBs.at(k);
        pools_.MyDBName = pools_.MyDB->name();
        pools_.ObjectsRS = recordsets.objects;
        pools_.PropsRS = recordsets.props;
        pools_.MethodsRS = recordsets.methods;
    }

    // The pool a name finds: per entry first its "DB Name", then its full file name.
    int findPool(const QString& name) {
        const QString wanted = name.toUpper();
        for (int i = 0; i <= tables_.DBGadgetsCNTR(); ++i) {
            const store::Gadget& entry = *tables_.DBGadgets.at(i);
            const QString dbName = store::GetMemoryProperty(entry, QStringLiteral("DB Name"), context_).toUpper();
            QString path = store::GetMemoryProperty(entry, QStringLiteral("Path"), context_).toUpper();
            if (!path.endsWith(QLatin1Char('\\'))) path += QLatin1Char('\\');
            if (wanted == dbName || wanted == path + dbName) return i;
        }
        return -1;
    }

    CountingRecordset& objectsOf(int pool) { return *poolRecordsets_.at(pool).objects; }
    CountingRecordset& propsOf(int pool) { return *poolRecordsets_.at(pool).props; }
    int rowsWritten(int pool) { return objectsOf(pool).writes + propsOf(pool).writes; }

    store::Session writerSession() {
        store::Session session = PoolFixture::session();
        session.byIdRecaller = &recaller_;
        return session;
    }

    store::Gadget gadget(const QString& name, Properties properties) {
        store::Gadget g = records_.BlankObject;
        g.Name = name;
        g.Type = QStringLiteral("Thing");
        g.Container = QStringLiteral("Box");
        g.GAppName = QStringLiteral("TESTAPP");
        g.Tag = QStringLiteral("t");
        for (const auto& [property, value] : properties) {
            EXPECT_EQ(store::SetMemoryProperty(g, QString::fromUtf8(property), QString::fromUtf8(value), context_),
                      "OK");
        }
        return g;
    }

    QString write(store::Gadget& g) {
        store::Session session = writerSession();
        return store::WriteMemGadget(session, g.ObjectID, g);
    }

    // The rows a SELECT gives on another connection: only what has been committed.
    QList<QVariantList> committed(int pool, const QString& select) {
        auto db = observer_->openDatabase(poolFiles_.at(pool));
        if (!db) return {};
        auto rows = db.value()->openRecordset(select, engine::RecordsetType::Dynaset);
        if (!rows) {
            ADD_FAILURE() << rows.error().description.toStdString();
            return {};
        }
        auto all = rows.value()->getRows(1 << 30);
        return all.valueOr({});
    }

    QList<StoredProperty> committedProps(int pool, std::int32_t objectId) {
        QList<StoredProperty> props;
        for (const QVariantList& row :
             committed(pool, QStringLiteral("SELECT ObjectID, Property, ValueAlpha FROM Props WHERE ObjectID = %1 "
                                            "ORDER BY PropertyID")
                                 .arg(objectId)))
            props.append({row.at(0).toInt(), row.at(1).toString(), row.at(2).toString()});
        return props;
    }

    // The header columns Name, Type, Container, GAppName, Tag, Level of an object as text,
    // or nothing when the object is not stored.
    QStringList committedObject(int pool, std::int32_t objectId) {
        const auto rows = committed(
            pool, QStringLiteral("SELECT Name, Type, Container, GAppName, Tag, Level FROM Objects WHERE ObjectID = %1")
                      .arg(objectId));
        QStringList columns;
        if (rows.isEmpty()) return columns;
        for (const QVariant& value : rows.first()) columns << value.toString();
        return columns;
    }

    int committedCount(int pool, const QString& table) {
        const auto rows = committed(pool, QStringLiteral("SELECT Count(*) FROM ") + table);
        return rows.isEmpty() ? -1 : rows.first().first().toInt();
    }

    // Another process writing to a pool: holds its write lock until release().
    class PoolLock {
    public:
        PoolLock(engine::DBEngine& engine, const QString& file) {
            auto workspace = engine.createWorkspace(QStringLiteral("Other"), engine::defaultAccount().name,
                                                    engine::defaultAccount().password);
            EXPECT_TRUE(workspace);
            workspace_ = workspace.valueOr(nullptr);
            auto db = workspace_->openDatabase(file);
            EXPECT_TRUE(db);
            db_ = db.valueOr(nullptr);
            EXPECT_TRUE(workspace_->beginTrans());
            auto methods = db_->openRecordset(QStringLiteral("Methods"));
            EXPECT_TRUE(methods);
            EXPECT_TRUE(methods.value()->addNew());
            EXPECT_TRUE(methods.value()->setValue(QStringLiteral("ObjectID"), 0));
            EXPECT_TRUE(methods.value()->update());
        }
        ~PoolLock() { release(); }
        void release() {
            if (workspace_ && workspace_->transactionDepth() > 0) {
                EXPECT_TRUE(workspace_->rollback());
            }
        }

    private:
        std::shared_ptr<engine::Workspace> workspace_;
        std::shared_ptr<engine::Database> db_;
    };

    std::shared_ptr<engine::Workspace> observer_;
    std::map<int, PoolRecordsets> poolRecordsets_;
    std::map<int, QString> poolFiles_;
    PoolRecaller recaller_{*this};
};

}  // namespace mnemora::testing
