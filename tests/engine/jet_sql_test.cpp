/*
 * Tests the translator from the Jet SQL dialect into SQLite SQL, and the SQL functions that
 * translated statements call. Translation cases compare the whole output text with the expected
 * SQLite text. Refused input must give a syntax error whose description names the reason, and a
 * result also reports whether the query is a select and the length of its longest LIKE pattern.
 * Function cases open an in-memory database with registerJetFunctions, translate "SELECT
 * <expression>", run it and describe the single value by its storage class. A fixture fills two
 * tables and runs translated queries, including a query-plan check that LIKE patterns without
 * letters can use an index.
 */
#include "engine/sqlite/jet_sql.h"

#include "engine/errors.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>

namespace mnemora::engine::sqlite {
namespace {

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

// Each caller gets its own empty in-memory database, closed by sqlite3_close when the Db goes out
// of scope. The open check is EXPECT_EQ because gtest's fatal ASSERT macros only compile in
// functions returning void.
Db openMemoryDb() {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    // Registration must come before any translated statement is prepared, since translated SQL
    // calls functions such as jet_like and jet_len, and SQLite refuses to prepare calls to unknown
    // functions.
    registerJetFunctions(raw);
    return Db(raw, sqlite3_close);
}

// sqlite3_exec runs every semicolon-separated statement in sql, so one call can build a whole
// schema. On failure the test stops with SQLite's message and the SQL; the fatal failure returns
// only from this helper, not from its caller.
void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << "\n" << sql;
}

// Folds both outcomes into one string, the SQL or "error: " plus the description, so a table of
// cases can compare either with one EXPECT_EQ.
std::string translated(const char* jet) {
    auto result = translateJetSql(QString::fromUtf8(jet));
    if (!result) return "error: " + result.error().description.toStdString();
    return result->sql.toStdString();
}

// Where a condition compares several keyed columns of one table, only the selective one's
// key index narrows: SQLite's planner cannot tell two key narrowings apart and would walk
// the first, every row of a common property name. Under NOT nothing narrows.
TEST(JetSqlTranslate, TheSelectiveColumnsKeyNarrowsTheRows) {
    // The queries spell columns in mixed case, such as Props.Property, so these cases expect the
    // translator to match them to these upper-case keys. The last field is true for NAME and
    // VALUEALPHA, and the cases expect those keys to win when a condition also compares TYPE or
    // PROPERTY.
    KeyedColumns keyed;
    keyed.insert(QStringLiteral("NAME"), {"Objects", "Objects_Keys", "ObjectID", "NameKey", true});
    keyed.insert(QStringLiteral("TYPE"), {"Objects", "Objects_Keys", "ObjectID", "TypeKey", false});
    keyed.insert(QStringLiteral("PROPERTY"), {"Props", "Props_Keys", "PropertyID", "PropertyKey", false});
    keyed.insert(QStringLiteral("VALUEALPHA"), {"Props", "Props_Keys", "PropertyID", "ValueAlphaKey", true});
    // Each expected list must follow the search order used below, because found is built in that
    // order.
    const struct {
        const char* jet;
        QStringList narrowed;  // key columns that find the rows
    } cases[] = {
        {"SELECT ValueAlpha FROM Props WHERE Props.Property = 'Colour'", {"PropertyKey"}},
        {"SELECT DISTINCT Objects.Name FROM Objects LEFT JOIN Props ON Objects.ObjectID = Props.ObjectID "
         "WHERE ((Props.Property=\"Colour\") AND (Props.ValueAlpha= \"Red\")) ORDER BY Objects.Name;",
         {"ValueAlphaKey"}},
        {"SELECT Name FROM Objects WHERE Objects.Type = 'Tool' AND Objects.Name = 'Lamp'", {"NameKey"}},
        {"SELECT Name FROM Objects WHERE NOT Objects.Name = 'Lamp'", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jet);
        auto result = translateJetSql(QString::fromUtf8(c.jet), keyed);
        ASSERT_TRUE(result) << result.error().description.toStdString();
        QStringList found;
        // A key column counts as narrowing when the SQL holds it quoted and followed by " =", e.g.
        // "PropertyKey" = for the first case. The NOT case expects no such equality at all, so
        // found stays empty.
        for (const char* key : {"NameKey", "TypeKey", "PropertyKey", "ValueAlphaKey"}) {
            if (result->sql.contains(QStringLiteral("\"%1\" =").arg(QLatin1String(key)))) found << QLatin1String(key);
        }
        EXPECT_EQ(found, c.narrowed) << result->sql.toStdString();
    }
}

// Whole strings are compared, so spacing matters: in the comment case each comment becomes one
// space and the trailing ; and line comment are dropped, leaving "SELECT   1" with three spaces.
// ORDER BY column names and literal comparisons gain COLLATE text_case, but ORDER BY 1, function
// calls and IN lists do not. TOP n moves to a LIMIT n at the end of its own SELECT, even inside a
// subquery. Only bare True and False become 1 and 0, not bracketed, quoted or qualified names.
TEST(JetSqlTranslate, WritesTheDialectAsSqlite) {
    struct Case {
        const char* jet;
        const char* sqlite;
    };
    const Case cases[] = {
        // Statement shapes
        {"select * from props where props.objectid=12 order by props.propertyID;",
         "select * from props where props.objectid=12 order by props.propertyID COLLATE text_case"},
        {"DELETE Objects.* FROM Objects ", "DELETE FROM Objects"},
        {"DELETE [Objects].* FROM Objects WHERE Level = 2", "DELETE FROM Objects WHERE Level = 2"},
        {"DELETE * FROM Props WHERE ObjectID = 3", "DELETE FROM Props WHERE ObjectID = 3"},
        {"SELECT DISTINCT TOP 5 Name FROM Objects ORDER BY Name",
         "SELECT DISTINCT Name FROM Objects ORDER BY Name COLLATE text_case LIMIT 5"},
        {"SELECT Name FROM Objects WHERE ObjectID IN (SELECT TOP 2 ObjectID FROM Props ORDER BY ValueNum)",
         "SELECT Name FROM Objects WHERE ObjectID IN (SELECT ObjectID FROM Props ORDER BY ValueNum COLLATE text_case "
         "LIMIT 2)"},
        {"SELECT /* why */ 1; -- done", "SELECT   1"},
        // Literals and names
        {"SELECT \"it's\", 'it''s', \"say \"\"hi\"\"\"", "SELECT 'it''s', 'it''s', 'say \"hi\"'"},
        {"SELECT [Tot Props], [a\"b] FROM [My Table]", "SELECT \"Tot Props\", \"a\"\"b\" FROM \"My Table\""},
        {"SELECT Objects!Name FROM Objects", "SELECT Objects.Name FROM Objects"},
        {"SELECT distinct count (property) as [TotProps] From Props;",
         "SELECT distinct count (property) as \"TotProps\" From Props"},
        {"SELECT * FROM T WHERE a = True OR b = false", "SELECT * FROM T WHERE a = 1 OR b = 0"},
        {"SELECT [True], 'True', T.True FROM T", "SELECT \"True\", 'True', T.True FROM T"},
        // Text compared with a literal and ORDER BY columns follow the engine's letter-case rule
        {"SELECT Name FROM Objects WHERE Name = 'b' OR 'a' <> Type AND ObjectID IN ('1', '2')",
         "SELECT Name FROM Objects WHERE Name = 'b' COLLATE text_case OR 'a' COLLATE text_case <> Type AND "
         "ObjectID IN ('1', '2')"},
        {"SELECT Name FROM Objects ORDER BY 1, Objects.Name DESC, Len(Name)",
         "SELECT Name FROM Objects ORDER BY 1, Objects.Name COLLATE text_case DESC, jet_len(Name)"},
        // LIKE: native for patterns without letters (SQLite's LIKE means the same), jet_like otherwise
        {"SELECT DISTINCT Objects.Name FROM Objects LEFT JOIN Props ON Objects.ObjectID = Props.ObjectID  WHERE  "
         "(Props.Property=\"Colour\") AND (Props.ValueAlpha like \"*\") ORDER BY Objects.Name;",
         "SELECT DISTINCT Objects.Name FROM Objects LEFT JOIN Props ON Objects.ObjectID = Props.ObjectID  WHERE  "
         "(Props.Property='Colour' COLLATE text_case) AND (Props.ValueAlpha like '%') ORDER BY Objects.Name COLLATE "
         "text_case"},
        {"SELECT Name FROM Objects WHERE Name LIKE 'a?c*'", "SELECT Name FROM Objects WHERE jet_like(Name, 'a?c*')"},
        {"SELECT Name FROM Objects WHERE Name LIKE '1?2*'", "SELECT Name FROM Objects WHERE Name LIKE '1_2%'"},
        {"SELECT Name FROM Objects WHERE Name Like '*50%*'",
         "SELECT Name FROM Objects WHERE Name Like '%50\\%%' ESCAPE '\\'"},
        {"SELECT Name FROM Objects WHERE Name NOT LIKE '1_[*]\\'",
         "SELECT Name FROM Objects WHERE Name NOT LIKE '1\\_*\\\\' ESCAPE '\\'"},
        {"SELECT Name FROM Objects WHERE Name LIKE '\xe2\x82\xac*'",
         "SELECT Name FROM Objects WHERE Name LIKE '\xe2\x82\xac%'"},
        {"SELECT Name FROM Objects WHERE Name LIKE 'Room #*'",
         "SELECT Name FROM Objects WHERE jet_like(Name, 'Room #*')"},
        {"SELECT Name FROM Objects WHERE Name NOT LIKE '[a-c]*'",
         "SELECT Name FROM Objects WHERE NOT jet_like(Name, '[a-c]*')"},
        {"SELECT Name FROM Objects WHERE Name LIKE '\xc3\xa9*'",
         "SELECT Name FROM Objects WHERE jet_like(Name, '\xc3\xa9*')"},
        {"SELECT Name FROM Objects WHERE Name LIKE Tag", "SELECT Name FROM Objects WHERE jet_like(Name, Tag)"},
        {"SELECT Name FROM Objects WHERE Name LIKE \"*\" & Tag & \"*\" OR Level = 1",
         "SELECT Name FROM Objects WHERE jet_like(Name, jet_concat('*', Tag, '*')) OR Level = 1"},
        {"SELECT Name FROM Objects WHERE (Left(Name, 2) LIKE 'a*') AND Level = 1",
         "SELECT Name FROM Objects WHERE (jet_like(jet_left(Name, 2), 'a*')) AND Level = 1"},
        // & and Mod keep the dialect's precedence
        {"SELECT Name & \" (\" & Type & \")\" AS Label FROM Objects",
         "SELECT jet_concat(Name, ' (', Type, ')') AS Label FROM Objects"},
        {"SELECT \"n=\" & 1 + 2", "SELECT jet_concat('n=', 1 + 2)"},
        {"SELECT 7 Mod 3 * 2, 2 + 7 MOD 3", "SELECT 7 % (3 * 2), 2 + (7 % 3)"},
        {"SELECT - -ValueNum Mod 2 FROM Props", "SELECT (-(-ValueNum)) % 2 FROM Props"},
        // Functions
        {"SELECT distinct Props.Property From Props where instr(props.property,\"-Line #\")=0 ORDER BY "
         "Props.Property;",
         "SELECT distinct Props.Property From Props where jet_instr(props.property, '-Line #')=0 ORDER BY "
         "Props.Property COLLATE text_case"},
        {"SELECT UCase$(Name), lcase(Name), Len(Name), Left(Name, 2), Right$(Name,2), Mid(Name, 2), Mid(Name, 2, 3) "
         "FROM Objects",
         "SELECT jet_ucase(Name), jet_lcase(Name), jet_len(Name), jet_left(Name, 2), jet_right(Name, 2), "
         "jet_mid(Name, 2), jet_mid(Name, 2, 3) FROM Objects"},
        {"SELECT Trim(Name), LTrim(Name), RTrim(Name), Val(Tag) FROM Objects",
         "SELECT trim(Name), ltrim(Name), rtrim(Name), jet_val(Tag) FROM Objects"},
        {"SELECT IIf(Level > 1, \"deep\", Nz(Tag)), Nz(Tag, \"none\") FROM Objects",
         "SELECT CASE WHEN Level > 1 THEN 'deep' ELSE coalesce(Tag, '') END, coalesce(Tag, 'none') FROM Objects"},
    };
    // Streams the input on failure so a mismatch names the case among the many in the table.
    for (const auto& c : cases) EXPECT_EQ(translated(c.jet), c.sqlite) << c.jet;
}

// Each input must fail with errors::kSyntax and a description containing the phrase, compared
// case-insensitively. WITH at the top is refused as an invalid statement, but inside parentheses
// it is named. Both 300 nested parentheses and 300 prefix minus signs are refused as too deep, so
// the translator stops recursion below that depth for both.
TEST(JetSqlTranslate, RefusesWhatItCannotTranslateFaithfully) {
    struct Case {
        QString jet;
        const char* because;
    };
    const Case cases[] = {
        {"", "empty"},
        {" \n ", "empty"},
        {";", "empty"},
        {"-- only a note", "empty"},
        {"SELECT 1; SELECT 2", "only one statement"},
        {"SELECT 1;;", "only one statement"},
        {"SELECT 'abc", "unterminated string"},
        {"SELECT \"abc", "unterminated string"},
        {"SELECT [abc", "missing ]"},
        {"SELECT 1 /* note", "unterminated comment"},
        {"SELECT (1", "missing )"},
        {"SELECT 1)", "extra )"},
        {"SELECT 2 ^ 3", "operator ^"},
        {"SELECT 5 \\ 2", "operator \\"},
        {"SELECT a FROM t WHERE a = 1 Xor b = 2", "operator Xor"},
        {"SELECT * FROM t WHERE d = #1/1/2000#", "date literals"},
        {"SELECT * FROM t WHERE a = ?", "parameters"},
        {"SELECT * FROM t WHERE a = :a", "parameters"},
        {"SELECT 12abc", "invalid number"},
        {"SELECT TOP 10 PERCENT * FROM t", "PERCENT"},
        {"SELECT TOP x * FROM t", "whole number"},
        {"SELECT TOP 1 a FROM t UNION SELECT b FROM u", "TOP cannot be combined"},
        {"SELECT DISTINCTROW a FROM t", "DISTINCTROW"},
        {"SELECT a INTO b FROM t", "INTO"},
        {"WITH x AS (SELECT 1) SELECT * FROM x", "invalid SQL statement"},
        {"SELECT * FROM (WITH x AS (SELECT 1) SELECT * FROM x)", "WITH"},
        {"PRAGMA table_info(Objects)", "invalid SQL statement"},
        {"DELETE Props.* FROM Objects", "must name the table"},
        {"SELECT * FROM t WHERE a LIKE '[a'", "invalid pattern"},
        {"SELECT * FROM t WHERE a LIKE '[z-a]'", "invalid pattern"},
        {"SELECT * FROM t WHERE a LIKE 'x' ESCAPE '!'", "ESCAPE"},
        {"SELECT * FROM t WHERE LIKE 'x'", "LIKE needs a value"},
        {"SELECT * FROM t WHERE a LIKE", "LIKE needs a pattern"},
        {"SELECT IIf(a, b) FROM t", "wrong number of arguments"},
        {"SELECT Left(a) FROM t", "wrong number of arguments"},
        {"SELECT Mid(a, , 2) FROM t", "missing argument"},
        {"SELECT a & FROM t", "missing an operand"},
        {"SELECT a b & c FROM t", "missing operator"},
        // Nesting that would otherwise recurse without bound
        {"SELECT " + QString(300, u'(') + "1" + QString(300, u')'), "nested too deeply"},
        {"SELECT " + QString("- ").repeated(300) + "1 & 'a'", "nested too deeply"},
    };
    for (const auto& c : cases) {
        auto result = translateJetSql(c.jet);
        // The streamed result->sql is only evaluated when the assertion fails, that is when result
        // holds a value, so reading it here never touches an empty result.
        ASSERT_FALSE(result) << c.jet.toStdString() << " -> " << result->sql.toStdString();
        EXPECT_EQ(result.error().number, errors::kSyntax) << c.jet.toStdString();
        EXPECT_TRUE(result.error().description.contains(QLatin1String(c.because), Qt::CaseInsensitive))
            << c.jet.toStdString() << " -> " << result.error().description.toStdString();
    }
}

// longestLikePattern is the longer of the two patterns: '*abc*' has 5 characters and 'x' has 1,
// giving 5. DELETE, UPDATE and INSERT must all report isSelect false.
TEST(JetSqlTranslate, TellsSelectsFromActionQueriesAndMeasuresLikePatterns) {
    auto select = translateJetSql("SELECT Name FROM Objects WHERE Name LIKE '*abc*' OR Tag LIKE 'x'");
    ASSERT_TRUE(select);
    EXPECT_TRUE(select->isSelect);
    EXPECT_EQ(select->longestLikePattern, 5);
    for (const char* action :
         {"DELETE * FROM Objects", "UPDATE Objects SET Tag = 'x'", "INSERT INTO Objects (Name) VALUES ('a')"}) {
        auto result = translateJetSql(action);
        ASSERT_TRUE(result) << action;
        EXPECT_FALSE(result->isSelect) << action;
    }
}

// Runs `SELECT <expression>` written in the dialect and describes the value.
std::string evaluate(sqlite3* db, const QString& expression) {
    // Only the first column of the first row is read. Each failure stage has its own prefix, so a
    // function error raised while stepping shows as "error " plus SQLite's message, e.g. "error
    // Type mismatch", distinct from translation or prepare errors.
    auto sql = translateJetSql("SELECT " + expression);
    if (!sql) return "translation error " + sql.error().description.toStdString();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql->sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        return std::string("prepare error ") + sqlite3_errmsg(db);
    }
    std::string out;
    // A SELECT of one expression yields a row unless a function reports an error, in which case
    // step fails and sqlite3_errmsg carries the function's message.
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        out = std::string("error ") + sqlite3_errmsg(db);
    } else {
        switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_NULL:
            out = "null";
            break;
        case SQLITE_INTEGER:
            out = "int " + std::to_string(sqlite3_column_int64(stmt, 0));
            break;
        case SQLITE_FLOAT:
            // Shortest round-trip formatting prints 12.0 as "real 12" and 0.5 as "real 0.5", so
            // expected strings carry no trailing zeros.
            out = "real " +
                  QString::number(sqlite3_column_double(stmt, 0), 'g', QLocale::FloatingPointShortest).toStdString();
            break;
        // TEXT and BLOB values both land here and are read as text.
        default:
            out = std::string("text ") + reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
    }
    // The statement is finalized on every path once prepare succeeded, so no statement stays open
    // on the shared database.
    sqlite3_finalize(stmt);
    return out;
}

