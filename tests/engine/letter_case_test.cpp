// Letter case beyond ASCII: seeks, SQL comparisons, LIKE, InStr and ORDER BY follow one
// rule (equal upper-casing, as the server compares in memory); pools of the first format
// are upgraded in place; pool files stay readable and writable by the stock sqlite3 shell.
#include "engine_fixture.h"

#include "engine/errors.h"

#include <QProcess>
#include <QStandardPaths>

#include <sqlite3.h>

#include <thread>

namespace mnemora::engine::testing {
namespace {

using LetterCase = EngineFixture;
using LetterCaseOnEachEngine = EachEngine;

// Opens the query as a dynaset and returns the given field of each row in the order the engine
// yields them. If the open fails it records a non-fatal failure and returns an empty list, so the
// caller's comparison fails too rather than the test crashing.
QStringList column(Database& db, const QString& sql, const QString& field = QStringLiteral("Name")) {
    auto rs = db.openRecordset(sql, RecordsetType::Dynaset);
    EXPECT_TRUE(rs) << sql.toStdString() << ": " << rs.status().description().toStdString();
    QStringList out;
    if (!rs) return out;
    while (!(*rs)->eof()) {
        out << (*rs)->value(field)->toString();
        (void)(*rs)->moveNext();
    }
    return out;
}

// Builds an SQL string literal by doubling embedded quotes; for example, O'Brien becomes
// 'O''Brien'. The copy is needed because replace changes the string in place and text is const.
QString quoted(const QString& text) { return u'\'' + QString(text).replace(u'\'', QLatin1String("''")) + u'\''; }

// Each stored name with a text it must, or must not, be equal to ignoring case.
struct Case {
    const char* stored;
    const char* sought;
    // The expected answer, checked first against Qt's own upper-casing in the test below, so a
    // wrong entry fails there before any engine is asked.
    bool equal;
};
// No two stored texts are equal ignoring case, so a match can only land on the row stored for the
// same case.
const Case kCases[] = {
    {"Äpfel", "äPFEL", true},          // German umlauts
    {"Grüße", "GRÜSSE", true},         // ß upper-cases to SS
    {"Maß", "mass", true},
    {"Élan", "éLAN", true},            // Latin-1 accents
    {"Élite", "elite", false},         // accents are not case
    {"Σοφία", "ΣΟΦΊΑ", true},          // Greek, with a tonos
    {"ΟΔΟΣ", "οδος", true},            // final sigma
    {"Москва", "МОСКВА", true},        // Cyrillic
    {"Ёлка", "ёЛКА", true},
    {"ılık", "ILIK", true},            // Turkish dotless ı upper-cases to I ...
    {"İzmir", "izmir", false},         // ... and dotted İ stays İ, unlike i
    {"plain", "PLAIN", true},
};

TEST_P(LetterCaseOnEachEngine, SeeksAndSqlAgreeWithTheServersUpperCasing) {
    auto objects = openTable(QStringLiteral("Objects"));
    auto props = openTable(QStringLiteral("Props"));
    ASSERT_TRUE(objects && props);
    for (const Case& c : kCases) {
        // Each stored text goes into all four columns sought below: Name and Type through
        // addObject, and Property and ValueAlpha of a Props row tied to the new ObjectID.
        const qint64 id = addObject(*objects, QString::fromUtf8(c.stored), QString::fromUtf8(c.stored));
        ASSERT_TRUE(props->addNew());
        ASSERT_TRUE(props->setValue(QStringLiteral("ObjectID"), id));
        ASSERT_TRUE(props->setValue(QStringLiteral("Property"), QString::fromUtf8(c.stored)));
        ASSERT_TRUE(props->setValue(QStringLiteral("ValueAlpha"), QString::fromUtf8(c.stored)));
        ASSERT_TRUE(props->update());
    }
    for (const Case& c : kCases) {
        const QString stored = QString::fromUtf8(c.stored);
        const QString sought = QString::fromUtf8(c.sought);
        const std::string label = std::string(c.stored) + " / " + c.sought;
        // The server compares names by their upper-casing: the engine must agree with it.
        ASSERT_EQ(stored.toUpper() == sought.toUpper(), c.equal) << label;
        // Because stored texts are distinct ignoring case, an equal query yields exactly the one
        // stored name and an unequal one yields nothing.
        const QStringList expected = c.equal ? QStringList{stored} : QStringList{};

        // Each index is named after the column it covers, so value(index) reads back the column
        // the seek searched. A seek that matches must land on the stored spelling, not on the
        // sought one.
        for (const auto& [rs, index] : {std::pair{objects, "Name"}, std::pair{objects, "Type"},
                                        std::pair{props, "Property"}, std::pair{props, "ValueAlpha"}}) {
            ASSERT_TRUE(rs->setIndex(QString::fromLatin1(index)));
            ASSERT_TRUE(rs->seek(QStringLiteral("="), sought));
            EXPECT_EQ(!rs->noMatch(), c.equal) << label << " seek on " << index;
            if (!rs->noMatch()) {
                EXPECT_EQ(rs->value(QString::fromLatin1(index))->toString(), stored) << label;
            }
        }
        // The same rule through plain SQL equality, then a client-side select (which only checks
        // whether a row came back), then a join where %1 fills both the Property and the
        // ValueAlpha conditions.
        EXPECT_EQ(column(*db_, QStringLiteral("SELECT Name FROM Objects WHERE Name = %1").arg(quoted(sought))), expected)
            << label;
        auto client = db_->openClientSelect(QStringLiteral("SELECT Name FROM Objects WHERE Objects.Name = %1").arg(quoted(sought)));
        ASSERT_TRUE(client) << text(client.status());
        EXPECT_EQ(!(*client)->eof(), c.equal) << label << " client select";
        EXPECT_EQ(column(*db_, QStringLiteral("SELECT Objects.Name FROM Objects INNER JOIN Props ON Objects.ObjectID = "
                                              "Props.ObjectID WHERE (Props.Property = %1) AND Props.ValueAlpha = %1")
                                   .arg(quoted(sought))),
                  expected)
            << label;
        // LIKE without wildcards must behave like =. In the next check, Grüße is chopped to Grüß
        // and upper-cased to GRÜSS before the ? is added, so the pattern's fixed part is longer
        // than the text it stands for and must still match.
        EXPECT_EQ(column(*db_, QStringLiteral("SELECT Name FROM Objects WHERE Name LIKE %1").arg(quoted(sought))), expected)
            << label;
        // ? stands for one character of the stored text, whatever its upper-casing is.
        EXPECT_EQ(column(*db_, QStringLiteral("SELECT Name FROM Objects WHERE Name LIKE %1")
                                   .arg(quoted(QString::fromUtf8(c.stored).chopped(1).toUpper() + u'?'))),
                  QStringList{stored})
            << label;
        // The subquery finds the row by its own stored name, taking the lowest ObjectID. Wrapping
        // Name in angle brackets puts the name at position 2, so a case-insensitive InStr gives 2
        // when sought matches and 0 otherwise; for example, '<Maß>' with 'mass' gives 2.
        EXPECT_EQ(column(*db_, QStringLiteral("SELECT InStr('<' & Name & '>', %1) AS At FROM Objects WHERE ObjectID = "
                                              "(SELECT min(ObjectID) FROM Objects WHERE Name = %2)")
                                   .arg(quoted(sought), quoted(stored)),
                         QStringLiteral("At")),
                  QStringList{c.equal ? QStringLiteral("2") : QStringLiteral("0")})
            << label;
    }
    // A query's ORDER BY and a walk of the index give one order.
    ASSERT_TRUE(objects->setIndex(QStringLiteral("Name")));
    // Walks the Name index from its first key until eof or until a move returns a failing status.
    QStringList walked;
    for (Status s = objects->moveFirst(); s && !objects->eof(); s = objects->moveNext()) {
        walked << objects->value(QStringLiteral("Name"))->toString();
    }
    // ORDER BY Name must give the same sequence as the index walk, not merely the same set.
    EXPECT_EQ(column(*db_, QStringLiteral("SELECT Name FROM Objects ORDER BY Name")), walked);
    // Catches a walk cut short by a failed move: all 12 stored names must be visited.
    EXPECT_EQ(walked.size(), int(std::size(kCases)));
}

TEST_P(LetterCaseOnEachEngine, SeekWithAComparisonLandsInKeyOrder) {
    auto objects = openTable(QStringLiteral("Objects"));
    // The seeks below require the key order _under, apple, banana, Zebra, Äpfel. So the underscore
    // sorts before letters of either case, and Ä sorts after Z.
    for (const char* name : {"apple", "Äpfel", "banana", "Zebra", "_under"}) addObject(*objects, QString::fromUtf8(name));
    ASSERT_TRUE(objects->setIndex(QStringLiteral("Name")));
    struct Seek {
        const char* op;
        const char* key;
        const char* lands;  // nullptr: no match
    } seeks[] = {{">=", "APPLE", "apple"}, {">", "apple", "banana"}, {">", "ZEBRA", "Äpfel"},
                 {"<", "äpfel", "Zebra"},  {"<=", "A", "_under"},    {"<", "_", nullptr}};
    for (const Seek& s : seeks) {
        // A seek with no match still returns success; the outcome is read through noMatch.
        ASSERT_TRUE(objects->seek(QString::fromLatin1(s.op), QString::fromUtf8(s.key)));
        EXPECT_EQ(objects->noMatch(), s.lands == nullptr) << s.op << s.key;
        if (s.lands) {
            EXPECT_EQ(objects->value(QStringLiteral("Name"))->toString(), QString::fromUtf8(s.lands)) << s.op << s.key;
        }
    }
}

// Runs every TEST_P in this file once on the SQLite engine and once on the Postgres engine, with
// test names built by backendName.
INSTANTIATE_TEST_SUITE_P(Engines, LetterCaseOnEachEngine, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

// ---- Upgrade of the first format ------------------------------------------------------------

void run(sqlite3* db, const char* sql) {
    char* message = nullptr;
    // Prints SQLite's error text alongside the SQL that failed.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << sql;
}

// Reads the first column of the first row on its own read-only connection, separate from any
// engine. It returns -1 when the statement fails to prepare or yields no row.
qint64 number(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    qint64 value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

// A pool exactly as the first format wrote it: NOCASE indexes on the pool tables, no keys.
void writeFirstFormatPool(const QString& path, int objects) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // COLLATE NOCASE in SQLite folds only ASCII letters, so under it Ärger and ärger differ; these
    // tables leave user_version at 0. The trailing BEGIN holds one transaction open across all
    // inserts until the COMMIT below.
    run(db,
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE Objects(ObjectID INTEGER PRIMARY KEY AUTOINCREMENT, Level SMALLINT, GAppName VARCHAR(255) "
        "COLLATE NOCASE, Container VARCHAR(255) COLLATE NOCASE, Type VARCHAR(255) COLLATE NOCASE, Name VARCHAR(255) "
        "COLLATE NOCASE, Tag VARCHAR(255) COLLATE NOCASE);"
        "CREATE TABLE Props(ObjectID INTEGER, PropertyID INTEGER PRIMARY KEY AUTOINCREMENT, Property VARCHAR(255) "
        "COLLATE NOCASE, ValueAlpha VARCHAR(255) COLLATE NOCASE, ValueNum DOUBLE, PropSource VARCHAR(255) COLLATE "
        "NOCASE, PropType SMALLINT);"
        "CREATE TABLE Methods(ObjectID INTEGER, MethodID INTEGER PRIMARY KEY AUTOINCREMENT, MethType VARCHAR(255) "
        "COLLATE NOCASE, Method VARCHAR(255) COLLATE NOCASE, MethAction VARCHAR(255) COLLATE NOCASE);"
        "CREATE INDEX Objects_Name ON Objects(Name); CREATE INDEX Objects_Type ON Objects(Type);"
        "CREATE INDEX Props_ObjectID ON Props(ObjectID); CREATE INDEX Props_Property ON Props(Property);"
        "CREATE INDEX Props_ValueAlpha ON Props(ValueAlpha); CREATE INDEX Methods_ObjectID ON Methods(ObjectID);"
        "CREATE TRIGGER Objects_DeleteOwned AFTER DELETE ON Objects BEGIN DELETE FROM Props WHERE ObjectID = "
        "old.ObjectID; DELETE FROM Methods WHERE ObjectID = old.ObjectID; END;"
        "BEGIN;");
    sqlite3_stmt* object = nullptr;
    sqlite3_stmt* prop = nullptr;
    // Each Objects row gets a matching Props row whose Property is Größe and whose ValueAlpha
    // repeats the object's name.
    sqlite3_prepare_v2(db, "INSERT INTO Objects(Level, Type, Name) VALUES (1, 'T', ?1)", -1, &object, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Props(ObjectID, Property, ValueAlpha) VALUES (?1, 'Größe', ?2)", -1, &prop,
                       nullptr);
    for (int i = 0; i < objects; ++i) {
        // Names run from Ärger 0 to Ärger objects-1, each starting with a non-ASCII letter.
        // SQLITE_TRANSIENT makes SQLite copy the bytes because name is destroyed at the end of
        // each pass.
        const QByteArray name = QStringLiteral("Ärger %1").arg(i).toUtf8();
        sqlite3_bind_text(object, 1, name.constData(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(object), SQLITE_DONE);
        // A statement must be reset before it can be stepped again with new bindings.
        sqlite3_reset(object);
        // Ties the property to the object row inserted just before on this connection.
        sqlite3_bind_int64(prop, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_text(prop, 2, name.constData(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(prop), SQLITE_DONE);
        sqlite3_reset(prop);
    }
    sqlite3_finalize(object);
    sqlite3_finalize(prop);
    run(db, "COMMIT");
    sqlite3_close(db);
}

TEST_F(LetterCase, AFirstFormatPoolIsUpgradedInPlaceOnceEvenWhenTwoOpenItAtOnce) {
    const QString old = dir_.filePath(QStringLiteral("old.mem"));
    writeFirstFormatPool(old, 500);
    // A user_version of 0 marks the pool as first format before any engine touches it.
    ASSERT_EQ(number(old, "PRAGMA user_version"), 0);

    // Two engines (two connections, as two processes would have) open it at the same time.
    std::vector<Status> opened(2);
    std::vector<std::thread> openers;
    for (int i = 0; i < 2; ++i) {
        // Each thread creates its own engine, which gives each opener a separate connection.
        openers.emplace_back([&, i] {
            auto engine = createSqliteEngine();
            engine->setSystemDB(systemPath_);
            engine->setDefaultUser(defaultAccount().name);
            engine->setDefaultPassword(defaultAccount().password);
            auto db = engine->openDatabase(old);
            opened[std::size_t(i)] = db ? Status::ok() : db.status();
        });
    }
    // Both threads must finish before their statuses are read.
    for (auto& t : openers) t.join();
    for (const Status& s : opened) EXPECT_TRUE(s) << text(s);

    // After the upgrade, user_version is 1 and each of the 500 objects and 500 properties has a
    // settled key row. An upgrade run twice would show a different count.
    EXPECT_EQ(number(old, "PRAGMA user_version"), 1);
    EXPECT_EQ(number(old, "SELECT count(*) FROM Objects_Keys WHERE Pending IS NULL"), 500);
    EXPECT_EQ(number(old, "SELECT count(*) FROM Props_Keys WHERE Pending IS NULL"), 500);

    // A third open through the fixture's workspace must leave the key table at 500 rows.
    auto db = workspace_->openDatabase(old);  // a third open changes nothing
    ASSERT_TRUE(db);
    EXPECT_EQ(number(old, "SELECT count(*) FROM Objects_Keys"), 500);
    auto objects = openTable(QStringLiteral("Objects"), db->get());
    ASSERT_TRUE(objects->setIndex(QStringLiteral("Name")));
    // Lowercase ärger finds Ärger, which NOCASE alone would not do.
    ASSERT_TRUE(objects->seek(QStringLiteral("="), QStringLiteral("ärger 499")));
    ASSERT_FALSE(objects->noMatch());
    EXPECT_EQ(objects->value(QStringLiteral("Name"))->toString(), QStringLiteral("Ärger 499"));
    auto props = openTable(QStringLiteral("Props"), db->get());
    ASSERT_TRUE(props->setIndex(QStringLiteral("Property")));
    // GRÖSSE finds Größe because ß upper-cases to SS.
    ASSERT_TRUE(props->seek(QStringLiteral("="), QStringLiteral("GRÖSSE")));
    EXPECT_FALSE(props->noMatch());
}

// ---- The stock shell --------------------------------------------------------------------------

QString shell(const QString& pool, const QString& sql) {
    // Runs the sqlite3 found on PATH with the pool path and the SQL as arguments. Standard error
    // is appended so that a shell error appears in the compared text; waitForFinished uses Qt's
    // default 30-second limit.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    QProcess process;
    process.start(program, {pool, sql});
    EXPECT_TRUE(process.waitForFinished());
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

TEST_F(LetterCase, TheStockShellReadsChecksAndWritesAPoolTheEngineWrote) {
    // Skips the test when no sqlite3 shell is installed.
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) GTEST_SKIP() << "no sqlite3 shell";
    auto objects = openTable(QStringLiteral("Objects"));
    const qint64 id = addObject(*objects, QStringLiteral("Äpfel"));
    ASSERT_TRUE(db_->execute(QStringLiteral("INSERT INTO Props (ObjectID, Property, ValueAlpha, ValueNum, PropSource, "
                                            "PropType) VALUES (%1, 'Größe', 'Groß', 1, 'x', 1)")
                                 .arg(id)));
    ASSERT_TRUE(db_->execute(QStringLiteral("INSERT INTO Methods (ObjectID, MethType, Method, MethAction) VALUES "
                                            "(%1, 'm', 'n', 'a')")
                                 .arg(id)));

    // One row is written to each table, so each count printed below is 1.
    QString select;
    const std::pair<const char*, QStringList> tables[] = {
        {"Objects", {"ObjectID", "Level", "GAppName", "Container", "Type", "Name", "Tag"}},
        {"Props", {"ObjectID", "PropertyID", "Property", "ValueAlpha", "ValueNum", "PropSource", "PropType"}},
        {"Methods", {"ObjectID", "MethodID", "MethType", "Method", "MethAction"}},
        {"Objects_Keys", {"ObjectID", "NameKey", "TypeKey", "Pending"}},
        {"Props_Keys", {"PropertyID", "PropertyKey", "ValueAlphaKey", "Pending"}}};
    for (const auto& [table, columns] : tables) {
        for (const QString& c : columns) {
            // Comparing a column with itself makes the shell apply that column's declared
            // collation, so a collation the stock shell lacks would print an error instead of 1.
            select += QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = %2 OR %2 IS NULL;").arg(table, c);
        }
    }
    select += QStringLiteral("SELECT Name FROM Objects WHERE Name = 'Äpfel';");
    const QString out = shell(poolPath_, QStringLiteral("PRAGMA integrity_check;") + select);
    // The expected output is ok from the integrity check, then 7+7+5+4+4 = 27 counts of 1, then
    // the found name.
    EXPECT_EQ(out, QStringLiteral("ok\n") + QStringLiteral("1\n").repeated(7 + 7 + 5 + 4 + 4) + QStringLiteral("Äpfel\n"));

    // The shell writes rows the engine has never seen, and renames one it has.
    EXPECT_EQ(shell(poolPath_, QStringLiteral("INSERT INTO Objects(Level, Type, Name) VALUES (1, 'T', 'Ölkanne');"
                                              "UPDATE Objects SET Name = 'Übel' WHERE Name = 'Äpfel';"
                                              "PRAGMA integrity_check;")),
              QStringLiteral("ok\n"));
    // The engine reopens the pool after the shell has inserted one row and renamed another without
    // going through the engine.
    auto reopened = workspace_->openDatabase(poolPath_);
    ASSERT_TRUE(reopened);
    auto seen = openTable(QStringLiteral("Objects"), reopened->get());
    ASSERT_TRUE(seen->setIndex(QStringLiteral("Name")));
    // Seeks in upper and lower case must find both rows the shell wrote, and must no longer find
    // the old name Äpfel.
    for (const auto& [sought, found] : {std::pair{"ÖLKANNE", true}, std::pair{"übel", true}, std::pair{"äpfel", false}}) {
        ASSERT_TRUE(seen->seek(QStringLiteral("="), QString::fromUtf8(sought)));
        EXPECT_EQ(!seen->noMatch(), found) << sought;
    }
    // Deleting in the shell takes the keys along (and the properties, as before).
    EXPECT_EQ(shell(poolPath_, QStringLiteral("DELETE FROM Objects; SELECT count(*) FROM Objects_Keys; "
                                              "SELECT count(*) FROM Props_Keys; PRAGMA integrity_check;")),
              QStringLiteral("0\n0\nok\n"));
}

}  // namespace
}  // namespace mnemora::engine::testing
