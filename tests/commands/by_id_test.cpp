// RECALLBYID and FORGETBYID over a small catalogue: the registry and the pools ONE.MEM (1)
// and TWO.MEM (2), both open.
#include "commands/forget_by_id.h"
#include "commands/recall_by_id.h"
#include "store/read_gadget_by_id.h"
#include "tests/pools/catalogue_fixture.h"

namespace mnemora::testing {
namespace {

// The bool parameter is what onDatabase returns, so every test here runs once per backend, named
// Database and Files by the instantiation at the end of the file.
class ByIdCommands : public CatalogueFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool onDatabase() const override { return GetParam(); }

protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // A fatal assertion or a skip inside the base SetUp only leaves that function, so this
        // check keeps the pools from being opened on a fixture that is not ready.
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(open(1).Name.isEmpty());
        ASSERT_TRUE(open(2).Name.isEmpty());
    }

    // Stores an object with one property in pool `index`; returns its identifier.
    std::int32_t store(int index, const QString& name) {
        // EXPECT rather than ASSERT throughout, because gtest's ASSERT macros return void and
        // cannot be used in a function that returns the identifier; a failed step is recorded and
        // the helper carries on.
        EXPECT_EQ(switchTo(index), QStringLiteral("OK"));
        auto& objects = *pools_.ObjectsRS;
        EXPECT_TRUE(objects.addNew());
        EXPECT_TRUE(objects.setValue(QStringLiteral("Name"), name));
        EXPECT_TRUE(objects.update());
        // The row id of the object just updated becomes its identifier and is written as the
        // property row's ObjectID, which links the Colour property to it; for "alpha" the stored
        // value is "alpha red".
        const auto id = std::int32_t(objects.lastModified().rowId);
        auto& props = *pools_.PropsRS;
        EXPECT_TRUE(props.addNew());
        EXPECT_TRUE(props.setValue(QStringLiteral("ObjectID"), id));
        EXPECT_TRUE(props.setValue(QStringLiteral("Property"), QStringLiteral("Colour")));
        EXPECT_TRUE(props.setValue(QStringLiteral("ValueAlpha"), name + QStringLiteral(" red")));
        EXPECT_TRUE(props.update());
        return id;
    }

    store::Gadget recall(std::int32_t id, QString clause) {
        store::Session s = session();
        return commands::RecallByID(s, id, clause);
    }
    store::Gadget forget(std::int32_t id, QString clause) {
        store::Session s = session();
        return commands::ForgetByID(s, id, clause);
    }
};

TEST_P(ByIdCommands, RecallReadsFromTheNamedPoolOrPoolOne) {
    const std::int32_t inOne = store(1, QStringLiteral("alpha"));
    const std::int32_t inTwo = store(2, QStringLiteral("beta"));
    struct Case {
        const char* clause;
        std::int32_t id;
        const char* name;  // expected Name of the result
        int current;       // the pool current afterwards
    } cases[] = {
        {"", inOne, "alpha", 1},  // no clause: pool 1, whatever was current
        {"from TWO.MEM", inTwo, "beta", 2},
        {"FROM two.mem", inTwo, "beta", 2},
        {"from C:\\DATA\\ONE.MEM", inOne, "alpha", 1},
        {"", 4242, "ERROR: Object read failed to locate the object #: 4242", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clause);
        // Starting each case from the other pool makes the pool current afterwards show the
        // command's own choice: for the first case pool 2 is made current, and a recall with no
        // clause must still end on pool 1.
        ASSERT_EQ(switchTo(c.current == 1 ? 2 : 1), QStringLiteral("OK"));
        const int checksBefore = context_.checkTraces;
        // Replacing C:\DATA with dataFolder_ makes the full-path clause point at the folder the
        // fixture keeps its pools in.
        const store::Gadget result = recall(c.id, QString::fromLatin1(c.clause).replace(QStringLiteral("C:\\DATA"), dataFolder_));
        EXPECT_EQ(result.Name, QString::fromLatin1(c.name));
        EXPECT_EQ(tables_.DBGadgetsPTR, c.current);
        // The count rises by exactly one in every case, including the miss on 4242, whose Name
        // carries the error text.
        EXPECT_EQ(context_.checkTraces, checksBefore + 1) << "every recall ends by saving a full trace";
        // Only a found object has a nonzero ObjectID; its single property sits at position 1 of
        // Propity, matching TotalProperties 1.
        if (result.ObjectID != 0) {
            EXPECT_EQ(result.TotalProperties, 1);
            EXPECT_EQ(*result.Propity.at(1), QStringLiteral("Colour"));
        }
    }
}

