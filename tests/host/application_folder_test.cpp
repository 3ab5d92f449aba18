// Choosing the application folder: MNEMORA_APP_DIR, or $MNEMORA_ROOT/app; either is seeded
// with the templates it lacks, and nothing is written beside the executable.
#include "host/application_folder.h"

#include "host_fixture.h"

namespace mnemora::host::testing {
namespace {

// The fixture puts the two templates in d/bin, which bin() hands to every test as the executable's
// folder; kdssys.kds is written in lower case there.
class ApplicationFolderTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        makeFile(QStringLiteral("d/bin/Empty.mem"), "empty template");
        makeFile(QStringLiteral("d/bin/kdssys.kds"), "system template");
    }
    QString bin() const { return t() + QStringLiteral("/d/bin"); }
};

// Each row gives the setting, the folder applicationFolder should answer in Windows form (passed
// through expand, and always ending in a backslash), and where that folder should then exist below
// the test folder.
TEST_F(ApplicationFolderTest, SettingOrRootAppIsCreatedAndSeeded) {
    const struct {
        const char* name;
        HostFixture::Vars vars;
        const char* expected;
        const char* folder;  // below the test folder
    } rows[] = {
        {"root app", {}, "Z:$W\\root\\app\\", "root/app"},
        {"host path setting", {{"MNEMORA_APP_DIR", "$T/elsewhere"}}, "Z:$W\\elsewhere\\", "elsewhere"},
        {"Windows path setting", {{"MNEMORA_APP_DIR", "d:/Apps/Mnemora"}}, "D:\\Apps\\Mnemora\\", "d/Apps/Mnemora"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HostContext host(env(row.vars));
        // valueOr turns a failure into "<error>", so an error shows up as a mismatch with the
        // expected path.
        EXPECT_EQ(applicationFolder(host, bin()).valueOr(QStringLiteral("<error>")), expand(row.expected));
        const QString folder = QString::fromLatin1(row.folder);
        EXPECT_EQ(contents(folder + QStringLiteral("/Empty.mem")), "empty template");
        // The lower-case template kdssys.kds from bin is expected under the upper-case name
        // KDSSYS.KDS in the chosen folder.
        EXPECT_EQ(contents(folder + QStringLiteral("/KDSSYS.KDS")), "system template");
    }
    // Trace.QXB must not appear beside the executable after any of the rows ran.
    EXPECT_FALSE(exists(QStringLiteral("d/bin/Trace.QXB")));

    // A setting on drive Q, which this environment does not map, must make applicationFolder
    // report an error.
    HostContext unmapped(env({{"MNEMORA_APP_DIR", "Q:\\Apps"}}));
    EXPECT_FALSE(applicationFolder(unmapped, bin()).isOk());
}

TEST_F(ApplicationFolderTest, SeedingKeepsWhatTheUserChanged) {
    HostContext host(env());
    const QString expected = expand(QStringLiteral("Z:$W\\root\\app\\"));
    // ASSERT because the later steps change the folder this first call creates and seeds.
    ASSERT_EQ(applicationFolder(host, bin()).valueOr({}), expected);

    // Seeded while missing: a template changed in the folder is kept; a missing one returns.
    makeFile(QStringLiteral("root/app/Empty.mem"), "changed by the user");
    ASSERT_TRUE(QFile::remove(t() + QStringLiteral("/root/app/KDSSYS.KDS")));
    makeFile(QStringLiteral("root/app/Trace.QXB"), "trace");
    // The second call on the same host seeds again: only the removed KDSSYS.KDS is copied back,
    // and the other two files keep their contents.
    EXPECT_EQ(applicationFolder(host, bin()).valueOr({}), expected);
    EXPECT_EQ(contents(QStringLiteral("root/app/Empty.mem")), "changed by the user");
    EXPECT_EQ(contents(QStringLiteral("root/app/KDSSYS.KDS")), "system template");
    EXPECT_EQ(contents(QStringLiteral("root/app/Trace.QXB")), "trace");
}

// With no d/share/mnemora the templates are taken from bin itself; once that folder holds
// Empty.mem, it is preferred.
TEST_F(ApplicationFolderTest, TemplatesComeFromAnInstallationOrTheBuildTree) {
    EXPECT_EQ(templatesFolder(bin()), bin());
    makeFile(QStringLiteral("d/share/mnemora/Empty.mem"), "installed template");
    EXPECT_EQ(templatesFolder(bin()), t() + QStringLiteral("/d/share/mnemora"));
}

TEST(SystemInfoTest, LinuxIsNeitherWindowsFamilyAndTestsCanOverride) {
    HostContext host{QProcessEnvironment()};
    const SystemInfo real = host.systemInfo();
    EXPECT_NE(real.platformCode, 1);
    EXPECT_NE(real.platformCode, 2);
    EXPECT_GT(real.majorVersion, 0);

    // An override replaces every field of the answer until it is reset with nullopt, after which
    // the real platform code returns.
    host.setSystemInfoOverride(SystemInfo{2, 4, 0, 1381});
    EXPECT_EQ(host.systemInfo().platformCode, 2);
    EXPECT_EQ(host.systemInfo().build, 1381);
    host.setSystemInfoOverride(std::nullopt);
    EXPECT_EQ(host.systemInfo().platformCode, kPlatformLinux);
}

}  // namespace
}  // namespace mnemora::host::testing
