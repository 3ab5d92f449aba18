// Choosing the application folder: the executable's folder, MNEMORA_APP_DIR, or the seeded
// fallback under MNEMORA_ROOT when the installed folder cannot be written.
#include "host/application_folder.h"

#include "host_fixture.h"

namespace mnemora::host::testing {
namespace {

class ApplicationFolderTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        makeFile(QStringLiteral("d/bin/Empty.mem"), "empty template");
        makeFile(QStringLiteral("d/bin/kdssys.kds"), "system template");
    }
    QString bin() const { return t() + QStringLiteral("/d/bin"); }
};

TEST_F(ApplicationFolderTest, WritableExecutableFolderOrSetting) {
    const struct {
        const char* name;
        HostFixture::Vars vars;
        const char* expected;
    } rows[] = {
        {"executable folder", {}, "D:\\bin\\"},
        {"host path setting", {{"MNEMORA_APP_DIR", "$T/elsewhere"}}, "Z:$W\\elsewhere\\"},
        {"Windows path setting", {{"MNEMORA_APP_DIR", "c:/Apps/Mnemora"}}, "C:\\Apps\\Mnemora\\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HostContext host(env(row.vars));
        EXPECT_EQ(applicationFolder(host, bin(), true).valueOr(QStringLiteral("<error>")), expand(row.expected));
    }
    EXPECT_FALSE(exists(QStringLiteral("root/app")));

    HostContext unmapped(env({{"MNEMORA_APP_DIR", "Q:\\Apps"}}));
    EXPECT_FALSE(applicationFolder(unmapped, bin(), true).isOk());
}

TEST_F(ApplicationFolderTest, UnwritableFolderFallsBackToSeededRootApp) {
    HostContext host(env());
    const QString expected = expand(QStringLiteral("Z:$W\\root\\app\\"));
    EXPECT_EQ(applicationFolder(host, bin(), false).valueOr({}), expected);
    EXPECT_EQ(contents(QStringLiteral("root/app/Empty.mem")), "empty template");
    EXPECT_EQ(contents(QStringLiteral("root/app/KDSSYS.KDS")), "system template");

    // Seeded once: a template changed in the fallback folder is kept; a missing one returns.
    makeFile(QStringLiteral("root/app/Empty.mem"), "changed by the user");
    ASSERT_TRUE(QFile::remove(t() + QStringLiteral("/root/app/KDSSYS.KDS")));
    makeFile(QStringLiteral("root/app/Trace.QXB"), "trace");
    EXPECT_EQ(applicationFolder(host, bin(), false).valueOr({}), expected);
    EXPECT_EQ(contents(QStringLiteral("root/app/Empty.mem")), "changed by the user");
    EXPECT_EQ(contents(QStringLiteral("root/app/KDSSYS.KDS")), "system template");
    EXPECT_EQ(contents(QStringLiteral("root/app/Trace.QXB")), "trace");
}

TEST_F(ApplicationFolderTest, WritabilityIsCheckedOnTheDisk) {
    if (runningAsRoot()) GTEST_SKIP() << "root can write into any folder";
    ASSERT_TRUE(QFile::setPermissions(bin(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    HostContext host(env());
    EXPECT_EQ(applicationFolder(host, bin()).valueOr({}), expand(QStringLiteral("Z:$W\\root\\app\\")));
    ASSERT_TRUE(QFile::setPermissions(bin(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(applicationFolder(host, bin()).valueOr({}), QStringLiteral("D:\\bin\\"));
}

TEST(SystemInfoTest, LinuxIsNeitherWindowsFamilyAndTestsCanOverride) {
    HostContext host{QProcessEnvironment()};
    const SystemInfo real = host.systemInfo();
    EXPECT_NE(real.platformCode, 1);
    EXPECT_NE(real.platformCode, 2);
    EXPECT_GT(real.majorVersion, 0);

    host.setSystemInfoOverride(SystemInfo{2, 4, 0, 1381});
    EXPECT_EQ(host.systemInfo().platformCode, 2);
    EXPECT_EQ(host.systemInfo().build, 1381);
    host.setSystemInfoOverride(std::nullopt);
    EXPECT_EQ(host.systemInfo().platformCode, kPlatformLinux);
}

}  // namespace
}  // namespace mnemora::host::testing
