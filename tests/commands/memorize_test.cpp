// MEMORIZE over the small catalogue (registry 0, ONE.MEM 1, TWO.MEM 2, both open) with the
// template C:\APP\Empty.mem, running the real commands underneath: the stores into the
// registry go through MEMORIZE itself, stored copies are reloaded through RECALLBYID.
#include "commands/memorize.h"
#include "commands/recall_by_id.h"
#include "tests/pools/catalogue_fixture.h"

#include <functional>
#include <optional>

namespace mnemora::testing {
namespace {

// The bool selects the backend through onDatabase. The fixture keeps its own Session in live_,
// with a memorizer and a by-identifier recaller wired into it, and checks results both in the
// catalogue tables and by reading the pool files directly.
class MemorizeTest : public CatalogueFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool onDatabase() const override { return GetParam(); }

    void SetUp() override {
        CatalogueFixture::SetUp();
        // Each step that can fail fatally is followed by a return, since a failed ASSERT only
        // leaves the function it was in.
        if (HasFatalFailure() || IsSkipped()) return;
        createEmptyTemplate();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(open(1).Name.isEmpty());
        ASSERT_TRUE(open(2).Name.isEmpty());
        // live_ is an optional so it is built only once the pools are open. The two helpers are
        // made on *live_ and then hooked into it; being declared after live_, they are destroyed
        // before it.
        live_.emplace(PoolFixture::session());
        live_->windows = &windows_;
        memorizer_ = std::make_unique<commands::SessionMemorizer>(*live_);
        byId_ = std::make_unique<commands::SessionByIdRecaller>(*live_);
        live_->memorizer = memorizer_.get();
        live_->byIdRecaller = byId_.get();
    }

    store::Gadget gadget(const QString& name, const QString& colour = "red") {
        store::Gadget g;
        g.Name = name;
        // Every test gadget is a Thing with one Colour property, red unless given.
        g.Type = "Thing";
        set(g, "Colour", colour);
        return g;
    }

    // The clause is passed as a modifiable string because Memorize can rewrite it, as the
    // /Type=jet case shows.
    store::Gadget memorize(store::Gadget& g, QString& clause) { return commands::Memorize(*live_, g, clause); }

    // How many objects named `name` the pool file holds, read through a connection of its own.
    int countNamed(const QString& file, const QString& name) {
        // -1 marks a file or table that could not be opened, which no expected count equals; an
        // empty table gives 0 because moveFirst fails.
        auto db = pools_.Workspace->openDatabase(file);
        if (!db) return -1;
        auto objects = db.value()->openRecordset("Objects");
        if (!objects) return -1;
        int count = 0;
        if (!objects.value()->moveFirst()) return 0;
        while (!objects.value()->eof()) {
            if (objects.value()->value("Name").valueOr({}).toString() == name) ++count;
            (void)objects.value()->moveNext();
        }
        return count;
    }
    QString storedValue(const QString& file, std::int32_t id, const QString& property) {
        auto db = pools_.Workspace->openDatabase(file);
        if (!db) return {};
        auto props = db.value()->openRecordset("Props");
        // Seeking "=" on the ObjectID index lands on the object's first Props row; the loop walks
        // on while rows still belong to it and returns the ValueAlpha of the first row with that
        // Property, or an empty string.
        if (!props || !props.value()->setIndex("ObjectID") || !props.value()->seek("=", id)) return {};
        while (!props.value()->noMatch() && !props.value()->eof() &&
               props.value()->value("ObjectID").valueOr({}).toInt() == id) {
            if (props.value()->value("Property").valueOr({}).toString() == property)
                return props.value()->value("ValueAlpha").valueOr({}).toString();
            (void)props.value()->moveNext();
        }
        return {};
    }
    // Matches the label only, for entries checked by label alone, such as Memorize Time.
    bool hasEntry(const QString& label) const {
        for (const Entry& e : context_.traces) {
            if (e.label == label) return true;
        }
        return false;
    }

