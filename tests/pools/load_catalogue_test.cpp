// Loading the pool catalogue and this application's records from the registry pool.
#include "pools/load_catalogue.h"
#include "pools/pool_names.h"
#include "store/delete_gadget.h"
#include "store/write_mem_gadget.h"
#include "tests/support/pool_fixture.h"

#include <QFile>

namespace mnemora::testing {
namespace {

// Upper-case executable name; every application and index record name starts with it, as in kExe +
// "-KDSREG.KDS-0".
const QString kExe = store::executableNameUpper();

// Each test starts from the registry open as pool zero, with its catalogue object and this
// application's record stored. The in-memory tables are then put back to the start-up state by
// startUpTables.
class LoadCatalogueTest : public PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        // Stops before touching the pool when the base fixture failed or skipped, since
        // openRegistryAsPoolZero needs its folders and pool.
        if (HasFatalFailure() || IsSkipped()) return;
        openRegistryAsPoolZero();
        // Same guard for the registry open, because every step below reads or writes the registry
        // pool.
        if (HasFatalFailure() || IsSkipped()) return;
        // What start-up leaves behind: entry 0 stored, this application's record for the
        // registry stored, the registry's three index records in memory.
        store::Gadget& registry = *tables_.DBGadgets.at(0);
        // Catalogue objects are stored with Container "AppGadget", the same value storeCatalogued
        // gives the pool entries.
        registry.Container = QStringLiteral("AppGadget");
        // Kept so a test can delete the registry's own catalogue object and see the load rebuild
        // it.
        registryId_ = store(registry);
        // Copied after the store so that startUpTables can put the stored entry back into slot 0.
        startEntry_ = registry;
        startApp_ = records_.BlankObject;
        // Application record names are kExe, a dash and the catalogue entry name, the pattern
        // storeApplicationRecords also follows.
        startApp_.Name = kExe + QStringLiteral("-KDSREG.KDS-0");
        startApp_.Type = QStringLiteral("AppDBGadget");
        startApp_.Container = kExe;
        set(startApp_, "DB Name", registryFile_);
        store(startApp_);
        // Called last, so each test starts from tables holding only the start-up records, whatever
        // the steps above left in them.
        startUpTables();
    }
    // The tables as start-up hands them to the load.
    void startUpTables() {
        // Slot 0 only, with both pointers on it: the registry is the only known pool before the
        // load.
        tables_.DBGadgets.reset(startEntry_);
        tables_.DBGadgetsPTR = 0;
        tables_.AppDBGadgets.reset(startApp_);
        tables_.AppDBGadgetsPTR = 0;
        // Cleared and refilled so that a second load sees only the registry's three index records,
        // not those the previous load added.
        tables_.AppRSGadgets.clear();
        // Slots 0..2 hold the registry's index records for Objects, Props and Methods, in that
        // order; later pools' triples follow the same order.
        for (int slot = 0; slot < 3; ++slot) {
            // Only the name is set, and this helper does not store these records, so they exist in
            // memory only.
            store::Gadget index = records_.BlankObject;
            index.Name = startApp_.Name + QLatin1Char('-') + QString::fromLatin1(std::array{"Objects", "Props", "Methods"}[slot]);
            (void)tables_.AppRSGadgets.append(index, store::EmptyStart::AtZero);
        }
    }
    // Writes with a fresh session and expects "OK"; a failing write is reported with the record
    // name but does not stop the test. Returns `id` as it stands after the write, which the
    // placeholder test later passes to DeleteGadget.
    std::int32_t store(store::Gadget& record) {
        store::Session s = session();
        std::int32_t id = record.ObjectID;
        EXPECT_EQ(store::WriteMemGadget(s, id, record), QStringLiteral("OK")) << record.Name.toStdString();
        return id;
    }
    // Builds the entry with the fixture's catalogueEntry; nothing here stops the same name being
    // stored twice, which the duplicate test relies on.
    std::int32_t storeCatalogued(const QString& name, const QString& path, const QString& dbName) {
        store::Gadget entry = catalogueEntry(name, path, dbName);
        entry.Container = QStringLiteral("AppGadget");
        return store(entry);
    }
    // This application's record and index records for catalogue entry `name`.
    void storeApplicationRecords(const QString& entryName, const QString& dbName) {
        // "DBGadgets ID" is set to the fixed value "1", whatever id the catalogue entry was given.
        store::Gadget app = records_.BlankObject;
        app.Name = kExe + QLatin1Char('-') + entryName;
        app.Type = QStringLiteral("AppDBGadget");
        app.Container = kExe;
        set(app, "DB Name", dbName);
        set(app, "DBGadgets ID", "1");
        store(app);
        // Index records are named after the application record plus the table, e.g.
        // <EXE>-TWO.MEM-2-Objects, so a substring search on the entry name finds all four records
        // of a pool.
        for (const char* table : {"Objects", "Props", "Methods"}) {
            store::Gadget index = records_.BlankObject;
            index.Name = app.Name + QLatin1Char('-') + QString::fromLatin1(table);
            index.Type = QStringLiteral("AppRSGadget");
            index.Container = kExe;
            set(index, "DB Name", dbName);
            store(index);
        }
    }
    // Runs DBGadgetsLoad with a parameter record whose "Reset Gadgets" is "False" unless a test
    // passes "True".
    void load(const QString& reset = QStringLiteral("False")) {
        store::Session s = session();
        store::Gadget parameters = records_.BlankObject;
        parameters.Name = QStringLiteral("DBGadgetsLoad Parameters");
        set(parameters, "Reset Gadgets", reset);
        pools::DBGadgetsLoad(s, parameters);
    }
    // The result of SetMemoryProperty is dropped; tests check the values they care about through
    // get.
    void set(store::Gadget& record, const QString& name, const QString& value) {
        (void)store::SetMemoryProperty(record, name, value, context_);
    }
    QString get(const store::Gadget& record, const QString& name) {
        return store::GetMemoryProperty(record, name, context_);
    }
    // The stored objects of the registry: Type -> Names.
    std::map<QString, QStringList> registryObjects() {
        // Reads the registry's Objects table straight from the workspace rather than from the
        // tables, so a test sees what is stored. The map groups names by Type.
        std::map<QString, QStringList> found;
        auto db = pools_.Workspace->openDatabase(kRegistry);
        // Gives an empty map when the registry cannot be opened or its table has no first row.
        if (!db) return found;
        auto rs = db.value()->openRecordset(QStringLiteral("Objects"));
        if (!rs || !rs.value()->moveFirst()) return found;
        // Walks to eof; each row adds its Name under its Type, so a record stored twice shows up
        // as a repeated name.
        for (auto& r = *rs.value(); !r.eof(); (void)r.moveNext()) {
            found[r.value(QStringLiteral("Type")).value().toString()].append(r.value(QStringLiteral("Name")).value().toString());
        }
        return found;
    }
    QStringList names(const store::CatalogueTable<store::Gadget>& table, int counter) {
        QStringList list;
        for (int i = 0; i <= counter; ++i) list.append(table.at(i) ? table.at(i)->Name : QStringLiteral("<none>"));
        return list;
    }
    std::int32_t registryId_ = 0;
    store::Gadget startEntry_;
    store::Gadget startApp_;
};

