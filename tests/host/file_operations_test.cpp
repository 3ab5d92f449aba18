// File tests, copies, deletions and renames through Windows paths; the Windows directory.
#include "host/errors.h"
#include "host_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mnemora::host::testing {
namespace {

// Adds nothing to HostFixture, so each test gets a fresh temporary folder in which env() maps D:
// to $T/d and puts C: and UNC shares under $T/root.
class FileOperationsTest : public HostFixture {};

// Only a regular file the process may read counts. A folder (with or without its trailing
// backslash), a missing name, an unreadable file, an unmapped drive, a name with '|' and the empty
// text all answer false, while the case and slash style of the text do not matter.
TEST_F(FileOperationsTest, FileExistsOnlyForReadableFiles) {
    makeFile(QStringLiteral("d/Pools/a.mem"));
    makeFile(QStringLiteral("d/Pools/locked.mem"));
    // Clearing every permission bit keeps locked.mem on disk but makes it unreadable for an
    // ordinary user.
    ASSERT_TRUE(QFile::setPermissions(t() + QStringLiteral("/d/Pools/locked.mem"), QFileDevice::Permissions()));
    HostContext host(env());
    const struct {
        const char* path;
        bool expected;
        // Marks a row whose answer depends on mode bits; such rows are skipped when the tests run
        // as root.
        bool needsPermissionBits = false;
    } rows[] = {
        {"D:\\Pools\\a.mem", true},
        {"d:/POOLS/A.MEM", true},
        {"D:\\Pools", false},
        {"D:\\Pools\\", false},
        {"D:\\Pools\\missing.mem", false},
        {"D:\\Pools\\locked.mem", false, true},
        {"Q:\\Pools\\a.mem", false},
        {"D:\\Pools\\a|.mem", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        if (row.needsPermissionBits && runningAsRoot()) continue;  // root reads regardless of mode
        EXPECT_EQ(FileExists(host, QString::fromUtf8(row.path)), row.expected);
    }
}

// The answer follows the disk although the resolution of a path text is remembered.
TEST_F(FileOperationsTest, FileExistsFollowsFilesThatComeAndGo) {
    makeFile(QStringLiteral("d/Pools/pool.mem"));
    HostContext host(env());
    const QString upper = QStringLiteral("D:\\POOLS\\POOL.MEM");
    // The upper-case text finds pool.mem. The checks below reuse this same text, so a remembered
    // resolution must still be tested against the disk each time.
    EXPECT_TRUE(FileExists(host, upper));
    ASSERT_TRUE(QFile::remove(t() + QStringLiteral("/d/Pools/pool.mem")));
    EXPECT_FALSE(FileExists(host, upper));
    // A new file spelled in another case, Pool.Mem, is found by that text too, so a stale
    // resolution to pool.mem would give the wrong answer.
    makeFile(QStringLiteral("d/Pools/Pool.Mem"));
    EXPECT_TRUE(FileExists(host, upper));
    ASSERT_TRUE(QFile::remove(t() + QStringLiteral("/d/Pools/Pool.Mem")));
    // A folder now holds the name, and as in the table above, a folder is not a file.
    ASSERT_TRUE(QDir().mkpath(t() + QStringLiteral("/d/Pools/POOL.MEM")));
    EXPECT_FALSE(FileExists(host, upper));

    // A relative text names another file once the current folder changes.
    makeFile(QStringLiteral("d/One/x.mem"));
    ASSERT_TRUE(QDir().mkpath(t() + QStringLiteral("/d/Two")));
    // chDir sets D:'s own folder without changing the current drive, so chDrive must follow before
    // x.mem resolves against D:\One.
    ASSERT_TRUE(host.chDir(QStringLiteral("D:\\One")));
    ASSERT_TRUE(host.chDrive(QStringLiteral("D")));
    EXPECT_TRUE(FileExists(host, QStringLiteral("x.mem")));
    // Only D:'s folder changes; the same text now names D:\Two\x.mem, which does not exist.
    ASSERT_TRUE(host.chDir(QStringLiteral("D:\\Two")));
    EXPECT_FALSE(FileExists(host, QStringLiteral("x.mem")));
}

// A database engine keeps its locks on a file as POSIX record locks, which the process loses
// when it closes any descriptor of that file; testing for the file must not take them away.
TEST_F(FileOperationsTest, FileExistsLeavesTheProcessLocksOnTheFile) {
    makeFile(QStringLiteral("d/Pools/open.mem"), "a database in use");
    const QByteArray path = QFile::encodeName(t() + QStringLiteral("/d/Pools/open.mem"));
    const int fd = ::open(path.constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Zero-initialised, so l_start is 0 and the lock covers byte 0 only, for reading. F_SETLK
    // fails at once instead of waiting if the lock cannot be taken.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);

    HostContext host(env());
    ASSERT_TRUE(FileExists(host, QStringLiteral("D:\\Pools\\open.mem")));

    // Only another process sees whether the lock is still held.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int other = ::open(path.constData(), O_RDWR);
        struct flock probe {};
        // A write lock on byte 0 conflicts with the parent's read lock, so F_GETLK rewrites l_type
        // to the holder's lock type; l_type stays F_UNLCK only when no lock is held.
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_len = 1;
        // The child exits 0 only when it opened the file, the query succeeded and a conflicting
        // lock came back; any other outcome exits 1.
        const bool held = other >= 0 && ::fcntl(other, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::_exit(held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that ended by a signal fails here, just like one that exited 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was dropped";
    ::close(fd);
}

TEST_F(FileOperationsTest, CopyOverwritesAndCarriesTheHiddenAttribute) {
    makeFile(QStringLiteral("d/Templates/Empty.mem"), "blank pool");
    makeFile(QStringLiteral("d/Pools/old.mem"), "previous contents that are longer");
    HostContext host(env());

    // The source text differs in case from Empty.mem and still resolves; the missing destination
    // keeps the case given, New.MEM.
    ASSERT_TRUE(host.copyFile(QStringLiteral("D:\\TEMPLATES\\EMPTY.MEM"), QStringLiteral("D:\\Pools\\New.MEM")).isOk());
    EXPECT_EQ(contents(QStringLiteral("d/Pools/New.MEM")), "blank pool");
    // The destination resolves to the existing old.mem, which is overwritten in place rather than
    // joined by a new OLD.MEM. Its longer old text must be gone entirely.
    ASSERT_TRUE(host.copyFile(QStringLiteral("D:\\Templates\\Empty.mem"), QStringLiteral("D:\\POOLS\\OLD.MEM")).isOk());
    EXPECT_EQ(contents(QStringLiteral("d/Pools/old.mem")), "blank pool");
    EXPECT_FALSE(exists(QStringLiteral("d/Pools/OLD.MEM")));

    // The hidden-flag check runs only where the temporary file system keeps user extended
    // attributes.
    if (extendedAttributesWork()) {
        ASSERT_TRUE(host.setHidden(QStringLiteral("D:\\Templates\\Empty.mem"), true).isOk());
        ASSERT_TRUE(host.copyFile(QStringLiteral("D:\\Templates\\Empty.mem"), QStringLiteral("D:\\Pools\\h.mem")).isOk());
        EXPECT_TRUE(host.isHidden(QStringLiteral("D:\\Pools\\h.mem")));
    }

    // Taken after the successful copies, so each failing call below must leave no destination and
    // no partial file.
    const QStringList before = snapshot();
    EXPECT_EQ(host.copyFile(QStringLiteral("D:\\Templates\\none.mem"), QStringLiteral("D:\\Pools\\x.mem")).number(),
              errors::kFileNotFound);
    EXPECT_EQ(host.copyFile(QStringLiteral("D:\\Templates"), QStringLiteral("D:\\Pools\\x.mem")).number(),
              errors::kFileNotFound);
    EXPECT_EQ(host.copyFile(QStringLiteral("D:\\Templates\\Empty.mem"), QStringLiteral("D:\\NoSuch\\x.mem")).number(),
              errors::kPathNotFound);
    // An existing folder as the destination gives kPathFileAccess rather than being replaced.
    EXPECT_EQ(host.copyFile(QStringLiteral("D:\\Templates\\Empty.mem"), QStringLiteral("D:\\Pools")).number(),
              errors::kPathFileAccess);
    EXPECT_EQ(snapshot(), before) << "a failed copy leaves nothing behind";

    // Copying a file onto itself (under another spelling) keeps it intact.
    ASSERT_TRUE(host.copyFile(QStringLiteral("D:\\Pools\\old.mem"), QStringLiteral("D:\\pools\\OLD.mem")).isOk());
    // Source and destination resolve to the same file, and its content must survive, so the file
    // is not truncated before it is read.
    EXPECT_EQ(contents(QStringLiteral("d/Pools/old.mem")), "blank pool");
}

// Two servers sharing one drive root may create the same new pool at the same moment: the
// copy that comes second must fail rather than replace the file the first already uses.
TEST_F(FileOperationsTest, CopyToNewNeverReplacesAFile) {
    makeFile(QStringLiteral("d/Templates/Empty.mem"), "blank pool");
    makeFile(QStringLiteral("d/Pools/live.mem"), "rows written by another server");
    HostContext host(env());
    // Holding the file open in append mode keeps a handle on the very file at that name; it is
    // used below to tell whether that file was replaced.
    QFile held(t() + QStringLiteral("/d/Pools/live.mem"));
    ASSERT_TRUE(held.open(QIODevice::ReadWrite | QIODevice::Append));

    const QStringList before = snapshot();
    // The exact spelling and an all-upper-case one must both be seen as taken.
    for (const char* taken : {"D:\\Pools\\live.mem", "D:\\POOLS\\LIVE.MEM"}) {
        SCOPED_TRACE(taken);
        EXPECT_EQ(host.copyFileToNew(QStringLiteral("D:\\Templates\\Empty.mem"), QString::fromLatin1(taken)).number(),
                  errors::kFileAlreadyExists);
    }
    EXPECT_EQ(snapshot(), before) << "no temporary copy is left behind";
    EXPECT_EQ(contents(QStringLiteral("d/Pools/live.mem")), "rows written by another server");
    // If a copy had put a new file at the name, this write would go to the replaced file and would
    // not show through the name.
    held.write("more");
    ASSERT_TRUE(held.flush());
    EXPECT_EQ(contents(QStringLiteral("d/Pools/live.mem")), "rows written by another servermore")
        << "the open file is still the one at that name";

    ASSERT_TRUE(host.copyFileToNew(QStringLiteral("D:\\Templates\\Empty.mem"), QStringLiteral("D:\\Pools\\New.mem")).isOk());
    EXPECT_EQ(contents(QStringLiteral("d/Pools/New.mem")), "blank pool");
    EXPECT_EQ(host.copyFileToNew(QStringLiteral("D:\\Templates\\none.mem"), QStringLiteral("D:\\Pools\\x.mem")).number(),
              errors::kFileNotFound);
    EXPECT_EQ(host.copyFileToNew(QStringLiteral("D:\\Templates\\Empty.mem"), QStringLiteral("D:\\NoSuch\\x.mem")).number(),
              errors::kPathNotFound);
}

TEST_F(FileOperationsTest, DeleteAndRename) {
    makeFile(QStringLiteral("d/Pools/a.mem"), "a");
    makeFile(QStringLiteral("d/Pools/b.mem"), "b");
    HostContext host(env());

    // B.mem resolves to the existing b.mem, so the rename is refused instead of replacing it.
    EXPECT_EQ(host.renameFile(QStringLiteral("D:\\Pools\\A.MEM"), QStringLiteral("D:\\Pools\\B.mem")).number(),
              errors::kFileAlreadyExists);
    ASSERT_TRUE(host.renameFile(QStringLiteral("D:\\Pools\\A.MEM"), QStringLiteral("D:\\Pools\\c.mem")).isOk());
    EXPECT_EQ(contents(QStringLiteral("d/Pools/c.mem")), "a");
    EXPECT_FALSE(exists(QStringLiteral("d/Pools/a.mem")));
    // A rename that only changes case targets the same file under another spelling, and it must
    // still rename the file to C.MEM.
    ASSERT_TRUE(host.renameFile(QStringLiteral("D:\\Pools\\c.mem"), QStringLiteral("D:\\Pools\\C.MEM")).isOk());
    // The listing shows the case change took effect: exactly two files, with C.MEM in place of
    // c.mem.
    EXPECT_EQ(QDir(t() + QStringLiteral("/d/Pools")).entryList(QDir::Files, QDir::Name), (QStringList{"C.MEM", "b.mem"}));
    EXPECT_EQ(host.renameFile(QStringLiteral("D:\\Pools\\gone.mem"), QStringLiteral("D:\\Pools\\x.mem")).number(),
              errors::kFileNotFound);
    EXPECT_EQ(host.renameFile(QStringLiteral("D:\\Pools\\b.mem"), QStringLiteral("D:\\NoSuch\\b.mem")).number(),
              errors::kPathNotFound);

    ASSERT_TRUE(host.deleteFile(QStringLiteral("d:\\pools\\B.MEM")).isOk());
    EXPECT_FALSE(exists(QStringLiteral("d/Pools/b.mem")));
    EXPECT_EQ(host.deleteFile(QStringLiteral("D:\\Pools\\b.mem")).number(), errors::kFileNotFound);
    // Deleting a folder reports kFileNotFound and leaves the folder in place, as the next check
    // shows.
    EXPECT_EQ(host.deleteFile(QStringLiteral("D:\\Pools")).number(), errors::kFileNotFound);
    EXPECT_TRUE(exists(QStringLiteral("d/Pools")));
}

// Each row builds a context from its own variables. Every expected result ends in a backslash, and
// a lone backslash means no Windows directory could be placed.
TEST_F(FileOperationsTest, WindowsDirectoryIsCreatedWhenMissing) {
    const struct {
        const char* name;
        HostFixture::Vars vars;
        const char* expected;
        const char* createdFolder;  // relative to $T; empty when nothing is created
    } rows[] = {
        {"default", {}, "C:\\WINDOWS\\", "root/drive_c/WINDOWS"},
        {"MNEMORA_WINDOWS_DIR", {{"MNEMORA_WINDOWS_DIR", "d:/Sys/Win/"}}, "D:\\Sys\\Win\\", "d/Sys/Win"},
        {"UNC", {{"MNEMORA_WINDOWS_DIR", "\\\\srv\\sys\\win"}}, "\\\\srv\\sys\\win\\", "root/unc/srv/sys/win"},
        {"C unmapped", {{"MNEMORA_DRIVE_C", ""}}, "\\", ""},
        {"unmapped drive", {{"MNEMORA_WINDOWS_DIR", "Q:\\WIN"}}, "\\", ""},
        {"relative setting", {{"MNEMORA_WINDOWS_DIR", "WIN"}}, "\\", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The snapshot is taken after the context is built, so only what WindowsDirectory itself
        // creates is checked.
        HostContext host(env(row.vars));
        const QStringList before = snapshot();
        EXPECT_EQ(WindowsDirectory(host), QString::fromUtf8(row.expected));
        // An empty createdFolder means the call must leave the disk exactly as it was.
        if (*row.createdFolder) {
            EXPECT_TRUE(QFileInfo(t() + u'/' + QString::fromUtf8(row.createdFolder)).isDir());
        } else {
            EXPECT_EQ(snapshot(), before);
        }
    }
}

TEST_F(FileOperationsTest, WindowsDirectoryUsesAnExistingFolderOfAnyCase) {
    // A lower-case folder already at the default place is reused: the returned text still says
    // WINDOWS, and no second folder is made.
    makeDir(QStringLiteral("root/drive_c/windows"));
    HostContext host(env());
    EXPECT_EQ(WindowsDirectory(host), QStringLiteral("C:\\WINDOWS\\"));
    EXPECT_EQ(QDir(t() + QStringLiteral("/root/drive_c")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("windows")});

    // A file where the folder should be cannot become the Windows directory.
    makeFile(QStringLiteral("root2/drive_c/WINDOWS"));
    // A second context whose MNEMORA_ROOT, once env() expands $T, points at root2, where a plain
    // file takes the name WINDOWS.
    HostContext blocked(env({{"MNEMORA_ROOT", "$T/root2"}}));
    EXPECT_EQ(WindowsDirectory(blocked), QStringLiteral("\\"));
}

}  // namespace
}  // namespace mnemora::host::testing
