// Windows paths to host paths and back: the drive map, letter case, the current drive and
// folders, and failures that must create nothing.
#include "host/errors.h"
#include "host_fixture.h"

namespace mnemora::host::testing {
namespace {

// Besides the drives from env(), every test here gets D:\Data\Pools\a.mem, C:'s folder sub, a
// folder c2/sub for a moved C:, and a mixed-case UNC share folder for case-insensitive lookups.
class PathMappingTest : public HostFixture {
protected:
    void SetUp() override {
        // The base SetUp runs first, so the temporary folder is asserted valid before files are
        // made in it.
        HostFixture::SetUp();
        makeFile(QStringLiteral("d/Data/Pools/a.mem"));
        makeDir(QStringLiteral("root/drive_c/sub"));
        makeDir(QStringLiteral("c2/sub"));
        makeDir(QStringLiteral("root/unc/SERVER/share/Dir"));
    }
};

struct MappingRow {
    const char* name;
    HostFixture::Vars vars;
    const char* input;
    const char* expected;  // host path ("$T" = temporary folder), or empty when it must fail
    // The expected error number; 0 means the row must succeed.
    int error = 0;
};

TEST_F(PathMappingTest, ResolvesWindowsPathsToHostPaths) {
    const MappingRow rows[] = {
        {"Z is the host root", {}, "Z:$W\\d\\Data", "$T/d/Data"},
        {"Z root itself", {}, "z:\\", "/"},
        {"C lives under MNEMORA_ROOT", {}, "C:\\x\\y.mem", "$T/root/drive_c/x/y.mem"},
        {"MNEMORA_DRIVE_D adds a drive", {}, "D:\\Data\\Pools\\a.mem", "$T/d/Data/Pools/a.mem"},
        {"MNEMORA_DRIVE_C moves C", {{"MNEMORA_DRIVE_C", "$T/c2"}}, "C:\\f", "$T/c2/f"},
        {"lower-case drive variable", {{"MNEMORA_DRIVE_e", "$T/e"}}, "E:\\f", "$T/e/f"},
        {"forward slashes", {}, "d:/Data/Pools/a.mem", "$T/d/Data/Pools/a.mem"},
        {"doubled separators", {}, "D:\\\\Data\\\\Pools\\a.mem", "$T/d/Data/Pools/a.mem"},
        {"existing names found ignoring case", {}, "D:\\DATA\\POOLS\\A.MEM", "$T/d/Data/Pools/a.mem"},
        {"a new name keeps the case given", {}, "D:\\DATA\\New\\File.MEM", "$T/d/Data/New/File.MEM"},
        {"dot and dot-dot", {}, "D:\\Data\\Pools\\..\\.\\x", "$T/d/Data/x"},
        {"dot-dot stops at the root", {}, "D:\\..\\..\\Data", "$T/d/Data"},
        {"UNC under MNEMORA_ROOT/unc", {}, "\\\\Host\\Pub\\dir\\f.mem", "$T/root/unc/Host/Pub/dir/f.mem"},
        {"UNC names found ignoring case", {}, "\\\\server\\SHARE\\dir\\F", "$T/root/unc/SERVER/share/Dir/F"},
        {"UNC dot-dot stays in the share", {}, "//server/share/../../x", "$T/root/unc/SERVER/share/x"},
        // Current drive D: with D:'s folder \Data\Pools and C:'s folder \sub (set below).
        {"relative to the current folder", {}, "a.mem", "$T/d/Data/Pools/a.mem"},
        {"relative with dot-dot", {}, "..\\x", "$T/d/Data/x"},
        {"rooted on the current drive", {}, "\\DATA", "$T/d/Data"},
        {"drive-relative uses that drive's folder", {}, "C:rel", "$T/root/drive_c/sub/rel"},
        {"drive alone is its current folder", {}, "c:", "$T/root/drive_c/sub"},
        {"unmapped drive", {}, "Q:\\x", "", errors::kDeviceUnavailable},
        {"drive removed by an empty variable", {{"MNEMORA_DRIVE_Z", ""}}, "Z:\\tmp", "", errors::kDeviceUnavailable},
        {"unmapped drive, relative", {}, "Q:x", "", errors::kDeviceUnavailable},
        {"empty path", {}, "", "", errors::kBadFileName},
        {"UNC without share", {}, "\\\\server", "", errors::kBadFileName},
        {"forbidden character", {}, "D:\\a|b", "", errors::kBadFileName},
        {"colon inside a name", {}, "D:\\a\\C:\\b", "", errors::kBadFileName},
        {"wildcard outside a search", {}, "D:\\*.mem", "", errors::kBadFileName},
    };
    // When D: is mapped, D: becomes current with folder \Data\Pools and C:'s own folder becomes
    // \sub. The relative rows depend on this: for example, ..\x gives D:\Data\Pools\..\x, that is
    // $T/d/Data/x.
    for (const MappingRow& row : rows) {
        SCOPED_TRACE(row.name);
        HostContext host(env(row.vars));
        if (host.drives().isMapped(u'D')) {
            ASSERT_TRUE(host.chDrive(QStringLiteral("D")).isOk());
            ASSERT_TRUE(host.chDir(QStringLiteral("\\Data\\Pools")).isOk());
            // This sets C:'s folder only; the current drive stays D:.
            ASSERT_TRUE(host.chDir(QStringLiteral("C:\\sub")).isOk());
        }
        const QStringList before = snapshot();
        // Both texts pass through expand, so Z:$W\d\Data names the temporary folder under Z:,
        // whose host root is /.
        Result<QString> resolved = host.resolve(expand(QString::fromUtf8(row.input)));
        if (row.error == 0) {
            ASSERT_TRUE(resolved.isOk()) << resolved.error().description.toStdString();
            EXPECT_EQ(resolved.value(), expand(QString::fromUtf8(row.expected)));
        } else {
            ASSERT_FALSE(resolved.isOk());
            EXPECT_EQ(resolved.error().number, row.error);
        }
        // This holds even for rows naming folders that do not exist yet, such as D:\DATA\New.
        EXPECT_EQ(snapshot(), before) << "resolving must not touch the disk";
    }
}

// Without XDG_DATA_HOME the default root is HOME/.local/share/mnemora. An absolute XDG_DATA_HOME
// replaces HOME/.local/share, and a relative one is ignored.
TEST_F(PathMappingTest, DefaultRootFollowsXdgDataHome) {
    QProcessEnvironment e;
    e.insert(QStringLiteral("HOME"), t() + QStringLiteral("/home"));
    EXPECT_EQ(DriveMap::fromEnvironment(e).hostRoot(u'C'), t() + QStringLiteral("/home/.local/share/mnemora/drive_c"));
    e.insert(QStringLiteral("XDG_DATA_HOME"), t() + QStringLiteral("/xdg"));
    // hostRoot accepts the drive letter in lower case as well.
    EXPECT_EQ(DriveMap::fromEnvironment(e).hostRoot(u'c'), t() + QStringLiteral("/xdg/mnemora/drive_c"));
    e.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("relative/ignored"));
    EXPECT_EQ(DriveMap::fromEnvironment(e).uncRoot(), t() + QStringLiteral("/home/.local/share/mnemora/unc"));
}

TEST_F(PathMappingTest, UnmappedDriveFailsNamingTheDriveAndCreatesNothing) {
    HostContext host(env());
    makeFile(QStringLiteral("d/src.mem"));
    const QStringList before = snapshot();

    const Status copied = host.copyFile(QStringLiteral("D:\\src.mem"), QStringLiteral("Q:\\pools\\new.mem"));
    ASSERT_FALSE(copied.isOk());
    EXPECT_EQ(copied.number(), errors::kDeviceUnavailable);
    // The description must name the unmapped drive.
    EXPECT_TRUE(copied.description().contains(QStringLiteral("Q:"))) << copied.description().toStdString();
    // Setting the hidden flag, listing and changing folder on Q: fail too, and none of them
    // creates anything.
    EXPECT_FALSE(host.setHidden(QStringLiteral("Q:\\x"), true).isOk());
    EXPECT_FALSE(host.dir(QStringLiteral("Q:\\*.*")).isOk());
    EXPECT_FALSE(host.chDir(QStringLiteral("Q:\\")).isOk());
    EXPECT_EQ(snapshot(), before);
}

TEST_F(PathMappingTest, CurrentDriveAndFolders) {
    // A start folder inside D:'s host root makes D: current with folder \Data. C: has no folder
    // yet, so it reports its root.
    HostContext host(env(), t() + QStringLiteral("/d/Data"));
    EXPECT_EQ(host.currentDrive(), u'D');
    EXPECT_EQ(host.curDir().valueOr({}), QStringLiteral("D:\\Data"));
    EXPECT_EQ(host.curDir(QStringLiteral("c")).valueOr({}), QStringLiteral("C:\\"));

    // ChDir keeps the case given, changes only its own drive, and refuses a missing folder.
    ASSERT_TRUE(host.chDir(QStringLiteral("C:\\SUB")).isOk());
    EXPECT_EQ(host.currentDrive(), u'D');
    EXPECT_EQ(host.curDir(QStringLiteral("C")).valueOr({}), QStringLiteral("C:\\SUB"));
    EXPECT_EQ(host.chDir(QStringLiteral("pools\\missing")).number(), errors::kPathNotFound);
    // A file given as a folder fails the same way as a missing folder.
    EXPECT_EQ(host.chDir(QStringLiteral("Data\\Pools\\a.mem")).number(), errors::kPathNotFound);
    // The failed calls leave D:'s folder at \Data.
    EXPECT_EQ(host.curDir().valueOr({}), QStringLiteral("D:\\Data"));

    ASSERT_TRUE(host.chDir(QStringLiteral("pools")).isOk());
    // D:\Data\pools\..\x.mem collapses to D:\Data\x.mem.
    EXPECT_EQ(host.fullPath(QStringLiteral("..\\x.mem")).valueOr({}), QStringLiteral("D:\\Data\\x.mem"));

    EXPECT_EQ(host.chDrive(QStringLiteral("Q")).number(), errors::kDeviceUnavailable);
    // An empty drive text succeeds and changes nothing.
    EXPECT_TRUE(host.chDrive(QString()).isOk());
    EXPECT_EQ(host.currentDrive(), u'D');
    // Only the leading letter matters, in either case, and C: keeps the folder \SUB set earlier.
    ASSERT_TRUE(host.chDrive(QStringLiteral("c:\\whatever")).isOk());
    EXPECT_EQ(host.curDir().valueOr({}), QStringLiteral("C:\\SUB"));
    EXPECT_EQ(host.curDir(QStringLiteral("Q")).status().number(), errors::kDeviceUnavailable);

    // Without a start folder the process starts at C:'s root.
    HostContext fresh(env());
    EXPECT_EQ(fresh.curDir().valueOr({}), QStringLiteral("C:\\"));
}

// Host paths map back through the most specific drive root. A trailing slash is dropped and .. is
// collapsed before matching; relative paths and names holding a backslash fail.
TEST_F(PathMappingTest, HostPathsBackToDrivePaths) {
    HostContext host(env());
    const struct {
        const char* host;
        const char* expected;  // empty when it must fail
    } rows[] = {
        {"/", "Z:\\"},
        {"$T/x/y", "Z:$W\\x\\y"},
        {"$T/d/Data/Pools/", "D:\\Data\\Pools"},  // D: is more specific than Z:
        {"$T/d", "D:\\"},
        {"$T/root/drive_c/WINDOWS", "C:\\WINDOWS"},
        {"$T/root/unc/S/SH/f.mem", "\\\\S\\SH\\f.mem"},
        {"$T/d/../root/drive_c", "C:\\"},
        {"relative/path", ""},
        {"$T/a\\b", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        Result<QString> drivePath = host.toDrivePath(expand(QString::fromUtf8(row.host)));
        if (*row.expected) {
            EXPECT_EQ(drivePath.valueOr(QStringLiteral("<error>")), expand(QString::fromUtf8(row.expected)));
        } else {
            EXPECT_FALSE(drivePath.isOk());
        }
    }
    // With Z: removed, a host path outside every other drive root has no drive path.
    HostContext noZ(env({{"MNEMORA_DRIVE_Z", ""}}));
    EXPECT_FALSE(noZ.toDrivePath(QStringLiteral("/usr")).isOk());
}

}  // namespace
}  // namespace mnemora::host::testing