// With its catalogue object deleted, the load puts a placeholder DBGadget named "KDSREG.KDS-0" in
// slot 1 and leaves the pointer on slot 0.
TEST_F(LoadCatalogueTest, RegistryWithoutCatalogueObjectsGetsAPlaceholder) {
    store::Session s = session();
    ASSERT_EQ(store::DeleteGadget(s, registryId_), QStringLiteral("OK"));
    load();
    ASSERT_EQ(tables_.DBGadgetsCNTR(), 1);
    EXPECT_EQ(tables_.DBGadgets.at(1)->Name, QStringLiteral("KDSREG.KDS-0"));
    EXPECT_EQ(tables_.DBGadgets.at(1)->Type, QStringLiteral("DBGadget"));
    EXPECT_EQ(tables_.DBGadgetsPTR, 0);
    // gtest builds the streamed message only on failure, so front() is called only when errors is
    // not empty.
    EXPECT_TRUE(context_.errors.isEmpty()) << context_.errors.front().text.toStdString();
}

// ONE.MEM-1 is stored twice, and TWO.MEM-2 gets its folder and file name in other case and with a
// trailing backslash. Each pool still loads once, after the registry.
TEST_F(LoadCatalogueTest, LoadsEachPoolOnceWithItsApplicationAndIndexRecords) {
    storeCatalogued(QStringLiteral("ONE.MEM-1"), QStringLiteral("C:\\DATA"), QStringLiteral("ONE.MEM"));
    storeCatalogued(QStringLiteral("ONE.MEM-1"), QStringLiteral("C:\\DATA"), QStringLiteral("ONE.MEM"));
    storeCatalogued(QStringLiteral("TWO.MEM-2"), QStringLiteral("c:\\data\\"), QStringLiteral("two.mem"));
    load();
    EXPECT_EQ(names(tables_.DBGadgets, tables_.DBGadgetsCNTR()),
              QStringList({"KDSREG.KDS-0", "ONE.MEM-1", "TWO.MEM-2"}));

    const QStringList apps = names(tables_.AppDBGadgets, tables_.AppDBGadgetsCNTR());
    EXPECT_EQ(apps, QStringList({kExe + "-KDSREG.KDS-0", kExe + "-ONE.MEM-1", kExe + "-TWO.MEM-2"}));
    // Three index records for each of three pools fill slots 0..8, so the last used slot is 8.
    ASSERT_EQ(tables_.AppRSGadgetsCNTR(), 8);
    // Slots 3..8 belong to pools one and two: i / 3 picks the application record and i % 3 the
    // table, e.g. slot 7 is apps[2] + "-Props".
    for (int i = 3; i <= 8; ++i) {
        const store::Gadget& index = *tables_.AppRSGadgets.at(i);
        const QString table = QString::fromLatin1(std::array{"Objects", "Props", "Methods"}[i % 3]);
        EXPECT_EQ(index.Name, apps[i / 3] + '-' + table);
        // Loaded index records carry "?" as their slot, since no table is open yet, and an RS Name
        // of "RS" plus the table.
        EXPECT_EQ(get(index, "RS Index"), QStringLiteral("?"));
        EXPECT_EQ(get(index, "RS Name"), QStringLiteral("RS") + table);
    }
    auto stored = registryObjects();
    // 3 is the registry's record from SetUp plus one per pool; 6 is three index records per pool
    // and none for the registry.
    EXPECT_EQ(stored[QStringLiteral("AppDBGadget")].size(), 3);
    EXPECT_EQ(stored[QStringLiteral("AppRSGadget")].size(), 6);

    // A second load (as a second start does, with the start-up tables) adds nothing.
    startUpTables();
    // The same load on start-up tables must neither add slots nor store records again, hence the
    // whole stored map is compared.
    load();
    EXPECT_EQ(tables_.DBGadgetsCNTR(), 2);
    EXPECT_EQ(tables_.AppDBGadgetsCNTR(), 2);
    EXPECT_EQ(tables_.AppRSGadgetsCNTR(), 8);
    EXPECT_EQ(registryObjects(), stored);
    EXPECT_TRUE(context_.errors.isEmpty()) << context_.errors.front().text.toStdString();
}

