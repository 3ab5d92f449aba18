// The engine's promises to the server: accounts and workspaces, transactions, locking
// between connections, field rules, the pool format and the templates the build makes.
#include "engine_fixture.h"

#include "engine/errors.h"
#include "engine/sqlite/system_database.h"

#include <QCryptographicHash>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sqlite3.h>

namespace mnemora::engine::testing {
namespace {

using Engine = EngineFixture;

// Names match in any letter case and passwords match exactly; an empty password or an unknown name
// is refused, and every refusal carries kBadAccount.
TEST_F(Engine, AccountsAreCheckedAgainstTheSystemDatabase) {
    struct Case {
        const char* user;
        const char* password;
        bool accepted;
    } cases[] = {{"Vuser1", "PxVolen", true},
                 {"VUSER1", "PxVolen", true},  // names ignore letter case
                 {"Vuser1", "pxvolen", false},  // passwords do not
                 {"Vuser1", "", false},
                 {"admin", "", false},
                 {"nobody", "PxVolen", false}};
    // Each case signs in again with its own name and password; only whether the sign-in succeeds
    // is compared.
    for (const auto& c : cases) {
        auto ws = engine_->createWorkspace(QStringLiteral("w"), QString::fromLatin1(c.user),
                                           QString::fromLatin1(c.password));
        EXPECT_EQ(c.accepted, ws.isOk()) << c.user << "/" << c.password;
        if (!ws) {
            EXPECT_EQ(ws.error().number, errors::kBadAccount);
        }
    }
}

// The stored hash of the account, read with the stock SQLite API.
QString storedHash(const QString& systemPath) {
    // Opens the system database read-only with plain SQLite, outside the engine, and reads
    // PasswordHash from the first Accounts row; an empty string comes back when no row is read.
    sqlite3* db = nullptr;
    sqlite3_open_v2(systemPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT PasswordHash FROM Accounts", -1, &stmt, nullptr);
    QString hash;
    // stmt stays null if prepare failed, and then no step is tried.
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        hash = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return hash;
}

TEST_F(Engine, PasswordsAreStoredWithAKeyDerivationFunction) {
    const QString hash = storedHash(systemPath_);
    // The stored hash starts with the "$y$" prefix and does not contain the plain password.
    EXPECT_TRUE(hash.startsWith(QStringLiteral("$y$"))) << hash.toStdString();
    EXPECT_FALSE(hash.contains(defaultAccount().password));
    // Two hashes of the same text must differ because each has its own salt. valueOr({}) turns a
    // failed hash into an empty string, so two failures would compare equal and the check would
    // still fail.
    EXPECT_NE(sqlite::hashPassword(QStringLiteral("same")).valueOr({}), sqlite::hashPassword(QStringLiteral("same")).valueOr({}))
        << "every hash has its own salt";
}

// A system database of the first format (salted SHA-256) still signs in, and its hash is
// rewritten with the key-derivation function by the first successful check, not by a failed one.
TEST_F(Engine, AFirstFormatSystemDatabaseSignsInAndIsUpgraded) {
    // The first-format database is written by hand: Accounts has a Salt column, and PasswordHash
    // is the hex SHA-256 of the salt, a colon and the password, 64 characters that fit
    // VARCHAR(64).
    const QString path = dir_.filePath(QStringLiteral("old.kds"));
    const QByteArray legacy =
        QCryptographicHash::hash(QByteArrayLiteral("5eed:PxVolen"), QCryptographicHash::Sha256).toHex();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray sql = "CREATE TABLE Accounts(Name VARCHAR(20) COLLATE NOCASE PRIMARY KEY, Salt VARCHAR(32), "
                           "PasswordHash VARCHAR(64)); INSERT INTO Accounts VALUES ('Vuser1', '5eed', '" + legacy + "');";
    ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // A new SQLite engine reads this hand-made file, not the fixture's system database.
    auto engine = createSqliteEngine();
    engine->setSystemDB(path);
    EXPECT_FALSE(engine->createWorkspace(QStringLiteral("w"), QStringLiteral("Vuser1"), QStringLiteral("wrong")));
    // A wrong password leaves the old hash exactly as it was.
    EXPECT_EQ(storedHash(path), QString::fromLatin1(legacy)) << "a failed check changes nothing";
    // The right password, with the name in capitals, signs in against the old hash, and that
    // sign-in rewrites the hash with the new prefix.
    EXPECT_TRUE(engine->createWorkspace(QStringLiteral("w"), QStringLiteral("VUSER1"), QStringLiteral("PxVolen")));
    EXPECT_TRUE(storedHash(path).startsWith(QStringLiteral("$y$"))) << storedHash(path).toStdString();
    // The rewritten hash accepts the same password, and a trailing space makes a different
    // password that is refused.
    EXPECT_TRUE(engine->createWorkspace(QStringLiteral("w"), QStringLiteral("Vuser1"), QStringLiteral("PxVolen")));
    EXPECT_FALSE(engine->createWorkspace(QStringLiteral("w"), QStringLiteral("Vuser1"), QStringLiteral("PxVolen ")));
}

// An engine with no system database set falls back to the ini file it is pointed at.
TEST_F(Engine, SystemDatabaseComesFromTheIniFileWhenNotSet) {
    auto engine = createSqliteEngine();
    // With no system database and no ini file, only admin with an empty password can sign in.
    EXPECT_TRUE(engine->createWorkspace(QStringLiteral("w"), QStringLiteral("admin"), {}))
        << "without a system database only admin exists";
    EXPECT_FALSE(engine->createWorkspace(QStringLiteral("w"), QStringLiteral("Vuser1"), QStringLiteral("PxVolen")));

    const QString ini = dir_.filePath(QStringLiteral("engine.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The ini file names the fixture's system database under [Options], with CRLF line ends; once
    // setIniPath points at it, the stored account can sign in.
    file.write(("[Options]\r\nSystemDB=" + systemPath_ + "\r\n").toUtf8());
    file.close();
    engine->setIniPath(ini);
    EXPECT_TRUE(engine->createWorkspace(QStringLiteral("w"), QStringLiteral("Vuser1"), QStringLiteral("PxVolen")));

    // The default workspace signs in with the default user and password.
    engine->setDefaultUser(QStringLiteral("Vuser1"));
    // engine->openDatabase signs in through the default workspace with the default user and
    // password, so the wrong password refuses the open with kBadAccount and the right one lets it
    // through.
    engine->setDefaultPassword(QStringLiteral("wrong"));
    auto refused = engine->openDatabase(poolPath_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().number, errors::kBadAccount);
    engine->setDefaultPassword(QStringLiteral("PxVolen"));
    EXPECT_TRUE(engine->openDatabase(poolPath_));
}

TEST_F(Engine, OpenDatabaseKeepsTheGivenNameAndCreatesNothing) {
    engine_->setPathResolver([this](const QString& path) -> Result<QString> {
        if (path == systemPath_) return path;
        if (!path.startsWith(QLatin1String("X:\\"), Qt::CaseInsensitive)) {
            return Error(3044, QStringLiteral("'%1' is not a valid path.").arg(path));
        }
        return dir_.filePath(path.mid(3).toLower());
    });
    auto ws = engine_->createWorkspace(QStringLiteral("w"), QStringLiteral("Vuser1"), QStringLiteral("PxVolen"));
    ASSERT_TRUE(ws);
    auto db = (*ws)->openDatabase(QStringLiteral("X:\\POOL.MEM"));
    ASSERT_TRUE(db) << text(db.status());
    // name() returns the name the database was opened by, not the resolved path.
    EXPECT_EQ((*db)->name(), QStringLiteral("X:\\POOL.MEM"));

    auto missing = (*ws)->openDatabase(QStringLiteral("X:\\NEW.MEM"));
    ASSERT_FALSE(missing);
    // A name that resolves to a missing file fails with kFileNotFoundEngine, and no file is
    // created for it.
    EXPECT_EQ(missing.error().number, errors::kFileNotFoundEngine);
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("new.mem"))));

    // The resolver's own error number reaches the caller unchanged.
    EXPECT_EQ((*ws)->openDatabase(QStringLiteral("Q:\\POOL.MEM")).error().number, 3044);

    QFile junk(dir_.filePath(QStringLiteral("junk.mem")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not a database; opening them fails with a description that is not
    // empty.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    auto notADatabase = (*ws)->openDatabase(QStringLiteral("X:\\JUNK.MEM"));
    ASSERT_FALSE(notADatabase);
    EXPECT_FALSE(notADatabase.error().description.isEmpty());
}

// commitTrans with no transaction open fails, and its description contains "you tried" in some
// letter case.
TEST_P(EachEngine, CommitWithoutTransactionSaysYouTried) {
    const Status s = workspace_->commitTrans();
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.description().toUpper().contains(QLatin1String("YOU TRIED"))) << text(s);
}

// The inner rollback undoes only "inner", so one row remains, and committing the outer level keeps
// "kept"; a single level rolled back then drops "dropped".
TEST_P(EachEngine, TransactionsNestAndRollBack) {
    auto objects = openTable(QStringLiteral("Objects"));
    ASSERT_TRUE(workspace_->beginTrans());
    addObject(*objects, QStringLiteral("kept"));
    ASSERT_TRUE(workspace_->beginTrans());
    addObject(*objects, QStringLiteral("inner"));
    ASSERT_TRUE(workspace_->rollback());
    EXPECT_EQ(objects->recordCount(), 1);
    ASSERT_TRUE(workspace_->commitTrans());

    ASSERT_TRUE(workspace_->beginTrans());
    addObject(*objects, QStringLiteral("dropped"));
    ASSERT_TRUE(workspace_->rollback());
    EXPECT_EQ(objects->recordCount(), 1);

    // The writer's way of closing every open level: commit until the engine says none is open.
    ASSERT_TRUE(workspace_->beginTrans());
    ASSERT_TRUE(workspace_->beginTrans());
    addObject(*objects, QStringLiteral("second"));
    // commitTrans succeeds once for each open level and fails when none is left: two levels give
    // two commits, a depth of 0 and two rows, "kept" and "second".
    int commits = 0;
    while (workspace_->commitTrans()) ++commits;
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(workspace_->transactionDepth(), 0);
    EXPECT_EQ(objects->recordCount(), 2);
}

TEST_P(EachEngine, AWriteBlockedByAnotherWorkspaceFailsAtOnceAndCanBeRetried) {
    auto otherWs = engine_->createWorkspace(QStringLiteral("other"), QStringLiteral("Vuser1"), QStringLiteral("PxVolen"));
    ASSERT_TRUE(otherWs);
    auto otherDb = (*otherWs)->openDatabase(poolPath_);
    ASSERT_TRUE(otherDb);
    auto mine = openTable(QStringLiteral("Objects"));
    // theirs reads and writes the same pool through a second workspace and its own database.
    auto theirs = openTable(QStringLiteral("Objects"), otherDb->get());
    addObject(*mine, QStringLiteral("existing"));

    ASSERT_TRUE(workspace_->beginTrans());
    addObject(*mine, QStringLiteral("in transaction"));

    ASSERT_TRUE(theirs->addNew());
    ASSERT_TRUE(theirs->setValue(QStringLiteral("Name"), QStringLiteral("blocked")));
    // While this workspace's transaction holds the write, the other workspace's update fails at
    // once with kLockedByOther instead of waiting.
    const Status blocked = theirs->update();
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.number(), errors::kLockedByOther);
    // Add mode survives the refusal, although the retry below starts again with addNew.
    EXPECT_EQ(theirs->editMode(), EditMode::Add) << "the edit buffer stays for a retry";

    // Readers are never blocked, and see only committed rows.
    ASSERT_TRUE(theirs->setIndex(QStringLiteral("Name")));
    // A seek on the Name index finds "existing" when asked for EXISTING, but it does not find the
    // row added inside the still-open transaction.
    ASSERT_TRUE(theirs->seek(QStringLiteral("="), QStringLiteral("EXISTING")));
    EXPECT_FALSE(theirs->noMatch());
    ASSERT_TRUE(theirs->seek(QStringLiteral("="), QStringLiteral("in transaction")));
    EXPECT_TRUE(theirs->noMatch());
    // A dynaset can also be opened on the pool while the write is held.
    auto names = (*otherDb)->openRecordset(QStringLiteral("SELECT Name FROM Objects"), RecordsetType::Dynaset);
    ASSERT_TRUE(names) << text(names.status());

    ASSERT_TRUE(workspace_->commitTrans());
    ASSERT_TRUE(theirs->addNew());
    ASSERT_TRUE(theirs->setValue(QStringLiteral("Name"), QStringLiteral("blocked")));
    EXPECT_TRUE(theirs->update());
    // Three rows: "existing", "in transaction" and the retried "blocked".
    EXPECT_EQ(mine->recordCount(), 3);
}

// Choosing an index stands on its first row, whenever that row is read: a row added
// afterwards (through the same cursor or another one on the file) does not take its place.
TEST_F(Engine, ChoosingAnIndexStandsOnTheFirstRowOfThatMoment) {
    // Two cursors on Objects. name() reads Name from the objects cursor's current row, or gives an
    // empty string when there is none.
    auto objects = openTable(QStringLiteral("Objects"));
    auto other = openTable(QStringLiteral("Objects"));
    const auto name = [&] { return objects->value(QStringLiteral("Name")).valueOr(QVariant()).toString(); };

    ASSERT_TRUE(objects->setIndex(QStringLiteral("Name")));
    // setIndex on an empty table leaves the cursor at both eof and bof.
    EXPECT_TRUE(objects->eof() && objects->bof()) << "an empty table has no first row";

    addObject(*other, QStringLiteral("m"));
    addObject(*other, QStringLiteral("n"));
    // Rows m and n were added through the other cursor before this setIndex, so the first row is
    // m.
    ASSERT_TRUE(objects->setIndex(QStringLiteral("Name")));
    EXPECT_EQ(name(), QStringLiteral("m"));

    ASSERT_TRUE(objects->setIndex(QStringLiteral("PrimaryKey")));
    ASSERT_TRUE(objects->setIndex(QStringLiteral("Name")));
    // After setIndex has stood on m, "a" is added through the other cursor; "a" sorts first, but
    // name() still reads m.
    addObject(*other, QStringLiteral("a"));
    EXPECT_EQ(name(), QStringLiteral("m")) << "another cursor's addition";

    ASSERT_TRUE(objects->setIndex(QStringLiteral("PrimaryKey")));
    ASSERT_TRUE(objects->setIndex(QStringLiteral("Name")));
    // This time setIndex ran with "a" first. "0", added through objects itself, sorts before it,
    // yet name() reads "a", and moveNext goes on in Name order to m.
    addObject(*objects, QStringLiteral("0"));
    EXPECT_EQ(name(), QStringLiteral("a")) << "the cursor's own addition";
    ASSERT_TRUE(objects->moveNext());
    EXPECT_EQ(name(), QStringLiteral("m"));
}

TEST_F(Engine, NoReadLockOutlivesACall) {
    auto objects = openTable(QStringLiteral("Objects"));
    for (int i = 0; i < 50; ++i) addObject(*objects, QStringLiteral("n%1").arg(i));
    ASSERT_TRUE(objects->setIndex(QStringLiteral("Name")));
    ASSERT_TRUE(objects->moveNext());
    // A table cursor on an index and a dynaset have both moved, so each has read rows before the
    // checkpoint.
    auto dynaset = db_->openRecordset(QStringLiteral("SELECT * FROM Objects ORDER BY Name"), RecordsetType::Dynaset);
    ASSERT_TRUE(dynaset);
    ASSERT_TRUE((*dynaset)->moveNext());

    // A truncating checkpoint needs every reader gone: it succeeds only if the open
    // recordsets hold no read transaction.
    sqlite3* raw = nullptr;
    // A second connection to the pool file, made with plain SQLite outside the engine.
    ASSERT_EQ(sqlite3_open(poolPath_.toUtf8().constData(), &raw), SQLITE_OK);
    int busy = -1;
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // The first column of wal_checkpoint's row is 1 when the checkpoint was blocked and 0 when it
    // completed.
    busy = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
    EXPECT_EQ(busy, 0);
    // The table cursor can still move on after the checkpoint.
    EXPECT_TRUE(objects->moveNext());
}

TEST_P(EachEngine, FieldRules) {
    auto props = openTable(QStringLiteral("Props"));
    // ValueAlpha holds at most 255 characters, and ValueNum reports a size of 0.
    EXPECT_EQ(*props->fieldSize(QStringLiteral("ValueAlpha")), 255);
    EXPECT_EQ(*props->fieldSize(QStringLiteral("ValueNum")), 0);
    // setValue before addNew or edit fails with kUpdateWithoutEdit.
    EXPECT_EQ(props->setValue(QStringLiteral("Property"), QStringLiteral("x")).number(), errors::kUpdateWithoutEdit);

    ASSERT_TRUE(props->addNew());
    EXPECT_EQ(props->editMode(), EditMode::Add);
    EXPECT_TRUE(props->setValue(QStringLiteral("ValueAlpha"), QString(255, QLatin1Char('v'))));
    // 255 characters fit, and 256 fail with kFieldTooSmall.
    EXPECT_EQ(props->setValue(QStringLiteral("ValueAlpha"), QString(256, QLatin1Char('v'))).number(),
              errors::kFieldTooSmall);
    // 40000 is out of range for PropType, and PropertyID cannot be set by hand.
    EXPECT_EQ(props->setValue(QStringLiteral("PropType"), 40000).number(), errors::kNumericOverflow);
    EXPECT_FALSE(props->setValue(QStringLiteral("PropertyID"), 7)) << "the counter belongs to the engine";
    EXPECT_EQ(props->setValue(QStringLiteral("NoSuchField"), 1).number(), errors::kItemNotFound);
    ASSERT_TRUE(props->setValue(QStringLiteral("ValueNum"), 2.5));
    ASSERT_TRUE(props->update());
    // update ends the edit, so a second update has no edit to save.
    EXPECT_EQ(props->editMode(), EditMode::None);
    EXPECT_EQ(props->update().number(), errors::kUpdateWithoutEdit);

    // lastModified is the bookmark of the row just saved; the Property column that was never set
    // reads back as an invalid QVariant.
    ASSERT_TRUE(props->setBookmark(props->lastModified()));
    EXPECT_EQ(props->value(QStringLiteral("ValueAlpha"))->toString().size(), 255);
    EXPECT_EQ(props->value(QStringLiteral("ValueNum"))->toDouble(), 2.5);
    EXPECT_FALSE(props->value(QStringLiteral("Property"))->isValid()) << "an unset column is null";
}

TEST_P(EachEngine, AddNewLeavesTheCurrentRowAndLastModifiedFindsTheNewOne) {
    auto objects = openTable(QStringLiteral("Objects"));
    // With no rows, moveFirst fails with kNoCurrentRecord and the cursor is at both eof and bof.
    EXPECT_EQ(objects->moveFirst().number(), errors::kNoCurrentRecord) << "an empty table has no first row";
    EXPECT_TRUE(objects->eof());
    EXPECT_TRUE(objects->bof());

    const qint64 first = addObject(*objects, QStringLiteral("first"));
    ASSERT_TRUE(objects->moveFirst());
    // addNew and update leave the cursor on the row it stood on, here "first", and the new row is
    // reached through lastModified.
    const qint64 second = addObject(*objects, QStringLiteral("second"));
    EXPECT_GT(second, first);
    EXPECT_EQ(objects->value(QStringLiteral("Name"))->toString(), QStringLiteral("first"));
    ASSERT_TRUE(objects->setBookmark(objects->lastModified()));
    EXPECT_EQ(objects->value(QStringLiteral("ObjectID"))->toLongLong(), second);

    // Identifiers are never reused, even after the newest row is deleted.
    ASSERT_TRUE(objects->remove());
    EXPECT_EQ(objects->value(QStringLiteral("Name")).error().number, errors::kNoCurrentRecord);
    EXPECT_GT(addObject(*objects, QStringLiteral("third")), second);
}

// Rows added together are stored as one row after another would be: all of them, in order,
// with their folded keys; the rows before a refused value are stored and `written` says how
// many; a write another workspace blocks stores nothing and can be tried again.
TEST_P(EachEngine, AddRowsStoresWhatOneRowAtATimeWould) {
    const QStringList fields{QStringLiteral("ObjectID"), QStringLiteral("Property"), QStringLiteral("ValueAlpha"),
                             QStringLiteral("ValueNum")};
    // Builds count rows for one ObjectID with Property p0, p1, … and ValueNum 0, 1, …; the row at
    // refusedAt gets a 256-character ValueAlpha, one character more than the field holds.
    const auto rowsOf = [](int object, int count, int refusedAt = -1) {
        std::vector<std::vector<QVariant>> rows;
        for (int k = 0; k < count; ++k) {
            const QString value = k == refusedAt ? QString(256, QLatin1Char('v')) : QStringLiteral("v%1").arg(k);
            rows.push_back({object, QStringLiteral("p%1").arg(k), value, double(k)});
        }
        return rows;
    };
    // Lists an object's rows as Property=ValueNum in PropertyID order, which is the order they
    // were added.
    const auto stored = [&](int object) {
        auto rows = db_->openRecordset(
            QStringLiteral("SELECT Property, ValueNum FROM Props WHERE ObjectID = %1 ORDER BY PropertyID").arg(object),
            RecordsetType::Dynaset);
        EXPECT_TRUE(rows) << text(rows.status());
        QStringList out;
        if (!rows) return out;
        const auto got = (*rows)->getRows(1000);
        EXPECT_TRUE(got) << text(got.status());
        if (got) {
            for (const QVariantList& row : *got) out << row[0].toString() + u'=' + row[1].toString();
        }
        return out;
    };
    auto props = openTable(QStringLiteral("Props"));
    ASSERT_TRUE(props->addNew());
    ASSERT_TRUE(props->setValue(QStringLiteral("Property"), QStringLiteral("existing")));
    ASSERT_TRUE(props->update());
    // The cursor stands on the "existing" row, and each round checks that addRows leaves it there.
    ASSERT_TRUE(props->moveFirst());

    // Counts that need statements of several sizes on pool files.
    for (const int count : {1, 75, 130}) {
        SCOPED_TRACE(count);
        // written starts at 99, so the check shows that addRows set it.
        std::size_t written = 99;
        // The count is also used as the ObjectID, so each round's rows are kept apart from the
        // other rounds.
        ASSERT_TRUE(props->addRows(fields, rowsOf(count, count), written));
        EXPECT_EQ(written, std::size_t(count));
        const QStringList rows = stored(count);
        ASSERT_EQ(rows.size(), count);
        EXPECT_EQ(rows.front(), QStringLiteral("p0=0"));
        EXPECT_EQ(rows.back(), QStringLiteral("p%1=%1").arg(count - 1));
        // After addRows, lastModified is the last row of the batch, p(count-1).
        EXPECT_EQ(props->value(QStringLiteral("Property"))->toString(), QStringLiteral("existing"));
        ASSERT_TRUE(props->setBookmark(props->lastModified()));
        EXPECT_EQ(props->value(QStringLiteral("Property"))->toString(), QStringLiteral("p%1").arg(count - 1));
        ASSERT_TRUE(props->moveFirst());
    }
    ASSERT_TRUE(props->setIndex(QStringLiteral("Property")));
    // Seeking "P74" on the Property index finds p74 from the 75-row round, so rows added together
    // get folded keys just as single rows do.
    ASSERT_TRUE(props->seek(QStringLiteral("="), QStringLiteral("P74")));
    EXPECT_FALSE(props->noMatch()) << "the rows have their folded keys";

    std::size_t written = 99;
    // Ten rows with the seventh (index 6) refused: the six before it are stored, written is 6, the
    // error is kFieldTooSmall and no edit is left open.
    const Status refused = props->addRows(fields, rowsOf(500, 10, 6), written);
    EXPECT_EQ(refused.number(), errors::kFieldTooSmall);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(stored(500).size(), 6);
    EXPECT_EQ(props->editMode(), EditMode::None);

    auto otherWs = engine_->createWorkspace(QStringLiteral("other"), QStringLiteral("Vuser1"), QStringLiteral("PxVolen"));
    ASSERT_TRUE(otherWs);
    auto otherDb = (*otherWs)->openDatabase(poolPath_);
    ASSERT_TRUE(otherDb);
    auto theirs = openTable(QStringLiteral("Props"), otherDb->get());
    ASSERT_TRUE(workspace_->beginTrans());
    // This workspace's transaction now holds the write, so the other workspace's 20 rows are
    // refused with kLockedByOther, written is 0 and nothing is stored; after the commit the same
    // call stores all 20.
    ASSERT_TRUE(props->addRows(fields, rowsOf(600, 1), written));
    const Status blocked = theirs->addRows(fields, rowsOf(700, 20), written);
    EXPECT_EQ(blocked.number(), errors::kLockedByOther);
    EXPECT_EQ(written, 0u);
    ASSERT_TRUE(workspace_->commitTrans());
    EXPECT_TRUE(stored(700).isEmpty());
    ASSERT_TRUE(theirs->addRows(fields, rowsOf(700, 20), written));
    EXPECT_EQ(stored(700).size(), 20);
}

TEST_P(EachEngine, IdentifiersWrittenByHandAreNeverGivenAgain) {
    // ObjectID 50 and PropertyID 70 are written directly in SQL; rows added later through
    // recordsets get numbers above them.
    ASSERT_TRUE(db_->execute(QStringLiteral("INSERT INTO Objects (ObjectID, Name) VALUES (50, 'by hand')")));
    ASSERT_TRUE(db_->execute(QStringLiteral("INSERT INTO Props (ObjectID, PropertyID, Property) VALUES (50, 70, 'p')")));
    auto objects = openTable(QStringLiteral("Objects"));
    EXPECT_GT(addObject(*objects, QStringLiteral("next")), 50);
    auto props = openTable(QStringLiteral("Props"));
    ASSERT_TRUE(props->addNew());
    ASSERT_TRUE(props->setValue(QStringLiteral("Property"), QStringLiteral("q")));
    ASSERT_TRUE(props->update());
    EXPECT_GT(props->lastModified().rowId, 70);
}

TEST_P(EachEngine, UnknownNamesGiveClearErrors) {
    EXPECT_EQ(db_->openRecordset(QStringLiteral("Nonsense")).error().number, errors::kTableNotFound);
    auto objects = openTable(QStringLiteral("Objects"));
    EXPECT_EQ(objects->setIndex(QStringLiteral("Nonsense")).number(), errors::kItemNotFound);
    // seek with no index chosen fails with kNoIndex.
    EXPECT_EQ(objects->seek(QStringLiteral("="), 1).number(), errors::kNoIndex);
    EXPECT_EQ(objects->value(QStringLiteral("Nonsense")).error().number, errors::kItemNotFound);
    // Once the database is closed, a recordset opened earlier fails with kObjectInvalid, and a new
    // open gets that error's text.
    ASSERT_TRUE(db_->close());
    EXPECT_EQ(objects->moveFirst().number(), errors::kObjectInvalid);
    EXPECT_EQ(db_->openRecordset(QStringLiteral("Objects")).error().description,
              QStringLiteral("Object is invalid or not Set."));
}

TEST_P(EachEngine, DeletingAnObjectRemovesItsPropertiesAndMethods) {
    auto objects = openTable(QStringLiteral("Objects"));
    auto props = openTable(QStringLiteral("Props"));
    const qint64 doomed = addObject(*objects, QStringLiteral("doomed"));
    const qint64 kept = addObject(*objects, QStringLiteral("kept"));
    for (qint64 owner : {doomed, doomed, kept}) {
        ASSERT_TRUE(props->addNew());
        ASSERT_TRUE(props->setValue(QStringLiteral("ObjectID"), owner));
        ASSERT_TRUE(props->setValue(QStringLiteral("Property"), QStringLiteral("Colour")));
        ASSERT_TRUE(props->update());
    }
    // A Methods row for the doomed object is added in SQL.
    ASSERT_TRUE(db_->execute(QStringLiteral("INSERT INTO Methods (ObjectID, Method) VALUES (%1, 'm')").arg(doomed)));

    ASSERT_TRUE(objects->setIndex(QStringLiteral("PrimaryKey")));
    ASSERT_TRUE(objects->seek(QStringLiteral("="), doomed));
    // Removing the doomed object removes its two Props rows and its Methods row as well; kept's
    // one Props row stays.
    ASSERT_TRUE(objects->remove());
    EXPECT_EQ(props->recordCount(), 1);
    auto methods = openTable(QStringLiteral("Methods"));
    EXPECT_EQ(methods->recordCount(), 0);

    // The DELETE Objects.* FROM form, trailing space included, empties Objects, and the Props rows
    // go with it.
    ASSERT_TRUE(db_->execute(QStringLiteral("DELETE Objects.* FROM Objects ")));
    EXPECT_EQ(objects->recordCount(), 0);
    EXPECT_EQ(props->recordCount(), 0);
}

TEST_P(EachEngine, DynasetCountsRowsVisitedUntilMoveLast) {
    auto objects = openTable(QStringLiteral("Objects"));
    for (const char* name : {"c", "a", "b"}) addObject(*objects, QString::fromLatin1(name));
    auto rs = db_->openRecordset(QStringLiteral("SELECT DISTINCT Objects.Name FROM Objects order by objects.name;"),
                                 RecordsetType::Dynaset);
    ASSERT_TRUE(rs) << text(rs.status());
    // Right after opening, recordCount is 1, the number of rows visited so far; moveLast visits
    // all three.
    EXPECT_EQ((*rs)->recordCount(), 1);
    ASSERT_TRUE((*rs)->moveLast());
    EXPECT_EQ((*rs)->recordCount(), 3);
    ASSERT_TRUE((*rs)->moveFirst());
    QStringList seen;
    while (!(*rs)->eof()) {
        seen << (*rs)->value(QStringLiteral("Name"))->toString();
        ASSERT_TRUE((*rs)->moveNext());
    }
    // DISTINCT with order by on the lower-case spelling of the table name gives a, b, c.
    EXPECT_EQ(seen, QStringList({"a", "b", "c"}));
    // Past the last row moveNext fails with kNoCurrentRecord, and a dynaset refuses addNew with
    // kCannotUpdate.
    EXPECT_EQ((*rs)->moveNext().number(), errors::kNoCurrentRecord);
    EXPECT_EQ((*rs)->addNew().number(), errors::kCannotUpdate);

    auto none = db_->openRecordset(QStringLiteral("SELECT * FROM Props"), RecordsetType::Dynaset);
    ASSERT_TRUE(none);
    // An empty dynaset counts 0 and is at eof, and moveLast has no row to go to.
    EXPECT_EQ((*none)->recordCount(), 0);
    EXPECT_TRUE((*none)->eof());
    EXPECT_EQ((*none)->moveLast().number(), errors::kNoCurrentRecord);
}

// Rows another program wrote get their keys when the engine next opens the pool, however
// many they are (the engine folds them in steps of a bounded size).
TEST_F(Engine, ManyRowsWrittenByAnotherProgramAreFoldedAtOpen) {
    constexpr int kRows = 120001;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(poolPath_.toUtf8().constData(), &raw), SQLITE_OK);
    // 120001 Props rows go in through plain SQLite in one transaction, with names that start "Élan
    // ", a capital accented letter.
    ASSERT_EQ(sqlite3_exec(raw,
                           QStringLiteral("BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                          "INSERT INTO Props (ObjectID, Property, ValueAlpha) SELECT 1, 'Élan ' || i, 'v' FROM n; "
                                          "COMMIT;")
                               .arg(kRows)
                               .toUtf8()
                               .constData(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto pending = [&] {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(raw, "SELECT count(*) FROM Props_Keys WHERE Pending IS NOT NULL", -1, &stmt, nullptr);
        const int rc = sqlite3_step(stmt);
        const int count = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return count;
    };
    // Every row written outside the engine is left pending in Props_Keys.
    EXPECT_EQ(pending(), kRows);

    // Opening the pool again through the workspace folds every pending row, even though the plain
    // connection is still open.
    auto reopened = workspace_->openDatabase(poolPath_);
    ASSERT_TRUE(reopened) << text(reopened.status());
    EXPECT_EQ(pending(), 0);
    sqlite3_close(raw);
    auto props = openTable(QStringLiteral("Props"), reopened->get());
    ASSERT_TRUE(props->setIndex(QStringLiteral("Property")));
    // The first and last names are found by seek in other letter cases, lower case for row 1 and
    // capitals for row 120001, the accented É included.
    for (const char* sought : {"élan 1", "ÉLAN 120001"}) {
        ASSERT_TRUE(props->seek(QStringLiteral("="), QString::fromUtf8(sought)));
        EXPECT_FALSE(props->noMatch()) << sought;
    }
}

TEST_F(Engine, PoolOpensInTheStockShell) {
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // The test is skipped, not failed, when no sqlite3 program is found on the path.
    if (shell.isEmpty()) GTEST_SKIP() << "no sqlite3 shell on this machine";
    auto objects = openTable(QStringLiteral("Objects"));
    addObject(*objects, QStringLiteral("visible"));
    QProcess process;
    // The shell gets the pool file and three statements: an integrity check, a journal-mode query
    // and a Name lookup written in capitals.
    process.start(shell, {poolPath_, QStringLiteral("PRAGMA integrity_check; PRAGMA journal_mode; "
                                                    "SELECT Name FROM Objects WHERE Name = 'VISIBLE';")});
    ASSERT_TRUE(process.waitForFinished());
    // The output must be exactly ok, wal and the stored lower-case visible, one per line, so the
    // plain shell also matches Name in any letter case.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("ok\nwal\nvisible\n"));
}

// Each EachEngine test runs once on a pool file and once on a pool schema, named Sqlite and
// Postgres.
INSTANTIATE_TEST_SUITE_P(Engines, EachEngine, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

TEST(Templates, TheBuildMakesAnEmptyPoolAndTheSystemDatabase) {
    // MNEMORA_APP_DIR is the folder given at build time, where Empty.mem and KDSSYS.KDS must be
    // found.
    const QDir app(QStringLiteral(MNEMORA_APP_DIR));
    ASSERT_TRUE(app.exists(QStringLiteral("Empty.mem")));
    ASSERT_TRUE(app.exists(QStringLiteral("KDSSYS.KDS")));
    auto engine = createSqliteEngine();
    engine->setSystemDB(app.filePath(QStringLiteral("KDSSYS.KDS")));
    // The template system database refuses a wrong password and accepts the account's right one.
    EXPECT_FALSE(engine->createWorkspace(QStringLiteral("w"), QStringLiteral("Vuser1"), QStringLiteral("nope")));
    auto ws = engine->createWorkspace(QStringLiteral("w"), QStringLiteral("Vuser1"), QStringLiteral("PxVolen"));
    ASSERT_TRUE(ws);
    auto db = (*ws)->openDatabase(app.filePath(QStringLiteral("Empty.mem")));
    ASSERT_TRUE(db);
    // Objects, Props and Methods exist in the template pool, and all three are empty.
    for (const char* table : {"Objects", "Props", "Methods"}) {
        auto rs = (*db)->openRecordset(QString::fromLatin1(table));
        ASSERT_TRUE(rs) << table;
        EXPECT_EQ((*rs)->recordCount(), 0) << table;
    }
    auto props = (*db)->openRecordset(QStringLiteral("Props"));
    // Each named index must exist, first on Props and then on Objects.
    for (const char* index : {"ObjectID", "PropertyID", "Property", "ValueAlpha"}) {
        EXPECT_TRUE((*props)->setIndex(QString::fromLatin1(index))) << index;
    }
    auto objects = (*db)->openRecordset(QStringLiteral("Objects"));
    for (const char* index : {"PrimaryKey", "Name", "Type"}) {
        EXPECT_TRUE((*objects)->setIndex(QString::fromLatin1(index))) << index;
    }
}

}  // namespace
}  // namespace mnemora::engine::testing
