// The memory commands against pools that cannot serve: a catalogued file that is no pool
// (as start-up leaves it after failing to open it), such a file named by path, a read-only
// pool. Each command answers with a status naming the pool and why, and the registry and
// the sound pools ONE.MEM and TWO.MEM keep exactly what they held.
#include "commands/forget_by_id.h"
#include "commands/memorize.h"
#include "commands/recall_by_id.h"
#include "tests/commands/recall_fixture.h"
#include "tests/pools/bad_pool_files.h"

#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <optional>

namespace mnemora::testing {
namespace {

const QString kBad = QStringLiteral("C:\\DATA\\BAD.MEM");

class PoolCommands : public RecallFixture {
protected:
    void SetUp() override {
        RecallFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        createEmptyTemplate();
        if (HasFatalFailure() || IsSkipped()) return;
        live_.emplace(session());
        memorize_ = std::make_unique<commands::SessionMemorizer>(*live_);
        byId_ = std::make_unique<commands::SessionByIdRecaller>(*live_);
        live_->memorizer = memorize_.get();
        live_->byIdRecaller = byId_.get();
        kept_ = storeObject(1, QStringLiteral("kept"));
        (void)storeObject(2, QStringLiteral("other"));
        ASSERT_EQ(switchTo(1), "OK");
    }

    store::Gadget memorize(const QString& name, QString clause) {
        store::Gadget g;
        g.Name = name;
        g.Type = QStringLiteral("Thing");
        return commands::Memorize(*live_, g, clause);
    }
    store::Gadget recallById(std::int32_t id, QString clause) { return commands::RecallByID(*live_, id, clause); }
    store::Gadget forgetById(std::int32_t id, QString clause) { return commands::ForgetByID(*live_, id, clause); }

    // What the registry and the sound pools hold, to compare before and after.
    std::vector<int> holdings() { return {objectsIn(kRegistry), objectsIn(kPoolOne), objectsIn(kPoolTwo)}; }