    std::optional<store::Session> live_;
    std::unique_ptr<commands::SessionMemorizer> memorizer_;
    std::unique_ptr<commands::SessionByIdRecaller> byId_;
};

TEST_P(MemorizeTest, ClauseChoosesThePool) {
    struct Case {
        const char* clause;
        int currentBefore;
        int pool;            // where the gadget is stored and which pool is current afterwards
        const char* after;   // the caller's clause afterwards
    } cases[] = {
        {"", 2, 1, ""},  // no clause: pool 1 whatever was current
        {"IN TWO.MEM", 1, 2, "IN TWO.MEM"},
        {"IN two.mem/Type=jet", 1, 2, "IN two.mem"},
        {"IN  TWO.MEM  ", 1, 2, "IN  TWO.MEM  "},
        {"IN C:\\DATA\\TWO.MEM", 1, 2, "IN C:\\DATA\\TWO.MEM"},
        {"IN KDSREG.KDS", 1, 0, "IN KDSREG.KDS"},
        {"IN TWO.MEM/Type=Access", 1, 1, "IN TWO.MEM"},  // not Jet: the current pool
        {"in TWO.MEM", 1, 1, "in TWO.MEM"},              // only "IN " in capitals names a pool
        {"TWO.MEM", 1, 1, "TWO.MEM"},
    };
    // Indexed by pool number, so files[c.pool] is the file that must hold the gadget.
    const QString files[] = {kRegistry, kPoolOne, kPoolTwo};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clause);
        ASSERT_EQ(switchTo(c.currentBefore), "OK");
        // A new name per case (g1, g2, ...) keeps each count to the gadget stored in that case.
        const QString name = QStringLiteral("g%1").arg(++n);
        store::Gadget g = gadget(name);
        // Replacing C:\DATA with dataFolder_ lets the full-path case point at the folder TWO.MEM
        // is kept in.
        QString clause = QString::fromLatin1(c.clause).replace(QStringLiteral("C:\\DATA"), dataFolder_);
        const int checks = context_.checkTraces;

        const store::Gadget result = memorize(g, clause);

        // On success Status is empty, the caller's gadget gets the new identifier and the result
        // carries the same one.
        EXPECT_EQ(result.Status, "");
        EXPECT_NE(g.ObjectID, 0);
        EXPECT_EQ(result.ObjectID, g.ObjectID);
        EXPECT_EQ(result.Name, name);
        // The clause comes back with any /Type= part removed and otherwise unchanged, spaces and
        // case included.
        EXPECT_EQ(clause, QString::fromLatin1(c.after).replace(QStringLiteral("C:\\DATA"), dataFolder_));
        EXPECT_EQ(tables_.DBGadgetsPTR, c.pool);
        // Exactly one copy in the chosen pool and none in the other two.
        for (int p = 0; p < 3; ++p) EXPECT_EQ(countNamed(files[p], name), p == c.pool ? 1 : 0) << "pool " << p;
        EXPECT_EQ(context_.checkTraces, checks + 1) << "the command ends by saving a full trace";
    }
    // g2 is the "IN TWO.MEM" case.
    EXPECT_TRUE(context_.traces.contains(Entry{"Memorizing", "Name: g2 / TWO.MEM"}));
    EXPECT_TRUE(hasEntry("Memorize Start *********************************"));
    EXPECT_TRUE(hasEntry("Memorize Time"));
    EXPECT_TRUE(hasEntry("Memorize End *********************************"));
    // gtest builds the streamed message only when the check fails, so first() is reached only on a
    // non-empty list.
    EXPECT_TRUE(context_.errors.isEmpty()) << context_.errors.first().label.toStdString();
}

// Missing files and folders: a matter of files only.
class MemorizeOnFilesTest : public MemorizeTest {
protected:
    bool onDatabase() const override { return false; }
};