// Val always yields a real, even "real 12" for "12abc", and InStr's fourth argument picks
// comparison: 0 finds no "L" in "Hello" while 1 finds it at 3. Left("abc", 1.5) and Left("abc",
// 2.5) both give two characters, consistent with halves rounding to the even number. Val reads
// "&hffff" as -1 but "&H10000" as 65536, so four hex digits wrap as a signed 16-bit number.
TEST(JetSqlFunctions, BehaveAsTheDialectsFunctions) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Trim, LTrim and RTrim strip spaces only, not tabs; Val skips spaces, tabs and newlines
    // between digits ("1 2\t3\n4" gives 1234) and stops at a comma. & treats one Null as empty
    // text but gives Null when both sides are Null. 2 + 7 Mod 3 * 2 is 2 + (7 Mod 6) = 3. An
    // unterminated "[" built at run time with & fails when executed, with "Invalid pattern
    // string", instead of at translation.
    const Case cases[] = {
        {"InStr(\"Hello\", \"L\")", "int 3"},
        {"InStr(4, \"Hello\", \"l\")", "int 4"},
        {"InStr(5, \"Hello\", \"l\")", "int 0"},
        {"InStr(1, \"Hello\", \"L\", 0)", "int 0"},
        {"InStr(1, \"Hello\", \"L\", 1)", "int 3"},
        {"InStr(\"\", \"a\")", "int 0"},
        {"InStr(\"abc\", \"\")", "int 1"},
        {"InStr(4, \"abc\", \"\")", "int 4"},
        {"InStr(5, \"abc\", \"\")", "int 0"},
        {"InStr(\"\xc3\x89T\xc3\x89\", \"\xc3\xa9\")", "int 1"},
        {"InStr(\"a\xf0\x9f\x98\x80" "b\", \"b\")", "int 4"},
        {"InStr(\"abc\", Null)", "null"},
        {"InStr(0, \"abc\", \"a\")", "error Invalid procedure call or argument"},
        {"InStr(\"x\", \"abc\", \"b\")", "error Type mismatch"},
        {"InStr(1, \"abc\", \"b\", 3)", "error Invalid procedure call or argument"},
        {"UCase(\"abc \xc3\xa9\")", "text ABC \xc3\x89"},
        {"LCase(\"\xc3\x80" "B\")", "text \xc3\xa0" "b"},
        {"UCase(12)", "text 12"},
        {"UCase(Null)", "null"},
        {"Len(\"h\xc3\xa9llo\")", "int 5"},
        {"Len(\"a\xf0\x9f\x98\x80\")", "int 3"},
        {"Len(123)", "int 3"},
        {"Len(Null)", "null"},
        {"Left(\"abcdef\", 2)", "text ab"},
        {"Left(\"abc\", 10)", "text abc"},
        {"Left(\"abc\", 0)", "text "},
        {"Left(\"abc\", 1.5)", "text ab"},
        {"Left(\"abc\", 2.5)", "text ab"},
        {"Left(\"abc\", -1)", "error Invalid procedure call or argument"},
        {"Left(\"abc\", \"x\")", "error Type mismatch"},
        {"Left(\"abc\", 3000000000)", "error Overflow"},
        {"Right(\"abcdef\", 2)", "text ef"},
        {"Right(\"abc\", 9)", "text abc"},
        {"Mid(\"abcdef\", 2, 3)", "text bcd"},
        {"Mid(\"abcdef\", 5)", "text ef"},
        {"Mid(\"abc\", 4)", "text "},
        {"Mid(\"abc\", 0)", "error Invalid procedure call or argument"},
        {"Mid(\"abc\", 1, -1)", "error Invalid procedure call or argument"},
        {"Mid(Null, 1)", "null"},
        {"Trim(\"  a b  \")", "text a b"},
        {"LTrim(\"  a \")", "text a "},
        {"RTrim(\" a  \")", "text  a"},
        {"Trim(\"\ta\t\")", "text \ta\t"},
        {"Val(\"12abc\")", "real 12"},
        {"Val(\"\")", "real 0"},
        {"Val(\"  -3.5e2x\")", "real -350"},
        {"Val(\"&HFF\")", "real 255"},
        {"Val(\"&hffff\")", "real -1"},
        {"Val(\"&H10000\")", "real 65536"},
        {"Val(\"&O17\")", "real 15"},
        {"Val(\"&H1FFFFFFFF\")", "error Overflow"},
        {"Val(\"1 2\t3\n4\")", "real 1234"},
        {"Val(\".5\")", "real 0.5"},
        {"Val(\"1.2.3\")", "real 1.2"},
        {"Val(\"+4\")", "real 4"},
        {"Val(\"- 5\")", "real -5"},
        {"Val(\"1e\")", "real 1"},
        {"Val(\"2D3\")", "real 2000"},
        {"Val(\"1,5\")", "real 1"},
        {"Val(\"abc\")", "real 0"},
        {"Val(\"-0\")", "real 0"},
        {"Val(\"1e400\")", "error Overflow"},
        {"Val(\"1e-400\")", "real 0"},
        {"Val(42)", "real 42"},
        {"Val(Null)", "null"},
        {"IIf(1 > 2, \"a\", \"b\")", "text b"},
        {"IIf(Null, \"a\", \"b\")", "text b"},
        {"IIf(True, 1, 2)", "int 1"},
        {"Nz(Null)", "text "},
        {"Nz(Null, 5)", "int 5"},
        {"Nz(\"x\", \"y\")", "text x"},
        {"\"a\" & Null & \"b\"", "text ab"},
        {"Null & Null", "null"},
        {"1 & 2", "text 12"},
        {"\"n=\" & 1 + 2", "text n=3"},
        {"7 Mod 3", "int 1"},
        {"2 + 7 Mod 3 * 2", "int 3"},
        {"\"a5b\" Like \"a#b\"", "int 1"},
        {"\"aXb\" Like \"a#b\"", "int 0"},
        {"\"B\" Like \"[a-c]\"", "int 1"},
        {"\"d\" Like \"[!a-c]\"", "int 1"},
        {"\"b\" Like \"[!a-c]\"", "int 0"},
        {"\"\xc3\x89T\xc3\x89\" Like \"\xc3\xa9*\"", "int 1"},
        {"\"a*b\" Like \"a[*]b\"", "int 1"},
        {"\"axb\" Like \"a[*]b\"", "int 0"},
        {"\"50%\" Like \"*0%\"", "int 1"},
        {"\"500\" Like \"*0%\"", "int 0"},
        {"\"a_c\" Like \"a_c\"", "int 1"},
        {"\"abc\" Like \"a_c\"", "int 0"},
        {"\"abc\" Like \"A?C\"", "int 1"},
        {"\"abc\" Not Like \"A*\"", "int 0"},
        {"\"ab\" Like \"a\" & \"?\"", "int 1"},
        {"\"aab\" Like \"*a#\" & \"\"", "int 0"},
        {"\"xa1\" Like \"*a#\" & \"\"", "int 1"},
        {"Null Like \"*\"", "null"},
        {"\"a\" Like \"[\" & \"a\"", "error Invalid pattern string"},
    };
    // One database serves every case; each expression runs as its own prepared statement.
    Db db = openMemoryDb();
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate(db.get(), QString::fromUtf8(c.expression)), c.expected) << c.expression;
    }
}