// An unknown pool fails before any read: the Name repeats the clause, the last message is titled
// RecallByID Failure, and the error text is the identifier followed by "/NOWHERE.MEM / Find Index
// Failed".
TEST_P(ByIdCommands, RecallFromAnUnknownPoolReportsAndReadsNothing) {
    const std::int32_t id = store(1, QStringLiteral("alpha"));
    const store::Gadget result = recall(id, QStringLiteral("from NOWHERE.MEM"));
    EXPECT_EQ(result.Name, QStringLiteral("Could not Create: from NOWHERE.MEM"));
    ASSERT_FALSE(context_.messages.isEmpty());
    EXPECT_EQ(context_.messages.last().title, QStringLiteral("RecallByID Failure"));
    ASSERT_FALSE(context_.errors.isEmpty());
    EXPECT_EQ(context_.errors.last().label, QStringLiteral("FXN RecallByID Find DB Error: "));
    EXPECT_EQ(context_.errors.last().text, QString::number(id) + QStringLiteral("/NOWHERE.MEM / Find Index Failed"));
}

TEST_P(ByIdCommands, ForgetDeletesFromTheNamedOrCurrentPool) {
    const std::int32_t inOne = store(1, QStringLiteral("alpha"));
    const std::int32_t inTwo = store(2, QStringLiteral("beta"));

    ASSERT_EQ(switchTo(1), QStringLiteral("OK"));
    // Pool 1 is current, so deleting through the clause shows that FORGETBYID switches to the
    // named pool and leaves it current.
    store::Gadget result = forget(inTwo, QStringLiteral("from TWO.MEM"));
    EXPECT_EQ(result.Name, QStringLiteral("OK"));
    EXPECT_EQ(get(result, QStringLiteral("Delete Results")), QStringLiteral("OK"));
    EXPECT_EQ(tables_.DBGadgetsPTR, 2) << "the named pool stays current";
    EXPECT_EQ(objectsIn(kPoolTwo), 0);
    // With pool 2 current, this zero is the count of Props rows left once beta's single Colour row
    // is removed.
    EXPECT_EQ(pools_.PropsRS->recordCount(), 0) << "the object's properties go with it";

    // No clause: the current pool (2) is used, where the object of pool 1 does not exist.
    result = forget(inOne, QString());
    EXPECT_EQ(result.Name, QStringLiteral("NOT FOUND"));
    EXPECT_EQ(objectsIn(kPoolOne), 1);

    // A bare file name without "from" also names the pool.
    result = forget(inOne, QStringLiteral("ONE.MEM"));
    EXPECT_EQ(result.Name, QStringLiteral("OK"));
    EXPECT_EQ(objectsIn(kPoolOne), 0);
}

// The unknown-pool result differs from RECALLBYID's: it is the clause followed by " NOT FOUND",
// copied into an Error property too, and pool 1 keeps its object.
TEST_P(ByIdCommands, ForgetFromAnUnknownPoolDeletesNothing) {
    const std::int32_t id = store(1, QStringLiteral("alpha"));
    const store::Gadget result = forget(id, QStringLiteral("from NOWHERE.MEM"));
    EXPECT_EQ(result.Name, QStringLiteral("from NOWHERE.MEM NOT FOUND"));
    EXPECT_EQ(get(result, QStringLiteral("Error")), result.Name);
    EXPECT_EQ(objectsIn(kPoolOne), 1);
}

// Param true runs the database backend and false the file backend; the lambda turns the bool into
// the readable suffix of each test name.
INSTANTIATE_TEST_SUITE_P(EachBackend, ByIdCommands, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Database" : "Files"); });

}  // namespace
}  // namespace mnemora::testing
