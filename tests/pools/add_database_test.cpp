// Adding and registering pools over the small catalogue (registry, ONE.MEM, TWO.MEM), with
// the template C:\APP\Empty.mem. The stores into the registry go to the MEMORIZE double.
#include "pools/add_database.h"
#include "pools/db_findindex.h"
#include "pools/register_database.h"
#include "store/time_text.h"
#include "tests/pools/catalogue_fixture.h"

#include <QFileInfo>

#include <functional>

namespace mnemora::testing {
namespace {

class AddDatabaseTest : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // A failed or skipped base setup leaves no catalogue, so the template is not created.
        if (HasFatalFailure() || IsSkipped()) return;
        createEmptyTemplate();
    }

    // A request built on a copy of BlankObject, with the template C:\APP\Empty.mem, the given
    // destination, and Stop on error defaulting to No.
    store::Gadget request(const QString& destPath, const QString& destFile, const QString& stop = "No") {
        store::Gadget r = records_.BlankObject;
        set(r, "SourcePath", "C:\\APP");
        set(r, "SourceFile", "Empty.mem");
        set(r, "DestPath", destPath);
        set(r, "DestFile", destFile);
        set(r, "Stop on error", stop);
        set(r, "Created by", "Test");
        return r;
    }

    store::Gadget add(store::Gadget& r) {
        store::Session s = session();
        // AddDatabase fills in the request as well as returning a result gadget, and the tests
        // check both.
        return pools::AddDatabase(s, r);
    }

    bool onDisk(const QString& windowsPath) { return QFileInfo(hostPath(windowsPath)).isFile(); }

    // The catalogue index that DBFindindex reports for a full Windows pool path, given a local
    // copy of the text.
    int indexOf(const QString& fullName) {
        store::Session s = session();
        QString name = fullName;
        return pools::DBFindindex(s, name);
    }

    // Names of the records stored in the registry through MEMORIZE, in order.
    QStringList storedNames() const {
        QStringList names;
        for (const auto& call : memorizer_.calls) names << call.gadget.Name;
        return names;
    }
};

TEST_F(AddDatabaseTest, NewPoolIsCopiedCataloguedStoredAndOpened) {
    set(*tables_.DBGadgets.at(1), "DU", "someone");  // the template entry's own property
    set(records_.DBGadgetDefinition, "Last DBGadget Name Index", "41");
    // Entry 1 is the template's entry, whose DU must reappear on the new entry. The counter stands
    // at 41, so the new name ends in 42. The registry must be current both before the call and
    // after it.
    ASSERT_EQ(switchTo(0), "OK");

    store::Gadget r = request("C:\\DATA", "new.mem");
    const store::Gadget result = add(r);

    EXPECT_EQ(get(result, "Status"), "OK");
    EXPECT_EQ(get(result, "Error"), "NOT FOUND");
    EXPECT_EQ(get(r, "Status"), "OK") << "the request comes back filled in as well";
    EXPECT_EQ(get(r, "DB Path and Name"), "C:\\DATA\\new.mem");
    EXPECT_EQ(get(r, "DBGadgetStatus"), "Added");
    EXPECT_EQ(get(r, "AppDBGadgetStatus"), "Added");
    // The catalogue held two entries, so the new one goes to slot 3.
    EXPECT_EQ(get(r, "DBGadgetsPTR"), "3");
    EXPECT_TRUE(onDisk("C:\\DATA\\new.mem"));

    ASSERT_EQ(tables_.DBGadgetsCNTR(), 3);
    const store::Gadget& entry = *tables_.DBGadgets.at(3);
    EXPECT_EQ(entry.Name, "NEW.MEM-42") << "named after the next value of the counter";
    EXPECT_EQ(get(records_.DBGadgetDefinition, "Last DBGadget Name Index"), "42");
    EXPECT_EQ(entry.Type, "DBGadget");
    EXPECT_EQ(entry.Container, "AppGadget");
    EXPECT_TRUE(entry.Tag.startsWith("RegisterDatabase: MyDBPTR>DBGadgetsCNTR "));
    EXPECT_EQ(get(entry, "DB Name"), "NEW.MEM");
    EXPECT_EQ(get(entry, "Path"), "C:\\DATA\\");
    EXPECT_EQ(get(entry, "AutoOpen"), "True");
    EXPECT_EQ(get(entry, "Created by"), "Test");
    // Date Created begins with the fixture's day in month-day-year form, followed by a space.
    EXPECT_TRUE(get(entry, "Date Created").startsWith(store::TimeText().monthDayYear(QDate(2024, 12, 13)) + ' '));
    EXPECT_EQ(get(entry, "DU"), "someone") << "inherited from the template entry";
    EXPECT_EQ(get(entry, "Type"), "Jet") << "inherited from the template entry";
    EXPECT_NE(entry.ObjectID, 0) << "the identifier the registry store assigned";

    // The application's record and the three index records, all stored in the registry.
    const store::Gadget& app = *tables_.AppDBGadgets.at(tables_.AppDBGadgetsCNTR());
    // The application's record is the last one in AppDBGadgets; it is named by applicationKey and
    // points at the entry through its ObjectID.
    EXPECT_EQ(app.Name, pools::applicationKey(entry));
    EXPECT_EQ(get(app, "DBGadgets ID"), QString::number(entry.ObjectID));
    EXPECT_EQ(get(app, "Enabled"), "True");
    EXPECT_EQ(get(app, "Open in this App?"), "True");
    EXPECT_EQ(get(app, "Show DB to User"), "True");
    const QString key = pools::applicationKey(entry);
    // Stores come in this order: the definition record with its counter, the entry, the
    // application record, then one index record each for Objects, Props and Methods.
    EXPECT_EQ(storedNames(), (QStringList{"DBGadget Definition", "NEW.MEM-42", key, key + "-Objects", key + "-Props",
                                          key + "-Methods"}));
    for (const auto& call : memorizer_.calls) EXPECT_EQ(call.target, "IN C:\\WINDOWS\\KDSREG.KDS");

    // Opened in this instance, its tables attached; the registry is current again.
    EXPECT_EQ(openName(3), "C:\\DATA\\NEW.MEM");
    EXPECT_GE(tableSlotOf(3, "Objects"), 3);
    expectCurrent(0);
    EXPECT_EQ(switchTo(3), "OK");
    expectCurrent(3);
}

