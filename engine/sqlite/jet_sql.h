// The classic engine's SQL dialect, read by a tokenizer and written out as SQLite SQL.
// Handles double-quoted string literals, [bracketed] names, `*`, `?`, `#` and [charlist]
// wildcards in LIKE, `DELETE T.* FROM T`, `TOP n`, `&` concatenation, `Mod`, True/False,
// `Table!Field`, and the dialect's functions (InStr, UCase, LCase, Len, Left, Right, Mid,
// Trim, LTrim, RTrim, Val, IIf, Nz, also with a `$` suffix).
//
// How the dialect's meaning is kept in SQLite:
// - `&` binds looser than + and -, and treats Null as empty text unless both sides are
//   Null; it becomes jet_concat(a, b, ...). `Mod` binds looser than * and /; it becomes
//   `%` with parentheses that keep the dialect's grouping.
// - Letter case follows the engine's rule (text_key.h): a string literal compared with
//   =, <>, <, >, <= or >= carries COLLATE text_case, and ORDER BY on a column sorts by it.
//   Where Table.Column = 'text' must hold for a row to qualify (a WHERE without OR or NOT
//   around it) and the column has folded keys, the key index also finds the rows.
// - LIKE with a literal pattern without letters stays SQLite's LIKE, wildcards rewritten
//   and a literal % or _ escaped. Patterns with letters (SQLite's LIKE folds only ASCII
//   ones), `#`, a [charlist], and patterns that are not a literal, run through
//   jet_like(value, pattern).
// - InStr, UCase, LCase, Len, Left, Right, Mid and Val run as registered functions
//   jet_<name>; Trim, LTrim and RTrim are SQLite's own, which also remove blanks only.
//   IIf(c, a, b) is CASE WHEN c THEN a ELSE b END; Nz(v) is coalesce(v, '') (a query's
//   Nz of Null without a default gives empty text), Nz(v, d) is coalesce(v, d).
//   The registered functions give Null for a Null argument.
// - True and False are 1 and 0, the values of SQLite's comparisons.
// - TOP n becomes LIMIT n; ties at the cut-off are not added as the old engine did.
// Comments are read as SQLite reads them (-- and /* */) and dropped.
//
// The PostgreSQL dialect (engine/postgres) writes the same reading for a pool schema whose
// tables and columns have lower-case names: [bracketed] names are quoted in lower case, the
// dialect's functions are the engine's server-side functions in the schema "mnemora"
// (mnemora.jet_instr, ...), a text compared with a string literal uses the operators
// OPERATOR(mnemora.=) and the like (both sides by their folded key), ORDER BY a column
// sorts by mnemora.text_key(column) COLLATE "C" (in a SELECT DISTINCT, by the column
// itself: PostgreSQL sorts a DISTINCT only by what it selects), and `&` casts each part to
// text. Keyed columns are not used: the pool's key indexes are expression indexes.
// Not supported (a syntax error says so): `^`, `\`, Xor, Eqv, Imp, #date# literals,
// parameters, DISTINCTROW, TOP n PERCENT, SELECT ... INTO, WITH outside CREATE, ESCAPE.
#pragma once

#include "engine/sqlite/like_pattern.h"
#include "base/status.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

struct sqlite3;

namespace mnemora::engine::sqlite {

enum class SqlDialect { Sqlite, Postgres };

struct TranslatedSql {
    QString sql;            // SQLite text, one statement, no trailing semicolon
    bool isSelect = false;  // the statement reads only (SELECT)
    int longestLikePattern = 0;  // characters in the longest literal LIKE pattern
    // Functions the text calls by a name that is not one of the dialect's own, in capitals
    // (count, sum...), and whether it calls any through a qualified name (a.b(...)): a
    // guard without an authorizer checks them against the client allow-list.
    QStringList otherCalls;
    bool qualifiedCall = false;
};

// A text column with folded keys (pool_keys.h).
struct KeyedColumn {
    QString table, keyTable, rowIdColumn, keyColumn;
    // The table's column whose values tell rows apart best (a name, a value): where one
    // condition compares several keyed columns of the table, this one's key finds the rows.
    bool selective = false;
};
using KeyedColumns = QHash<QString, KeyedColumn>;  // by column name in capitals

// True when a recordset's source is a query in the dialect (it starts with SELECT,
// TRANSFORM, PARAMETERS or WITH as a word), not the name of a table.
bool looksLikeQuery(const QString& source);

// Fails with a syntax error (number kSyntax) for text it cannot read, an unterminated
// literal, or more than one statement. `keyed` names the database's columns with keys.
Result<TranslatedSql> translateJetSql(const QString& jetSql, const KeyedColumns& keyed = {},
                                      SqlDialect dialect = SqlDialect::Sqlite);

// Registers the dialect's functions (jet_instr, jet_ucase, ...) and the letter-case rule's
// text_key and text_case (text_key.h) on a connection.
void registerJetFunctions(sqlite3* db);

// True when `name` (any letter case) is one of the registered dialect functions or an
// aggregate or core function a read-only client query may call.
bool isClientFunctionAllowed(const QString& name);


}  // namespace mnemora::engine::sqlite
