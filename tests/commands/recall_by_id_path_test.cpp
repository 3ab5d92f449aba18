// RECALLBYID with a path clause naming a file the catalogue does not hold: the pool is made
// from the template C:\APP\Empty.mem, catalogued and made current, and, being new, holds
// no object.
#include "commands/recall_by_id.h"
#include "tests/pools/catalogue_fixture.h"

#include <QFileInfo>

namespace mnemora::testing {
namespace {

class RecallByIdPath : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        createEmptyTemplate();
    }
};

TEST_F(RecallByIdPath, UnregisteredFileIsCreatedAndTheObjectNotFound) {
    QString clause = "from C:\\DATA\\FRESH.MEM";
    store::Session s = session();
    const store::Gadget result = commands::RecallByID(s, 7, clause);

    EXPECT_EQ(result.Name, "ERROR: Object read failed to locate the object #: 7");
    EXPECT_TRUE(QFileInfo(hostPath("C:\\DATA\\FRESH.MEM")).isFile());
    ASSERT_EQ(tables_.DBGadgetsCNTR(), 3);
    EXPECT_EQ(get(*tables_.DBGadgets.at(3), "DB Name"), "FRESH.MEM");
    EXPECT_EQ(get(*tables_.DBGadgets.at(3), "Created by"), "Mnemora RecallByID");
    expectCurrent(3);
    EXPECT_TRUE(context_.errors.isEmpty()) << context_.errors.first().label.toStdString();
}

TEST_F(RecallByIdPath, FileThatCannotBeMadeReportsAndReadsNothing) {
    QString clause = "from C:\\NOWHERE\\FRESH.MEM";
    store::Session s = session();
    const store::Gadget result = commands::RecallByID(s, 7, clause);

    EXPECT_EQ(result.Name, "ERROR: Object read failed to locate the object #: 7");
    EXPECT_EQ(tables_.DBGadgetsCNTR(), 2);
    ASSERT_FALSE(context_.errors.isEmpty());
    EXPECT_EQ(context_.errors.last().label, "FXN RecallByID Add DB Error");
}

}  // namespace
}  // namespace mnemora::testing
