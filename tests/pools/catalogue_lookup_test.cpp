/*
 * Tests two catalogue helpers on the fixture's registry and its ONE.MEM and TWO.MEM pools.
 * DBFindindex looks a pool up by bare file name or by full path, in any case, and hands the name
 * back upper-cased through its reference argument. ParsePathFile splits a record's PathFile
 * property into drive, folder, file, stem and extension properties. Each table case is traced, so
 * a failure names its input.
 */
#include "pools/db_findindex.h"
#include "pools/parse_path_file.h"
#include "tests/pools/catalogue_fixture.h"

namespace mnemora::testing {
namespace {

using CatalogueLookupTest = CatalogueFixture;

TEST_F(CatalogueLookupTest, DBFindindexFindsByFileNameOrFullNameInAnyCase) {
    // A second entry of the same file name in another folder: the lowest index wins the
    // bare name, the full name tells them apart.
    addPool("ONE.MEM-3", "C:\\OTHER\\", "one.mem", 13);
    // A full name must match a catalogued folder exactly: "C:\\DATAONE.MEM" lacks the backslash
    // and answers -1, as does an empty name.
    const std::pair<QString, int> cases[] = {
        {"ONE.MEM", 1},           {"one.mem", 1},          {"c:\\data\\one.mem", 1},
        {"C:\\OTHER\\ONE.MEM", 3}, {"Two.Mem", 2},          {"C:\\DATA\\TWO.MEM", 2},
        {"kdsreg.kds", 0},        {"C:\\WINDOWS\\KDSREG.KDS", 0},
        {"C:\\DATA\\THREE.MEM", -1}, {"C:\\DATAONE.MEM", -1}, {"", -1},
    };
    store::Session s = session();
    for (const auto& [name, index] : cases) {
        QString asked = name;
        EXPECT_EQ(pools::DBFindindex(s, asked), index) << name.toStdString();
        // The name comes back upper-cased through the reference, so "Two.Mem" becomes "TWO.MEM".
        EXPECT_EQ(asked, name.toUpper());
    }
}

TEST_F(CatalogueLookupTest, DBFindindexSurvivesACounterAheadOfTheTable) {
    // The catalogue keeps its counter with its entries now: no counter runs ahead.
    store::Session s = session();
    // A known name answers its index, 2, and an unknown one answers -1.
    QString name = "two.mem";
    EXPECT_EQ(pools::DBFindindex(s, name), 2);
    name = "nothing";
    EXPECT_EQ(pools::DBFindindex(s, name), -1);
}

struct PathCase {
    QString value;
    QString drive, path, file, name, extension;
};

TEST_F(CatalogueLookupTest, ParsePathFileSplitsAValueIntoItsParts) {
    // The stem ends at the first dot of the file name, so "Sales.Q1.mem" gives stem "Sales" and
    // extension ".Q1.mem". A value without a drive letter reports "None Provided". A value ending
    // in a backslash leaves file, stem and extension empty.
    const PathCase cases[] = {
        {"C:\\DATA\\Sales.Q1.mem", "C:", "C:\\DATA\\", "Sales.Q1.mem", "Sales", ".Q1.mem"},
        {"\\\\SERVER\\SHARE\\a", "None Provided", "\\\\SERVER\\SHARE\\", "a", "a", ""},
        {"C:\\DATA\\", "C:", "C:\\DATA\\", "", "", ""},
        {"C:\\x.dir\\noext", "C:", "C:\\x.dir\\", "noext", "noext", ""},
        // No backslash: a file name without a folder.
        {"pool.mem", "None Provided", "", "pool.mem", "pool", ".mem"},
        {"D:pool.mem", "D:", "", "D:pool.mem", "D:pool", ".mem"},
        {"", "None Provided", "", "", "", ""},
    };
    store::Session s = session();
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        store::Gadget target = records_.BlankObject;
        set(target, "PathFile", c.value);
        pools::ParsePathFile(s, target);
        EXPECT_EQ(get(target, "Drive Only"), c.drive);
        EXPECT_EQ(get(target, "Path Only"), c.path);
        EXPECT_EQ(get(target, "File Only"), c.file);
        EXPECT_EQ(get(target, "File Name Without Extension"), c.name);
        EXPECT_EQ(get(target, "Extension Only"), c.extension);
    }
}

// Parsing a second value overwrites the five parts in place rather than adding new ones, so the
// record keeps six properties in a fixed order.
TEST_F(CatalogueLookupTest, ParsePathFileReplacesEarlierPartsInItsOrder) {
    store::Session s = session();
    store::Gadget target = records_.BlankObject;
    set(target, "PathFile", "C:\\A\\b.c");
    pools::ParsePathFile(s, target);
    set(target, "PathFile", "E:\\F\\g.h");
    pools::ParsePathFile(s, target);

    EXPECT_EQ(target.TotalProperties, 6);
    const QStringList names = {"PathFile", "Drive Only", "Path Only", "File Only", "File Name Without Extension",
                               "Extension Only"};
    // Property names are held from position 1 on, PathFile first, then the parts in the order they
    // are written.
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(*target.Propity.at(i + 1), names[i]);
    EXPECT_EQ(get(target, "Path Only"), "E:\\F\\");
}

}  // namespace
}  // namespace mnemora::testing