// GONE.MEM is catalogued as pool 3 without a file, so the counter already reads 3 before any case.
TEST_F(MemorizeOnFilesTest, NothingIsWrittenWhereThePoolCannotBeUsed) {
    addPool("GONE.MEM-3", "C:\\DATA\\", "GONE.MEM", 13);  // catalogued, no file
    struct Case {
        const char* clause;
        const char* status;  // start of the result's Status
        const char* label;   // the error entry
    } cases[] = {
        {"IN NOWHERE.MEM", "Could not Create: IN NOWHERE.MEM", "FXN Memorize Find DB Error"},
        {"IN GONE.MEM", "Error Switching to Pool: File Not Found: C:\\DATA\\GONE.MEM", "FXN Memorize Switch DB Error"},
        {"IN C:\\NOWHERE\\X.MEM", "Error / Error: ", "FXN Memorize Add DB and Path Error"},
        {"IN Q:\\DATA\\X.MEM", "Error / Error: ", "FXN Memorize Add DB and Path Error"},
        {"IN C:\\DATA\\", "Error / Error: No Destination File Name", "FXN Memorize Add DB and Path Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clause);
        // Each case starts with pool 2 current and the error list cleared, so last() is that
        // case's entry.
        ASSERT_EQ(switchTo(2), "OK");
        context_.errors.clear();
        store::Gadget g = gadget("lost");
        QString clause = QString::fromLatin1(c.clause);

        const store::Gadget result = memorize(g, clause);

        // The Status start is compared, so any detail the failing step appends after it does not
        // matter.
        EXPECT_TRUE(result.Status.startsWith(QString::fromLatin1(c.status))) << result.Status.toStdString();
        ASSERT_FALSE(context_.errors.isEmpty());
        EXPECT_EQ(context_.errors.last().label, QString::fromLatin1(c.label));
        // Nothing was stored: the gadget gets no identifier, pool 2 is still current and no file
        // holds "lost".
        EXPECT_EQ(g.ObjectID, 0);
        expectCurrent(2);
        EXPECT_EQ(tables_.DBGadgetsCNTR(), 3) << "no pool was catalogued";
        for (const QString& file : {kRegistry, kPoolOne, kPoolTwo}) EXPECT_EQ(countNamed(file, "lost"), 0);
    }
    EXPECT_EQ(tables_.DBGadgetsCNTR(), 3);
}

TEST_P(MemorizeTest, NewFileIsCreatedRegisteredAndCurrent) {
    // NEW.MEM does not exist yet; the clause names it by full path.
    const QString file = dataFolder_ + "\\NEW.MEM";
    store::Gadget first = gadget("alpha", "red");
    QString clause = "IN " + file;
    store::Gadget result = memorize(first, clause);

    EXPECT_EQ(result.Status, "");
    // The new pool takes index 3, its entry named after the file with -1 and marked as created by
    // Memorize.
    ASSERT_EQ(tables_.DBGadgetsCNTR(), 3);
    EXPECT_EQ(tables_.DBGadgets.at(3)->Name, "NEW.MEM-1");
    EXPECT_EQ(get(*tables_.DBGadgets.at(3), "Created by"), "Mnemora Memorize");
    expectCurrent(3);
    EXPECT_EQ(countNamed(file, "alpha"), 1);
    // The catalogue lives on in the registry: the entry, the counter, this application's
    // record and the three index records.
    const QString key = pools::applicationKey(*tables_.DBGadgets.at(3));
    for (const QString& name : {QString("NEW.MEM-1"), QString("DBGadget Definition"), key, key + "-Objects",
                                key + "-Props", key + "-Methods"}) {
        EXPECT_EQ(countNamed(kRegistry, name), 1) << name.toStdString();
    }
    // The catalogue entry itself has a registry identifier.
    EXPECT_NE(tables_.DBGadgets.at(3)->ObjectID, 0);
}

TEST_P(MemorizeTest, SecondMemorizeIntoAFileUpdatesTheStoredObject) {
    const QString file = dataFolder_ + "\\NEW.MEM";
    store::Gadget first = gadget("alpha", "red");
    QString clause = "IN " + file;
    (void)memorize(first, clause);
    ASSERT_NE(first.ObjectID, 0);

    // Switching to pool 1 first makes the clause, not the current pool, pick NEW.MEM for the
    // second call.
    ASSERT_EQ(switchTo(1), "OK");
    store::Gadget second = gadget("alpha", "blue");
    clause = "IN " + file;
    const store::Gadget result = memorize(second, clause);
    EXPECT_EQ(result.Status, "");
    // Matched by name, the stored object keeps its identifier and its Colour is overwritten, so
    // one alpha remains, with blue.
    EXPECT_EQ(second.ObjectID, first.ObjectID);
    EXPECT_EQ(countNamed(file, "alpha"), 1);
    EXPECT_EQ(storedValue(file, first.ObjectID, "Colour"), "blue");
}

// A file on disk that the catalogue does not know is registered as it is, but this call
// stores nothing (the creation did not answer "OK"); the next one stores into it.
TEST_P(MemorizeTest, UncataloguedFileOnDiskIsRegisteredFirst) {
    // OLD.MEM exists on disk but has no catalogue entry.
    const QString file = dataFolder_ + "\\OLD.MEM";
    ASSERT_TRUE(createPoolAt(file));
    store::Gadget g = gadget("late");
    QString clause = "IN " + file;
    store::Gadget result = memorize(g, clause);
    // The first call registers the file, taking the counter from 2 to 3, and reports in Status
    // instead of storing.
    EXPECT_TRUE(result.Status.startsWith(file + ": Already On Disk / Dest File Exists")) << result.Status.toStdString();
    EXPECT_EQ(countNamed(file, "late"), 0);
    EXPECT_EQ(tables_.DBGadgetsCNTR(), 3);

    // The second call finds the file catalogued and stores into it without registering it again.
    result = memorize(g, clause);
    EXPECT_EQ(result.Status, "");
    EXPECT_EQ(countNamed(file, "late"), 1);
    EXPECT_EQ(tables_.DBGadgetsCNTR(), 3);
}

// Two catalogued pools share a file name in different folders; the identifier is looked up
// in the pool the clause names, never in the other one.
TEST_P(MemorizeTest, IdentifierComesOnlyFromTheNamedFile) {
    // Same file name ONE.MEM in another folder, catalogued as pool 3.
    const QString elsewhere = dataRoot_ + "\\ELSE\\ONE.MEM";
    ASSERT_TRUE(createPoolAt(elsewhere));
    addPool("ONE.MEM-3", dataRoot_ + "\\ELSE\\", "ONE.MEM", 13);
    ASSERT_TRUE(open(3).Name.isEmpty());

    ASSERT_EQ(switchTo(3), "OK");
    // Each pool gets one object, so both objects have identifier 1 in their own file.
    writeObject("other");  // ObjectID 1 of C:\ELSE\ONE.MEM
    ASSERT_EQ(switchTo(1), "OK");
    writeObject("shared");  // ObjectID 1 of C:\DATA\ONE.MEM

    store::Gadget g = gadget("shared");
    QString clause = "IN " + elsewhere;
    // Were the identifier of "shared" taken from the DATA pool, it would be 1 and would overwrite
    // "other" in the ELSE file.
    const store::Gadget result = memorize(g, clause);
    EXPECT_EQ(result.Status, "");
    EXPECT_EQ(countNamed(elsewhere, "other"), 1) << "the unrelated object at the same identifier is untouched";
    EXPECT_EQ(countNamed(elsewhere, "shared"), 1);
    EXPECT_EQ(countNamed(kPoolOne, "shared"), 1);
}

TEST_P(MemorizeTest, FailedWriteIsReportedInStatus) {
    // Another connection holds the write lock on TWO.MEM for the whole call.
    auto other = engine_->createWorkspace("other", engine::defaultAccount().name, engine::defaultAccount().password);
    ASSERT_TRUE(other);
    auto db = other.value()->openDatabase(kPoolTwo);
    ASSERT_TRUE(db);
    // The added row stays inside an open transaction until the rollback below, which keeps TWO.MEM
    // locked during the Memorize call.
    ASSERT_TRUE(other.value()->beginTrans());
    auto objects = db.value()->openRecordset("Objects");
    ASSERT_TRUE(objects);
    ASSERT_TRUE(objects.value()->addNew());
    ASSERT_TRUE(objects.value()->setValue("Name", "holder"));
    ASSERT_TRUE(objects.value()->update());

    store::Gadget g = gadget("blocked");
    QString clause = "IN TWO.MEM";
    const store::Gadget result = memorize(g, clause);
    EXPECT_TRUE(result.Status.startsWith("Error Writing Gadget: ")) << result.Status.toStdString();
    // The failed write leaves the gadget without an identifier.
    EXPECT_EQ(g.ObjectID, 0);
    (void)other.value()->rollback();
    // The rollback released the lock and dropped holder; the blocked gadget never reached the
    // file.
    EXPECT_EQ(countNamed(kPoolTwo, "blocked"), 0);

    // The same gadget once the lock is gone; the record's own Status does not come back.
    g.Status = "left over";
    const store::Gadget stored = memorize(g, clause);
    EXPECT_EQ(stored.Status, "");
    EXPECT_EQ(countNamed(kPoolTwo, "blocked"), 1);
}

TEST_P(MemorizeTest, StoresForRoutinesBelowLeaveTheTraceAlone) {
    store::Gadget g = gadget("quiet");
    QString clause = "IN ONE.MEM";
    const int checks = context_.checkTraces;
    // memorizer_ is the store that routines below MEMORIZE call; used directly it returns a Result
    // and, unlike the command, adds no full trace.
    Result<store::Gadget> stored = memorizer_->Memorize(g, clause);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Status, "");
    EXPECT_EQ(countNamed(kPoolOne, "quiet"), 1);
    EXPECT_EQ(context_.checkTraces, checks);
}

INSTANTIATE_TEST_SUITE_P(EachBackend, MemorizeTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Database" : "Files"); });

}  // namespace
}  // namespace mnemora::testing