// A pool as the server lays it out, with rows that tell the server's queries apart.
class JetSqlPool : public ::testing::Test {
protected:
    // Tables declare text columns COLLATE NOCASE. Rows come in pairs that separate pattern
    // meanings: 'Abc 50% off' against 'Abc 500 off' for a literal %, 'a_b' against 'axb' for a
    // literal _, and the three Memo property names for the "-Line #" InStr query. ObjectID 12
    // matches the objectid=12 query.
    void SetUp() override {
        db_ = openMemoryDb();
        exec(db_.get(),
             "CREATE TABLE Objects(ObjectID INTEGER PRIMARY KEY AUTOINCREMENT, Level SMALLINT, GAppName VARCHAR(255) "
             "COLLATE NOCASE, Container VARCHAR(255) COLLATE NOCASE, Type VARCHAR(255) COLLATE NOCASE, Name "
             "VARCHAR(255) COLLATE NOCASE, Tag VARCHAR(255) COLLATE NOCASE);"
             "CREATE TABLE Props(ObjectID INTEGER, PropertyID INTEGER PRIMARY KEY AUTOINCREMENT, Property "
             "VARCHAR(255) COLLATE NOCASE, ValueAlpha VARCHAR(255) COLLATE NOCASE, ValueNum DOUBLE, PropSource "
             "VARCHAR(255) COLLATE NOCASE, PropType SMALLINT);"
             "INSERT INTO Objects(ObjectID, Name) VALUES (1, 'Red Box'), (2, 'blue ball'), (3, 'Abc 50% off'), "
             "(4, 'Abc 500 off'), (5, 'xABCx'), (6, 'a_b'), (7, 'axb'), (12, 'Twelve');"
             "INSERT INTO Props(ObjectID, Property, ValueAlpha) VALUES (1, 'Colour', 'Red'), (1, 'Size', '2'), "
             "(2, 'Colour', 'Blue'), (2, 'Size', '2'), (5, 'Colour', 'Red'), (7, 'Colour', 'Red, Size=2'), "
             "(6, 'Quote', 'say \"hi\"'), (12, 'Colour', 'Green'), (12, 'Memo-Line #1', 'x'), "
             "(12, 'memo-line #2', 'y'), (12, 'Memo Line 3', 'z');");
    }

