// FORGET over the registry (pool 0) and the pools ONE.MEM (1) and TWO.MEM (2), both open.
// The restart that follows a forgotten pool is recorded, not run.
#include "commands/forget.h"
#include "tests/commands/recall_fixture.h"

namespace mnemora::testing {
namespace {

// Parameterised like the other command tests: the bool selects the database or the file backend
// through onDatabase.
class ForgetCommand : public RecallFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool onDatabase() const override { return GetParam(); }

protected:
    // Runs FORGET with pool `current` current.
    store::Gadget forget(const QString& request, const QString& source, int current = 1) {
        // Runs FORGET with recorded restart steps. Switching first fixes which pool is current
        // when the command starts (pool 1 by default). The request and source are kept in p1_ and
        // p2_ because Forget can change them, as the trimmed request read back later shows; the
        // callbacks only append to calls_, so the order of a restart can be checked without one
        // running.
        EXPECT_EQ(switchTo(current), QStringLiteral("OK"));
        p1_ = request;
        p2_ = source;
        store::Session s = session();
        commands::RecallEnvironment recallEnv{recallScope_, developmentMode_, userCancelFlag_, {}, {}};
        commands::ForgetEnvironment env{recallEnv, {}, {}, {}};
        env.clearTrace = [this] { calls_.push_back(QStringLiteral("clear trace")); };
        // The start-up of a restart: it is logged with the gadget's Name, then onRestart_ runs if
        // a test has set one, which lets ForgetRestart reload the catalogue at this point; the
        // gadget comes back unchanged.
        env.initQXB = [this](store::Gadget& g) -> Result<store::Gadget> {
            calls_.push_back(QStringLiteral("InitQXB ") + g.Name);
            if (onRestart_) onRestart_();
            return g;
        };
        env.wakeUp = [this](store::Gadget& g) -> Result<store::Gadget> {
            calls_.push_back(QStringLiteral("WakeUp ") + g.Name);
            // Waking the application named failingApp_ returns an error, which the pool test
            // expects to see as NOT FOUND against that application.
            if (g.Name == failingApp_) return Error{3, QStringLiteral("wake failed")};
            return g;
        };
        return commands::Forget(s, env, p1_, p2_);
    }

    // Adds an application gadget to AppGadgets; after a pool is forgotten each one is woken in the
    // order attached, and the result records the outcome under its name.
    void attach(const QString& name) {
        store::Gadget app;
        app.Name = name;
        (void)tables_.AppGadgets.append(app);
    }
    // A catalogue object in the registry, as loading the pools reads them.
    std::int32_t catalogue(const QString& name, const QString& dbName) {
        // The DB Name property ties the entry to a pool file; forgetting a pool deletes the
        // entries whose DB Name matches it.
        return storeObject(0, name, {{QStringLiteral("DB Name"), dbName}, {QStringLiteral("Path"), QStringLiteral("C:\\DATA\\")}});
    }
    int errorsStartingWith(const QString& prefix) const {
        int n = 0;
        // The bool from startsWith adds 0 or 1.
        for (const Entry& e : context_.errors) n += e.label.startsWith(prefix);
        return n;
    }

