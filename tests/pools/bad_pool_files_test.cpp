// Files that are no pool (empty, cut off, another program's database, text, a pipe, a
// folder, a device) catalogued or registered beside the sound pools ONE.MEM and TWO.MEM:
// opening, switching and registering refuse them by name, and nothing meant for them
// reaches another pool.
#include "pools/add_database.h"
#include "tests/pools/bad_pool_files.h"
#include "tests/pools/catalogue_fixture.h"

#include <QFileInfo>

namespace mnemora::testing {
namespace {

const QString kBad = QStringLiteral("C:\\DATA\\BAD.MEM");

class BadPoolFileTest : public CatalogueFixture, public ::testing::WithParamInterface<BadFileCase> {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        createEmptyTemplate();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(open(1).Name.isEmpty());
        ASSERT_TRUE(open(2).Name.isEmpty());
        ASSERT_EQ(switchTo(1), "OK");
    }
    // The bad file's size, or -1 where it has none to keep (a pipe, a folder, a device).
    qint64 sizeOf(const QString& windowsPath) {
        const QFileInfo info(hostPath(windowsPath));
        return info.isFile() && !info.isSymLink() ? info.size() : -1;
    }
};

TEST_P(BadPoolFileTest, OpeningAndSwitchingRefuseItAndTheInstanceStaysOnItsPool) {
    const int bad = addPool(QStringLiteral("BAD.MEM-3"), QStringLiteral("C:\\DATA\\"), QStringLiteral("BAD.MEM"), 13);
    ASSERT_TRUE(makeBadFile(hostPath(kBad), GetParam().kind));
    const qint64 size = sizeOf(kBad);
    const auto one = *pools_.OpenDBs.at(1);
    const auto oneObjects = pools_.ObjectsRS;

    const store::Gadget opened = open(bad);
    EXPECT_TRUE(opened.Name.startsWith(QStringLiteral("Error:") + kBad)) << opened.Name.toStdString();
    EXPECT_EQ(pools_.OpenDBCNTR, 2);
    EXPECT_EQ(openName(bad), QString());
    EXPECT_EQ(tableSlotOf(bad, "Objects"), -1);
    EXPECT_EQ(pools_.MyDB, one);
    EXPECT_EQ(pools_.ObjectsRS, oneObjects);

    const QString switched = switchTo(bad);
    EXPECT_NE(switched, "OK");
    // Switching names the file and why it is refused.
    EXPECT_TRUE(switched.contains(kBad + QStringLiteral(": "))) << switched.toStdString();
    if (switched.startsWith(QStringLiteral("Switch Error"))) {
        EXPECT_TRUE(switched.contains(opened.Name.mid(6))) << switched.toStdString();
    }
    EXPECT_EQ(pools_.MyDB, one);
    EXPECT_EQ(pools_.ObjectsRS, oneObjects);

    // A caller that writes anyway writes into the pool it was on, never into another.
    writeObject(QStringLiteral("after the refused switch"));
    EXPECT_EQ(objectsIn(kPoolOne), 1);
    EXPECT_EQ(objectsIn(kPoolTwo), 0);
    EXPECT_EQ(objectsIn(kRegistry), 0);
    EXPECT_EQ(sizeOf(kBad), size);
}

TEST_P(BadPoolFileTest, RegisteringItAsAnExistingFileCataloguesNothing) {
    ASSERT_TRUE(makeBadFile(hostPath(kBad), GetParam().kind));
    const qint64 size = sizeOf(kBad);
    store::Gadget request = records_.BlankObject;
    set(request, "SourcePath", "C:\\APP");
    set(request, "SourceFile", "Empty.mem");
    set(request, "DestPath", "C:\\DATA\\");
    set(request, "DestFile", "BAD.MEM");
    set(request, "Stop on error", "No");
    memorizer_.calls.clear();
    store::Session s = session();

    const store::Gadget result = pools::AddDatabase(s, request);
    EXPECT_EQ(get(result, "Status"), "Error");
    EXPECT_TRUE(get(result, "Error").contains(kBad)) << get(result, "Error").toStdString();
    EXPECT_EQ(tables_.DBGadgetsCNTR(), 2);
    EXPECT_EQ(tables_.AppRSGadgetsCNTR(), 5);
    EXPECT_TRUE(memorizer_.calls.empty()) << "nothing is stored in the registry";
    EXPECT_EQ(pools_.OpenDBCNTR, 2);
    EXPECT_EQ(sizeOf(kBad), size);
    expectCurrent(1);
}

INSTANTIATE_TEST_SUITE_P(Files, BadPoolFileTest, ::testing::ValuesIn(kBadFiles), badFileName);

}  // namespace
}  // namespace mnemora::testing