    // The values of one column, in the order the query gives them.
    QStringList rows(const QString& jet, int column = 0, QString* firstColumnName = nullptr) {
        // A translation failure is recorded as a non-fatal failure and yields an empty list, so
        // the caller's comparison fails too instead of reading a missing result.
        auto sql = translateJetSql(jet);
        if (!sql) {
            ADD_FAILURE() << jet.toStdString() << ": " << sql.error().description.toStdString();
            return {};
        }
        return sqliteRows(sql->sql, column, firstColumnName);
    }

    // Shared by rows and by tests that run raw SQLite text, such as EXPLAIN QUERY PLAN. The first
    // column's name is read after prepare and before stepping, and every value is taken as text.
    QStringList sqliteRows(const QString& sql, int column = 0, QString* firstColumnName = nullptr) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db_.get());
            return {};
        }
        if (firstColumnName) *firstColumnName = QString::fromUtf8(sqlite3_column_name(stmt, 0));
        QStringList out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
        }
        // The loop stops at the first code other than SQLITE_ROW; expecting SQLITE_DONE catches an
        // error raised partway through the rows, which would otherwise look like a short result.
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db_.get());
        sqlite3_finalize(stmt);
        return out;
    }

    // Starts empty with its deleter already set, so SetUp can replace it and the in-memory
    // database with its tables is closed when the fixture ends.
    Db db_{nullptr, sqlite3_close};
};

// Native LIKE is what lets the planner turn a fixed prefix into a range on the index; a jet_like
// call would not. '12*' becomes a plain LIKE '12%', while '1_2*' keeps its _ as a literal through
// an escaped native pattern, and both must still plan as an index range.
TEST_F(JetSqlPool, LiteralLikePatternsWithoutLettersCanUseANameIndex) {
    exec(db_.get(), "CREATE INDEX ObjectsName ON Objects(Name)");
    for (const char* pattern : {"'12*'", "'1_2*'"}) {
        auto sql = translateJetSql(QStringLiteral("SELECT Name FROM Objects WHERE Name LIKE %1").arg(pattern));
        ASSERT_TRUE(sql);
        // EXPLAIN QUERY PLAN returns the columns id, parent, notused and detail, so column 3 is
        // the plan's text, and the single row must be the index search.
        const QStringList plan = sqliteRows("EXPLAIN QUERY PLAN " + sql->sql, 3);
        ASSERT_EQ(plan.size(), 1);
        EXPECT_TRUE(plan[0].contains(QLatin1String("INDEX ObjectsName (Name>? AND Name<?)")))
            << pattern << ": " << plan[0].toStdString();
    }
}

}  // namespace
}  // namespace mnemora::engine::sqlite