// The file of TWO.MEM-2 is removed before the load, so its catalogue object and records go.
// TWO.MEM-3, with the same file name in C:\OTHER, stays loaded with its records.
TEST_F(LoadCatalogueTest, PoolWhoseFileIsGoneLeavesTheRegistryWithItsRecords) {
    storeCatalogued(QStringLiteral("ONE.MEM-1"), QStringLiteral("C:\\DATA"), QStringLiteral("ONE.MEM"));
    storeCatalogued(QStringLiteral("TWO.MEM-2"), QStringLiteral("C:\\DATA"), QStringLiteral("TWO.MEM"));
    // Another pool of the same file name in another folder keeps its records.
    ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("drive_c/OTHER"))));
    // The pool file has to exist, in the host folder that C:\OTHER maps to, for TWO.MEM-3 to load.
    ASSERT_TRUE(engine::createPoolFile(hostPath(QStringLiteral("C:\\OTHER")) + QStringLiteral("/TWO.MEM")));
    storeCatalogued(QStringLiteral("TWO.MEM-3"), QStringLiteral("C:\\OTHER"), QStringLiteral("TWO.MEM"));
    storeApplicationRecords(QStringLiteral("TWO.MEM-2"), QStringLiteral("TWO.MEM"));
    storeApplicationRecords(QStringLiteral("TWO.MEM-3"), QStringLiteral("TWO.MEM"));
    // Done after all records are stored, so only the load sees the file missing.
    ASSERT_TRUE(QFile::remove(hostPath(kPoolTwo)));

    load();
    EXPECT_EQ(names(tables_.DBGadgets, tables_.DBGadgetsCNTR()),
              QStringList({"KDSREG.KDS-0", "ONE.MEM-1", "TWO.MEM-3"}));
    auto stored = registryObjects();
    EXPECT_FALSE(stored[QStringLiteral("DBGadget")].contains(QStringLiteral("TWO.MEM-2")));
    // This is a substring check, so it covers the application record and all three index records
    // named after TWO.MEM-2.
    for (const QString& name : stored[QStringLiteral("AppDBGadget")] + stored[QStringLiteral("AppRSGadget")]) {
        EXPECT_FALSE(name.contains(QStringLiteral("TWO.MEM-2"))) << name.toStdString();
    }
    EXPECT_TRUE(stored[QStringLiteral("AppDBGadget")].contains(kExe + "-TWO.MEM-3"));
    // filter matches by substring, here exactly the three index records of TWO.MEM-3.
    EXPECT_EQ(stored[QStringLiteral("AppRSGadget")].filter(QStringLiteral("TWO.MEM-3")).size(), 3);
    EXPECT_TRUE(context_.errors.isEmpty()) << context_.errors.front().text.toStdString();
}

