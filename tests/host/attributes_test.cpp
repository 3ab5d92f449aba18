// The hidden attribute and the two directory searches (plain, and including hidden files).
#include "host/errors.h"
#include "host_fixture.h"

namespace mnemora::host::testing {
namespace {

// The files in d/Win mix letter cases and include one with no extension; folder.kds is a folder
// that matches *.KDS, yet no search below lists it.
class AttributesTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        makeFile(QStringLiteral("d/Win/KDSREG.KDS"));
        makeFile(QStringLiteral("d/Win/kdssys.kds"));
        makeFile(QStringLiteral("d/Win/KDSREG.INI"));
        makeFile(QStringLiteral("d/Win/a.mem"));
        makeFile(QStringLiteral("d/Win/noext"));
        makeDir(QStringLiteral("d/Win/folder.kds"));
    }
};

// Hiding a file relies on user extended attributes, so the test is skipped where the file system
// lacks them.
TEST_F(AttributesTest, PlainSearchSkipsHiddenFilesAndTheOtherFindsThem) {
    if (!extendedAttributesWork()) GTEST_SKIP() << "no user extended attributes on this file system";
    HostContext host(env());
    ASSERT_FALSE(host.isHidden(QStringLiteral("D:\\Win\\KDSREG.KDS")));
    // The file is hidden through one spelling of its path and checked through another, so paths
    // match whatever their letter case.
    ASSERT_TRUE(host.setHidden(QStringLiteral("d:\\WIN\\kdsreg.kds"), true).isOk());
    EXPECT_TRUE(host.isHidden(QStringLiteral("D:\\Win\\KDSREG.KDS")));

    // Results keep each name's own case and are sorted ignoring case. A pattern that ends in a
    // backslash lists the same names as *.*, and a missing folder gives an empty list, not an
    // error.
    const struct {
        const char* pattern;
        QStringList plain;
        QStringList withHidden;
    } rows[] = {
        {"D:\\Win\\*.KDS", {"kdssys.kds"}, {"KDSREG.KDS", "kdssys.kds"}},
        {"D:\\WIN\\kdsreg.kds", {}, {"KDSREG.KDS"}},
        {"D:\\Win\\KDSREG.*", {"KDSREG.INI"}, {"KDSREG.INI", "KDSREG.KDS"}},
        {"D:\\Win\\?.MEM", {"a.mem"}, {"a.mem"}},
        {"D:\\Win\\*.*", {"a.mem", "KDSREG.INI", "kdssys.kds", "noext"},
         {"a.mem", "KDSREG.INI", "KDSREG.KDS", "kdssys.kds", "noext"}},
        {"D:\\Win\\", {"a.mem", "KDSREG.INI", "kdssys.kds", "noext"},
         {"a.mem", "KDSREG.INI", "KDSREG.KDS", "kdssys.kds", "noext"}},
        {"D:\\Missing\\*.*", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern);
        // The "<error>" fallback makes a failed search differ from every expected list, including
        // the empty one.
        EXPECT_EQ(host.dir(QString::fromUtf8(row.pattern)).valueOr({"<error>"}), row.plain);
        EXPECT_EQ(host.dir(QString::fromUtf8(row.pattern), true).valueOr({"<error>"}), row.withHidden);
    }

    // Relative and drive-relative patterns search the current folders.
    ASSERT_TRUE(host.chDir(QStringLiteral("D:\\Win")).isOk());
    // A drive with no backslash after it searches that drive's current folder, which chDir has
    // just set to D:\Win.
    EXPECT_EQ(host.dir(QStringLiteral("D:*.ini")).valueOr({}), QStringList{"KDSREG.INI"});
    ASSERT_TRUE(host.chDrive(QStringLiteral("D")).isOk());
    // Once D is the current drive, a pattern with no drive at all searches the same folder.
    EXPECT_EQ(host.dir(QStringLiteral("*.ini")).valueOr({}), QStringList{"KDSREG.INI"});

    ASSERT_TRUE(host.setHidden(QStringLiteral("D:\\Win\\KDSREG.KDS"), false).isOk());
    ASSERT_TRUE(host.setHidden(QStringLiteral("D:\\Win\\KDSREG.KDS"), false).isOk()) << "clearing twice is fine";
    // With the flag cleared, the plain search finds both files, and the lower-case pattern *.kds
    // still matches KDSREG.KDS.
    EXPECT_EQ(host.dir(QStringLiteral("D:\\Win\\*.kds")).valueOr({}), (QStringList{"KDSREG.KDS", "kdssys.kds"}));
}

// A missing file gives file-not-found when hidden and reads as not hidden. An unmapped drive gives
// device-unavailable, and a '|' in the pattern gives bad-file-name.
TEST_F(AttributesTest, SearchAndAttributeFailures) {
    HostContext host(env());
    EXPECT_EQ(host.setHidden(QStringLiteral("D:\\Win\\missing"), true).number(), errors::kFileNotFound);
    EXPECT_FALSE(host.isHidden(QStringLiteral("D:\\Win\\missing")));
    EXPECT_EQ(host.dir(QStringLiteral("Q:\\*.*")).status().number(), errors::kDeviceUnavailable);
    EXPECT_EQ(host.dir(QStringLiteral("D:\\Win\\a|b*")).status().number(), errors::kBadFileName);
}

// A pattern must match the whole name, so *.mem rejects a.mem.bak. ? takes exactly one character,
// *.* accepts a name with no dot, and case is ignored beyond ASCII too (é against É).
TEST(WildcardTest, MatchesLikeWindowsIgnoringCase) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } rows[] = {
        {"*.mem", "a.MEM", true},    {"*.mem", "a.mem.bak", false}, {"K*.KDS", "kdsreg.kds", true},
        {"a*b*c", "aXXbYc", true},   {"a*b*c", "aXXbY", false},     {"a?c", "abc", true},
        {"a?c", "ac", false},        {"*", "", true},               {"*.*", "noext", true},
        {"*a", "banana", true},      {"a*", "b", false},            {"exact", "EXACT", true},
        {"é*", "Étude", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.name);
        // matchesWildcard takes the name first and the pattern second.
        EXPECT_EQ(matchesWildcard(QString::fromUtf8(row.name), QString::fromUtf8(row.pattern)), row.matches);
    }
}

}  // namespace
}  // namespace mnemora::host::testing