// Every failure must leave the catalogue, the registry stores and the disk as they were, and must
// log an error. The no-template case comes last because its arrangement is never undone.
TEST_F(AddDatabaseTest, FailuresCatalogueNothingAndSayWhy) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* destPath;
        const char* destFile;
        const char* error;  // expected start of the request's "Error"
    } cases[] = {
        {"missing folder", nullptr, "C:\\NOWHERE\\", "A.MEM", "Error: "},
        {"unmapped drive", nullptr, "Q:\\DATA\\", "A.MEM", "Error: "},
        {"folder as file", [this] { QDir().mkpath(hostPath("C:\\DATA") + "/SUB"); }, "C:\\DATA\\", "SUB",
         "Error: "},
        {"no file name", nullptr, "C:\\DATA\\", "", "Error: No Destination File Name"},
        // Last: the template stays away for good.
        {"no template", [this] { QFile::remove(hostPath("C:\\APP\\Empty.mem")); }, "C:\\DATA", "A.MEM",
         "No Blank File!\r\nPlease make sure that Empty.mem is in directory:C:\\APP\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Arrangements persist into the later cases.
        if (c.arrange) c.arrange();
        ASSERT_EQ(switchTo(0), "OK");
        store::Gadget r = request(c.destPath, c.destFile);
        const store::Gadget result = add(r);
        EXPECT_EQ(get(result, "Status"), "Error");
        EXPECT_TRUE(get(result, "Error").startsWith(c.error)) << get(result, "Error").toStdString();
        EXPECT_EQ(tables_.DBGadgetsCNTR(), 2);
        EXPECT_EQ(tables_.AppDBGadgetsCNTR(), 0);
        EXPECT_TRUE(memorizer_.calls.empty());
        // The destination is built with one backslash between folder and name, because the rows
        // give folders both with and without a trailing backslash.
        QString dest = QString::fromLatin1(c.destPath);
        if (!dest.endsWith('\\')) dest += '\\';
        EXPECT_FALSE(onDisk(dest + c.destFile));
        EXPECT_FALSE(context_.errors.isEmpty());
        expectCurrent(0);
        // Cleared so each case sees only its own logged errors.
        context_.errors.clear();
    }
}