    std::optional<store::Session> live_;
    std::unique_ptr<commands::SessionMemorizer> memorize_;
    std::unique_ptr<commands::SessionByIdRecaller> byId_;
    std::int32_t kept_ = 0;
};

class BadPoolCommands : public PoolCommands, public ::testing::WithParamInterface<BadFileCase> {};

// VICTIM: catalogued, opened at start and refused. Nothing meant for it reaches another pool.
TEST_P(BadPoolCommands, CommandsOnACataloguedBadFileFailByNameAndChangeNoOtherPool) {
    const int bad = addPool(QStringLiteral("BAD.MEM-3"), QStringLiteral("C:\\DATA\\"), QStringLiteral("BAD.MEM"), 13);
    ASSERT_TRUE(makeBadFile(hostPath(kBad), GetParam().kind));
    ASSERT_TRUE(open(bad).Name.startsWith(QStringLiteral("Error:")));
    const std::vector<int> before = holdings();

    const store::Gadget stored = memorize(QStringLiteral("gadget"), QStringLiteral("IN BAD.MEM"));
    EXPECT_TRUE(stored.Status.startsWith(QStringLiteral("Error Switching to Pool: "))) << stored.Status.toStdString();
    EXPECT_TRUE(stored.Status.contains(kBad + QStringLiteral(": "))) << stored.Status.toStdString();
    EXPECT_EQ(stored.ObjectID, 0);

    const store::Gadget read = recallById(kept_, QStringLiteral("FROM BAD.MEM"));
    EXPECT_EQ(read.Name, QStringLiteral("ERROR: Object read failed to locate the object #: ") + QString::number(kept_));
    EXPECT_TRUE(read.Status.contains(kBad + QStringLiteral(": "))) << read.Status.toStdString();
    EXPECT_EQ(get(read, "DBSwitch Failed"), read.Status);
    EXPECT_EQ(read.TotalProperties, 1) << "nothing of another pool's object";

    const store::Gadget forgotten = forgetById(kept_, QStringLiteral("FROM BAD.MEM"));
    EXPECT_EQ(forgotten.Name, QStringLiteral("ForgetByID From Failed DBSwitch"));
    EXPECT_TRUE(forgotten.Status.contains(kBad + QStringLiteral(": "))) << forgotten.Status.toStdString();

    // A search of all pools answers from the others and names the one it skipped.
    const store::Gadget found = recall(QStringLiteral("kept"));
    EXPECT_EQ(found.Name, QStringLiteral("kept"));
    EXPECT_EQ(found.ObjectID, kept_);
    // The object comes back as stored (storing it again adds nothing); its Status, which is
    // never stored, names the pool the search skipped.
    EXPECT_TRUE(found.Status.startsWith(QStringLiteral("Skipped: BAD.MEM-3: "))) << found.Status.toStdString();
    EXPECT_TRUE(found.Status.contains(kBad));
    EXPECT_EQ(get(found, "Skipped 1"), QStringLiteral("NOT FOUND"));

    EXPECT_EQ(holdings(), before);
}

// A bad file named by path is never catalogued: MEMORIZE and RECALLBYID would otherwise
// register it for every client that loads the catalogue.
TEST_P(BadPoolCommands, ABadFileNamedByPathIsRefusedAndNotCatalogued) {
    ASSERT_TRUE(makeBadFile(hostPath(kBad), GetParam().kind));
    const std::vector<int> before = holdings();
    const int catalogued = tables_.DBGadgetsCNTR();

    const store::Gadget stored = memorize(QStringLiteral("gadget"), QStringLiteral("IN ") + kBad);
    EXPECT_FALSE(stored.Status.isEmpty());
    EXPECT_TRUE(stored.Status.contains(kBad)) << stored.Status.toStdString();

    const store::Gadget read = recallById(kept_, QStringLiteral("FROM ") + kBad);
    EXPECT_TRUE(read.Name.startsWith(QStringLiteral("ERROR: Object read failed"))) << read.Name.toStdString();
    EXPECT_TRUE(read.Status.contains(kBad)) << read.Status.toStdString();

    EXPECT_EQ(tables_.DBGadgetsCNTR(), catalogued);
    EXPECT_EQ(holdings(), before);
}

INSTANTIATE_TEST_SUITE_P(Files, BadPoolCommands, ::testing::ValuesIn(kBadFiles), badFileName);

// /dev/null itself as the pool path.
TEST_F(PoolCommands, TheNullDeviceIsNoPool) {
    const std::vector<int> before = holdings();
    const store::Gadget stored = memorize(QStringLiteral("gadget"), QStringLiteral("IN Z:\\dev\\null"));
    EXPECT_TRUE(stored.Status.contains(QStringLiteral("is not a regular file"))) << stored.Status.toStdString();
    EXPECT_EQ(tables_.DBGadgetsCNTR(), 2);
    EXPECT_EQ(holdings(), before);
}

// Makes a file read-only for this process, root included (which write permissions do not
// stop): the immutable attribute, taken off again at the end.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& hostPath) : path_(QFile::encodeName(hostPath)) {
        ::chmod(path_.constData(), 0444);
        if (::geteuid() == 0) immutable_ = setImmutable(true);
    }
    ~ReadOnlyFile() {
        if (immutable_) (void)setImmutable(false);
        ::chmod(path_.constData(), 0644);
    }
    bool effective() const { return ::access(path_.constData(), W_OK) != 0 || immutable_; }

private:
    bool setImmutable(bool on) {
        const int fd = ::open(path_.constData(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    QByteArray path_;
    bool immutable_ = false;
};

TEST_F(PoolCommands, AReadOnlyPoolIsReadAndAWriteFailsWithAClearStatus) {
    const QString file = QStringLiteral("C:\\DATA\\RO.MEM");
    ASSERT_TRUE(engine::createPoolFile(hostPath(file)));
    std::int32_t id = 0;
    {
        auto db = pools_.Workspace->openDatabase(file);
        ASSERT_TRUE(db);
        auto objects = db.value()->openRecordset(QStringLiteral("Objects"));
        ASSERT_TRUE(objects);
        ASSERT_TRUE(objects.value()->addNew());
        ASSERT_TRUE(objects.value()->setValue(QStringLiteral("Name"), QStringLiteral("archived")));
        ASSERT_TRUE(objects.value()->update());
        id = std::int32_t(objects.value()->lastModified().rowId);
        ASSERT_TRUE(db.value()->close());
    }
    ReadOnlyFile readOnly(hostPath(file));
    if (!readOnly.effective()) GTEST_SKIP() << "this file system cannot make a file read-only for this user";
    const int ro = addPool(QStringLiteral("RO.MEM-3"), QStringLiteral("C:\\DATA\\"), QStringLiteral("RO.MEM"), 13);
    ASSERT_TRUE(open(ro).Name.isEmpty());
    const std::vector<int> before = holdings();

    EXPECT_EQ(recallById(id, QStringLiteral("FROM RO.MEM")).Name, QStringLiteral("archived"));
    EXPECT_EQ(recall(QStringLiteral("archived")).ObjectID, id);

    const store::Gadget stored = memorize(QStringLiteral("new"), QStringLiteral("IN RO.MEM"));
    EXPECT_TRUE(stored.Status.contains(QStringLiteral("read-only"), Qt::CaseInsensitive)) << stored.Status.toStdString();
    EXPECT_EQ(holdings(), before);
    EXPECT_EQ(recallById(id, QStringLiteral("FROM RO.MEM")).Name, QStringLiteral("archived"));
}

// Capitals longer than their letters ("ß" gives "SS", "ﬁ" gives "FI") in pool paths: the
// clause is cut where the keyword ends in the text as written, and the file is found again
// under its upper-cased name.
TEST_F(PoolCommands, PathsWhoseCapitalsAreLongerWorkInInAndFromClauses) {
    const QString paths[] = {QStringLiteral("C:\\Straße\\Großß.mem"), QStringLiteral("C:\\ﬁles\\Oﬃce.mem")};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QString onDisk = root_.filePath(QStringLiteral("drive_c/") + QString(path).mid(3).replace(u'\\', u'/'));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(onDisk).path()));
        ASSERT_TRUE(engine::createPoolFile(onDisk));
        const int catalogued = tables_.DBGadgetsCNTR();

        // The file on disk is catalogued first, under its capitals; then it takes the gadget.
        const store::Gadget registered = memorize(QStringLiteral("umlaut"), QStringLiteral("IN ") + path);
        EXPECT_TRUE(registered.Status.startsWith(path.toUpper() + QStringLiteral(": Already On Disk")))
            << registered.Status.toStdString();
        EXPECT_EQ(tables_.DBGadgetsCNTR(), catalogued + 1);
        const store::Gadget stored = memorize(QStringLiteral("umlaut"), QStringLiteral("IN ") + path);
        ASSERT_EQ(stored.Status, QString());
        EXPECT_EQ(objectsIn(path), 1);

        EXPECT_EQ(recallById(stored.ObjectID, QStringLiteral("FROM ") + path).Name, QStringLiteral("umlaut"));
        EXPECT_EQ(recall(QStringLiteral("umlaut"), QStringLiteral("FROM ") + path).ObjectID, stored.ObjectID);
        EXPECT_EQ(memorize(QStringLiteral("second"), QStringLiteral("IN ") + path).Status, QString());
        EXPECT_EQ(objectsIn(path), 2);
        EXPECT_EQ(tables_.DBGadgetsCNTR(), catalogued + 1);

        // A new pool in that folder is made there, named in capitals.
        const QString fresh = path.left(path.lastIndexOf(u'\\') + 1) + QStringLiteral("Neuß.mem");
        EXPECT_EQ(memorize(QStringLiteral("new"), QStringLiteral("IN ") + fresh).Status, QString());
        EXPECT_TRUE(QFileInfo(QFileInfo(onDisk).path() + QStringLiteral("/NEUSS.MEM")).isFile());
        EXPECT_EQ(objectsIn(fresh), 1);
    }
}

}  // namespace
}  // namespace mnemora::testing