// A catalogue object with a Path but no DB Name stays stored but is not loaded. The load reports
// it as a trapped error naming the entry.
TEST_F(LoadCatalogueTest, CatalogueObjectWithoutFileNameIsKeptButNotLoaded) {
    store::Gadget entry = records_.BlankObject;
    entry.Name = QStringLiteral("HALF.MEM-1");
    entry.Type = QStringLiteral("DBGadget");
    set(entry, "Path", "C:\\DATA\\");
    store(entry);
    load();
    EXPECT_FALSE(names(tables_.DBGadgets, tables_.DBGadgetsCNTR()).contains(QStringLiteral("HALF.MEM-1")));
    EXPECT_TRUE(registryObjects()[QStringLiteral("DBGadget")].contains(QStringLiteral("HALF.MEM-1")));
    ASSERT_FALSE(context_.errors.isEmpty());
    EXPECT_EQ(context_.errors.front().label, QStringLiteral("Trapped DBGadgetsLoad Error"));
    EXPECT_TRUE(context_.errors.front().text.contains(QStringLiteral("HALF.MEM-1")));
}

// The application record lacks "DBGadgets ID". The load fills it with the ObjectID of the
// catalogue entry in slot 1 and keeps "DB Name", also through a second load.
TEST_F(LoadCatalogueTest, ApplicationRecordWithoutItsLinkKeepsItsFileName) {
    storeCatalogued(QStringLiteral("ONE.MEM-1"), QStringLiteral("C:\\DATA"), QStringLiteral("ONE.MEM"));
    store::Gadget app = records_.BlankObject;
    app.Name = kExe + QStringLiteral("-ONE.MEM-1");
    app.Type = QStringLiteral("AppDBGadget");
    app.Container = kExe;
    set(app, "DB Name", "ONE.MEM");
    store(app);
    load();
    // Counter 1 means the registry is in slot 0 and ONE.MEM-1 in slot 1.
    ASSERT_EQ(tables_.AppDBGadgetsCNTR(), 1);
    const store::Gadget& loaded = *tables_.AppDBGadgets.at(1);
    EXPECT_EQ(get(loaded, "DB Name"), QStringLiteral("ONE.MEM"));
    EXPECT_EQ(get(loaded, "DBGadgets ID"), QString::number(tables_.DBGadgets.at(1)->ObjectID));
    // The tables go back to start-up, so the second load rebuilds slot 1 from storage.
    startUpTables();
    load();
    EXPECT_EQ(get(*tables_.AppDBGadgets.at(1), "DB Name"), QStringLiteral("ONE.MEM"));
}

// After a normal load, a reset load empties slot 0 and loads the whole catalogue after it. The
// registry so moves to slot 1: "", KDSREG.KDS-0, ONE.MEM-1.
TEST_F(LoadCatalogueTest, ResetEmptiesEntryZeroAndReloadsTheCatalogue) {
    storeCatalogued(QStringLiteral("ONE.MEM-1"), QStringLiteral("C:\\DATA"), QStringLiteral("ONE.MEM"));
    load();
    load(QStringLiteral("True"));
    EXPECT_EQ(tables_.DBGadgets.at(0)->Name, QString());
    EXPECT_EQ(names(tables_.DBGadgets, tables_.DBGadgetsCNTR()), QStringList({"", "KDSREG.KDS-0", "ONE.MEM-1"}));
}

}  // namespace
}  // namespace mnemora::testing