TEST_F(AddDatabaseTest, ExistingDestinationIsRegisteredAsItIsAndReported) {
    // A pool file on disk that the catalogue does not know, holding one object.
    const QString old = "C:\\DATA\\OLD.MEM";
    // An existing pool file holding one object named kept, so an overwrite by the template would
    // show up as zero objects.
    ASSERT_TRUE(engine::createPoolFile(hostPath(old)));
    {
        // The enclosing block ends the use of db and objects before AddDatabase runs.
        auto db = pools_.Workspace->openDatabase(old);
        ASSERT_TRUE(db);
        auto objects = db.value()->openRecordset("Objects");
        ASSERT_TRUE(objects);
        ASSERT_TRUE(objects.value()->addNew());
        ASSERT_TRUE(objects.value()->setValue("Name", "kept"));
        ASSERT_TRUE(objects.value()->update());
    }
    // Stop on error is Yes here, yet the file is still registered.
    store::Gadget r = request("C:\\DATA\\", "OLD.MEM", "Yes");
    const store::Gadget result = add(r);

    // The status names the existing file and Error starts with Dest File Exists, but the entry is
    // still added at slot 3.
    EXPECT_EQ(get(result, "Status"), "C:\\DATA\\OLD.MEM: Already On Disk");
    EXPECT_TRUE(get(result, "Error").startsWith("Dest File Exists"));
    EXPECT_EQ(tables_.DBGadgetsCNTR(), 3) << "registered anyway";
    EXPECT_EQ(indexOf(old), 3);
    EXPECT_EQ(objectsIn(old), 1) << "never overwritten by the template";
}

// Registering the pool that catalogue entry 1 already holds, with the path in lower case, finds it
// both times; only the first round adds the application record.
TEST_F(AddDatabaseTest, RegisteringACataloguedFileFindsItAgain) {
    const std::int16_t before = tables_.DBGadgetsCNTR();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        store::Gadget r = records_.BlankObject;
        set(r, "DB Path", "c:\\data");
        set(r, "DB Name", "one.mem");
        set(r, "DB Path and Name", "c:\\data\\one.mem");
        store::Session s = session();
        pools::RegisterDatabase(s, r);
        EXPECT_EQ(get(r, "DBGadgetStatus"), "Found");
        EXPECT_EQ(get(r, "DBGadgetsPTR"), "1");
        EXPECT_EQ(get(r, "AppDBGadgetStatus"), round == 1 ? "Added" : "Found");
        EXPECT_EQ(tables_.DBGadgetsCNTR(), before);
        EXPECT_EQ(get(records_.DBGadgetDefinition, "Last DBGadget Name Index"), "NOT FOUND")
            << "the name counter moves only for new entries";
    }
    // One index record per table, however often the pool is registered.
    const QString key = pools::applicationKey(*tables_.DBGadgets.at(1));
    int records = 0;
    // AppRSGadgetsCNTR is the last index, hence the <= bound, and any record named with the key
    // and a dash counts.
    for (int i = 0; i <= tables_.AppRSGadgetsCNTR(); ++i) {
        if (tables_.AppRSGadgets.at(i)->Name.startsWith(key + "-")) ++records;
    }
    // There are three index records after two rounds, so the second round adds none.
    EXPECT_EQ(records, 3);
    EXPECT_EQ(openName(1), "C:\\DATA\\ONE.MEM") << "opened in this instance";
    expectCurrent(0);
}

// Without a DB Name the registration stops with an Error status, stores nothing and logs under the
// RegisterDatabase label.
TEST_F(AddDatabaseTest, RequestWithoutFileNameCataloguesNothing) {
    store::Gadget r = records_.BlankObject;
    set(r, "DB Path", "C:\\DATA\\");
    store::Session s = session();
    pools::RegisterDatabase(s, r);
    EXPECT_EQ(get(r, "DBGadgetStatus"), "Error");
    EXPECT_EQ(tables_.DBGadgetsCNTR(), 2);
    EXPECT_TRUE(memorizer_.calls.empty());
    ASSERT_FALSE(context_.errors.isEmpty());
    EXPECT_EQ(context_.errors.last().label, "RegisterDatabase Trapped Error");
}

}  // namespace
}  // namespace mnemora::testing