    // Hold the command's two arguments after the call, for tests that check what it left in them.
    QString p1_, p2_;
    QStringList calls_;
    QString failingApp_;
    std::function<void()> onRestart_;  // what the start-up of a restart does here
};

// Each case uses fresh objects in both pools and checks which pool lost them; only the selected
// pool may end with zero.
TEST_P(ForgetCommand, AllObjectsEmptiesOnlyTheSelectedPool) {
    struct Case {
        const char* source;
        int current;
        int leftInOne, leftInTwo;
    } cases[] = {
        {"from ONE.MEM", 2, 0, 2},
        {"TWO.MEM", 1, 2, 0},
        {"", 2, 2, 0},       // the current pool
        {"BRAIN", 1, 0, 2},  // a brain clause switches nothing: still the current pool
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Both pools are reset for each case: every object deleted, then "a" with a Colour and "b"
        // without, so each case starts from two objects per pool.
        for (int pool : {1, 2}) {
            ASSERT_EQ(switchTo(pool), QStringLiteral("OK"));
            ASSERT_TRUE(pools_.MyDB->execute(QStringLiteral("DELETE Objects.* FROM Objects ")));
            storeObject(pool, QStringLiteral("a"), {{QStringLiteral("Colour"), QStringLiteral("red")}});
            storeObject(pool, QStringLiteral("b"));
        }
        // Spaces around the request test the trimming; the source picks the pool: "from ONE.MEM"
        // empties pool 1 though pool 2 is current, while "" and "BRAIN" empty whichever pool is
        // current.
        const store::Gadget result = forget(QStringLiteral(" all objects "), QString::fromLatin1(c.source), c.current);
        EXPECT_EQ(result.Name, QStringLiteral("OK"));
        EXPECT_EQ(p1_, QStringLiteral("all objects")) << "MNP1 comes back trimmed";
        EXPECT_EQ(objectsIn(kPoolOne), c.leftInOne);
        EXPECT_EQ(objectsIn(kPoolTwo), c.leftInTwo);
        EXPECT_EQ(tables_.DBGadgetsPTR, c.current) << "the pool current before is current again";
    }
    // None of the four cases logs an error.
    EXPECT_EQ(context_.errors.size(), 0);
}

TEST_P(ForgetCommand, UnknownPoolDeletesNothing) {
    storeObject(1, QStringLiteral("alpha"));
    const store::Gadget result = forget(QStringLiteral("ALL OBJECTS"), QStringLiteral("from NOWHERE.MEM"));
    // The result is the source text followed by " NOT FOUND", the same shape FORGETBYID gives.
    EXPECT_EQ(result.Name, QStringLiteral("from NOWHERE.MEM NOT FOUND"));
    EXPECT_EQ(get(result, QStringLiteral("Error")), result.Name);
    EXPECT_EQ(objectsIn(kPoolOne), 1);
}

TEST_P(ForgetCommand, OneObjectByName) {
    storeObject(1, QStringLiteral("alpha"), {{QStringLiteral("Colour"), QStringLiteral("red")}});
    storeObject(1, QStringLiteral("twin"));
    storeObject(2, QStringLiteral("twin"));

    // Alpha is removed from pool 1 through the clause while pool 2 stays current; the twin in pool
    // 1 is left.
    store::Gadget result = forget(QStringLiteral("ALPHA"), QStringLiteral("from ONE.MEM"), 2);
    EXPECT_EQ(result.Name, QStringLiteral("OK"));
    EXPECT_EQ(objectsIn(kPoolOne), 1);
    EXPECT_EQ(tables_.DBGadgetsPTR, 2);

    struct Case {
        const char* name;
        const char* source;
    } misses[] = {
        {"twin", ""},  // held by two objects: "Found Multiple" deletes nothing
        {"missing", "from TWO.MEM"},
        {"", ""},
    };
    // Each miss leaves one object in each pool; the Name joins request and source with single
    // spaces, so {"missing", "from TWO.MEM"} gives "Error Forgetting missing from TWO.MEM" and the
    // empty case gives "Error Forgetting " followed by a second space.
    for (const auto& c : misses) {
        SCOPED_TRACE(c.name);
        result = forget(QString::fromLatin1(c.name), QString::fromLatin1(c.source));
        EXPECT_EQ(result.Name, QStringLiteral("Error Forgetting ") + QString::fromLatin1(c.name) + QLatin1Char(' ') +
                                   QString::fromLatin1(c.source));
        EXPECT_EQ(get(result, QStringLiteral("Forget didn't find Object")), QStringLiteral("Error"));
        EXPECT_EQ(objectsIn(kPoolOne), 1);
        EXPECT_EQ(objectsIn(kPoolTwo), 1);
    }
}

// Found by a search of every pool, the object is deleted from its own pool, never the
// object that has the same identifier in the current pool.
TEST_P(ForgetCommand, ObjectFoundInAnotherPoolIsDeletedThere) {
    const std::int32_t inOne = storeObject(1, QStringLiteral("alpha"));
    const std::int32_t inTwo = storeObject(2, QStringLiteral("beta"));
    // Both pools were empty, so their first objects share an identifier; deleting that identifier
    // in the current pool would remove alpha instead of beta.
    ASSERT_EQ(inOne, inTwo);
    // No clause and pool 1 current: beta exists only in pool 2.
    const store::Gadget result = forget(QStringLiteral("beta"), QString(), 1);
    EXPECT_EQ(result.Name, QStringLiteral("OK"));
    EXPECT_EQ(objectsIn(kPoolOne), 1);
    EXPECT_EQ(objectsIn(kPoolTwo), 0);
    EXPECT_EQ(tables_.DBGadgetsPTR, 1);
}

TEST_P(ForgetCommand, ListByValueNamesTheCarriersAndDeletesNothing) {
    // Only apple and cherry carry Colour=red in ONE.MEM: cherry shows that property and value
    // match without regard to case, rose has the value under another property, and brick is in
    // pool 2.
    storeObject(1, QStringLiteral("apple"), {{QStringLiteral("Colour"), QStringLiteral("red")}});
    storeObject(1, QStringLiteral("sky"), {{QStringLiteral("Colour"), QStringLiteral("blue")}});
    storeObject(1, QStringLiteral("rose"), {{QStringLiteral("Shade"), QStringLiteral("red")}});
    storeObject(1, QStringLiteral("cherry"), {{QStringLiteral("colour"), QStringLiteral("RED")}});
    storeObject(2, QStringLiteral("brick"), {{QStringLiteral("Colour"), QStringLiteral("red")}});

    const store::Gadget result = forget(QStringLiteral("ALL THINGS WITH: Colour=red"), QStringLiteral("from ONE.MEM"), 2);
    // The carriers come back as numbered "Name n" rows; no object is deleted and the current pool
    // is unchanged.
    EXPECT_EQ(rowsNamed(result, QStringLiteral("Name ")),
              (Rows{{QStringLiteral("Name 1"), QStringLiteral("apple")}, {QStringLiteral("Name 2"), QStringLiteral("cherry")}}));
    EXPECT_EQ(objectsIn(kPoolOne), 4);
    EXPECT_EQ(objectsIn(kPoolTwo), 1);
    EXPECT_EQ(tables_.DBGadgetsPTR, 2);

    // With no property name before "=", nothing is listed and one Forget Trapped error is logged
    // instead.
    const store::Gadget none = forget(QStringLiteral("ALL THINGS WITH: =red"), QStringLiteral("from ONE.MEM"));
    EXPECT_EQ(none.TotalProperties, 0);
    EXPECT_EQ(errorsStartingWith(QStringLiteral("Forget Trapped")), 1) << "a missing criterion is logged";
}

TEST_P(ForgetCommand, ForgettingAPoolDeletesItsCatalogueEntriesAndRestarts) {
    // Two registry entries point at ONE.MEM and one at TWO.MEM; VIEWER is set up to fail its
    // wake-up.
    catalogue(QStringLiteral("ONE.MEM-1"), QStringLiteral("ONE.MEM"));
    catalogue(QStringLiteral("ONE.MEM-7"), QStringLiteral("ONE.MEM"));
    catalogue(QStringLiteral("TWO.MEM-2"), QStringLiteral("TWO.MEM"));
    attach(QStringLiteral("EDITOR"));
    attach(QStringLiteral("VIEWER"));
    failingApp_ = QStringLiteral("VIEWER");

    // The request names the pool in lower case; the result Name keeps it as given, while both
    // ONE.MEM entries are found, listed and deleted, numbered from 1 in the order they were
    // stored.
    const store::Gadget result = forget(QStringLiteral("one.mem"), QStringLiteral("FROM LONG TERM MEMORY"));
    EXPECT_EQ(result.Name, QStringLiteral("one.mem memories pool forgotten"));
    EXPECT_EQ(get(result, QStringLiteral("Deleting 1")), QStringLiteral("ONE.MEM-1"));
    EXPECT_EQ(get(result, QStringLiteral("Deleting 2")), QStringLiteral("ONE.MEM-7"));
    EXPECT_EQ(get(result, QStringLiteral("Delete Results 1")), QStringLiteral("OK"));
    EXPECT_EQ(get(result, QStringLiteral("Delete Results 2")), QStringLiteral("OK"));
    EXPECT_EQ(get(result, QStringLiteral("EDITOR")), QStringLiteral("Restarted"));
    EXPECT_EQ(get(result, QStringLiteral("VIEWER")), QStringLiteral("NOT FOUND")) << "its wake-up failed";
    EXPECT_EQ(errorsStartingWith(QStringLiteral("Forget Trapped")), 1);
    // The restart order: the trace is cleared, the start-up runs on a gadget named Reset, then
    // each attached application is woken in the order attached.
    EXPECT_EQ(calls_, (QStringList{QStringLiteral("clear trace"), QStringLiteral("InitQXB Reset"),
                                   QStringLiteral("WakeUp EDITOR"), QStringLiteral("WakeUp VIEWER")}));
    // onRestart_ is not set here, so nothing reopens a pool: the current database and every entry
    // of OpenDBs are left closed.
    EXPECT_FALSE(pools_.MyDB);
    for (int i = 0; i < pools_.OpenDBs.size(); ++i) EXPECT_FALSE(*pools_.OpenDBs.at(i)) << i;
    EXPECT_EQ(objectsIn(kRegistry), 1) << "only TWO.MEM's entry is left";
    EXPECT_EQ(objectsIn(kPoolOne), 0);
}

TEST_P(ForgetCommand, PoolForgettingThatWouldLoseTheRegistryOrFindsNothingChangesNothing) {
    // Both entries carry the same DB Name, and one of them is the registry's own, so forgetting
    // that file would take the registry with it.
    catalogue(QStringLiteral("ONE.MEM-1"), QStringLiteral("SHARED.MEM"));
    catalogue(QStringLiteral("KDSREG.KDS-0"), QStringLiteral("SHARED.MEM"));
    attach(QStringLiteral("EDITOR"));

    // A "brain" source selects pool forgetting, as FROM LONG TERM MEMORY does.
    store::Gadget result = forget(QStringLiteral("SHARED.MEM"), QStringLiteral("brain"));
    EXPECT_EQ(result.Name, QStringLiteral("System File Deleted"));
    EXPECT_EQ(get(result, QStringLiteral("System File")), QStringLiteral("Deleted"));
    // Every catalogue object is listed, the registry's and those around it.
    EXPECT_EQ(get(result, QStringLiteral("Deleting 1")), QStringLiteral("KDSREG.KDS-0"));
    EXPECT_EQ(get(result, QStringLiteral("Deleting 2")), QStringLiteral("ONE.MEM-1"));
    // Each listed entry also carries its positive registry identifier.
    EXPECT_GT(get(result, QStringLiteral("Deleting ID1")).toInt(), 0);
    EXPECT_GT(get(result, QStringLiteral("Deleting ID2")).toInt(), 0);
    // The first delete reports NOT FOUND; the listing puts the registry's entry first although it
    // was stored second.
    EXPECT_EQ(get(result, QStringLiteral("Delete Results 1")), QStringLiteral("NOT FOUND"));
    EXPECT_EQ(objectsIn(kRegistry), 2) << "not even the entry listed before the registry's goes";

    // An unknown file and an empty name both fail, each adding one Forget Not trapped Error whose
    // text starts "No System files found".
    for (const char* name : {"NOPE.MEM", ""}) {
        SCOPED_TRACE(name);
        const int before = errorsLabelled(QStringLiteral("Forget Not trapped Error"));
        result = forget(QString::fromLatin1(name), QStringLiteral("From: Brain"));
        EXPECT_EQ(result.Name, QStringLiteral("Forget From Brain Failed"));
        EXPECT_EQ(get(result, QStringLiteral("DB Delete Failed")), QStringLiteral("No Database Found"));
        EXPECT_EQ(errorsLabelled(QStringLiteral("Forget Not trapped Error")), before + 1);
        EXPECT_TRUE(context_.errors.last().text.startsWith(QStringLiteral("No System files found")));
    }
    // None of the failures cleared the trace or restarted; the registry keeps both entries and
    // pool 1, current on entry, stays current.
    EXPECT_TRUE(calls_.isEmpty()) << "no restart";
    EXPECT_EQ(objectsIn(kRegistry), 2);
    EXPECT_EQ(tables_.DBGadgetsPTR, 1);
}

// The registry holds every client's catalogue: ALL OBJECTS refuses it however it is reached,
// and empties an ordinary pool as before.
TEST_P(ForgetCommand, AllObjectsNeverEmptiesTheRegistry) {
    storeObject(0, QStringLiteral("catalogue entry"));
    storeObject(1, QStringLiteral("alpha"));
    // The registry is reached three ways: current with no clause, named after "from" while pool 1
    // is current, and named bare while pool 2 is current.
    for (const auto& [source, current] : {std::pair{"", 0}, std::pair{"from KDSREG.KDS", 1}, std::pair{"KDSREG.KDS", 2}}) {
        SCOPED_TRACE(source);
        const store::Gadget result = forget(QStringLiteral("ALL OBJECTS"), QString::fromLatin1(source), current);
        EXPECT_TRUE(result.Name.startsWith(QStringLiteral("Refused: ALL OBJECTS never empties the registry pool ")))
            << result.Name.toStdString();
        // The refusal names the registry file, deletes nothing and leaves the pool current on
        // entry current.
        EXPECT_TRUE(result.Name.contains(kRegistry));
        EXPECT_EQ(objectsIn(kRegistry), 1);
        EXPECT_EQ(tables_.DBGadgetsPTR, current);
    }
    // The same request still empties pool 1 and leaves the registry's object.
    EXPECT_EQ(forget(QStringLiteral("ALL OBJECTS"), QString(), 1).Name, QStringLiteral("OK"));
    EXPECT_EQ(objectsIn(kPoolOne), 0);
    EXPECT_EQ(objectsIn(kRegistry), 1);
}

// The restart numbers the catalogue afresh: the pool current on entry is found again by its
// file; when it is the pool forgotten, the registry stays current.
class ForgetRestart : public ForgetCommand {
protected:
    // TEST_F gives this fixture no parameter, so onDatabase is fixed to the file backend instead
    // of calling GetParam.
    bool onDatabase() const override { return false; }

protected:
    // The early return stops a failed or skipped base SetUp from going on; only ONE.MEM is then
    // catalogued, so forgetting it deletes a single entry.
    void SetUp() override {
        ForgetCommand::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        catalogue(QStringLiteral("ONE.MEM-1"), QStringLiteral("ONE.MEM"));
        // Runs from the start-up callback, so the reload happens after the entry is deleted and
        // before the command settles on the current pool again.
        onRestart_ = [this] {
            // The catalogue as loading it finds it now: TWO.MEM alone, under number 1.
            openRegistryAsPoolZero();
            addPool(QStringLiteral("TWO.MEM-2"), QStringLiteral("C:\\DATA\\"), QStringLiteral("TWO.MEM"), 12);
            ASSERT_TRUE(open(1).Name.isEmpty());
            // Leaving the registry current means that any other pool current afterwards was chosen
            // by the command.
            ASSERT_EQ(switchTo(0), QStringLiteral("OK"));
        };
    }
    // Forgets ONE.MEM with pool `current` current; unlike the test without onRestart_, a
    // successful restart must leave a database open.
    void forgetOneWith(int current) {
        const store::Gadget result = forget(QStringLiteral("ONE.MEM"), QStringLiteral("BRAIN"), current);
        EXPECT_EQ(result.Name, QStringLiteral("ONE.MEM memories pool forgotten"));
        EXPECT_EQ(errorsStartingWith(QStringLiteral("Forget Trapped")), 0);
        ASSERT_TRUE(pools_.MyDB);
    }
};

// TWO.MEM was pool 2 on entry and is pool 1 after the reload, so the command found it by its file,
// not by its old number.
TEST_F(ForgetRestart, AnotherPoolCurrentOnEntryIsFoundAgainByItsFile) {
    forgetOneWith(2);
    EXPECT_EQ(tables_.DBGadgetsPTR, 1);
    EXPECT_EQ(pools_.MyDB->name().toUpper(), kPoolTwo);
}

// ONE.MEM is no longer catalogued, so the registry, pool 0, stays current.
TEST_F(ForgetRestart, TheForgottenPoolCurrentOnEntryLeavesTheRegistryCurrent) {
    forgetOneWith(1);
    EXPECT_EQ(tables_.DBGadgetsPTR, 0);
    EXPECT_EQ(pools_.MyDB->name().toUpper(), kRegistry);
}

INSTANTIATE_TEST_SUITE_P(EachBackend, ForgetCommand, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Database" : "Files"); });

}  // namespace
}  // namespace mnemora::testing
