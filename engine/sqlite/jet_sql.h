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
// - LIKE with a literal pattern stays SQLite's LIKE (so an index on a NOCASE column can
//   serve it), wildcards rewritten and a literal % or _ escaped. Patterns that need `#`,
//   a [charlist] or a letter outside ASCII (SQLite's LIKE folds only ASCII letters), and
//   patterns that are not a literal, run through jet_like(value, pattern).
// - InStr, UCase, LCase, Len, Left, Right, Mid and Val run as registered functions
//   jet_<name>; Trim, LTrim and RTrim are SQLite's own, which also remove blanks only.
//   IIf(c, a, b) is CASE WHEN c THEN a ELSE b END; Nz(v) is coalesce(v, '') (a query's
//   Nz of Null without a default gives empty text), Nz(v, d) is coalesce(v, d).
//   The registered functions give Null for a Null argument.
// - True and False are 1 and 0, the values of SQLite's comparisons.
// - TOP n becomes LIMIT n; ties at the cut-off are not added as the old engine did.
// Comments are read as SQLite reads them (-- and /* */) and dropped.
// Not supported (a syntax error says so): `^`, `\`, Xor, Eqv, Imp, #date# literals,
// parameters, DISTINCTROW, TOP n PERCENT, SELECT ... INTO, WITH outside CREATE, ESCAPE.
#pragma once

#include "engine/sqlite/like_pattern.h"
#include "engine/status.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

struct sqlite3;

namespace mnemora::engine::sqlite {

struct TranslatedSql {
    QString sql;            // SQLite text, one statement, no trailing semicolon
    bool isSelect = false;  // the statement reads only (SELECT)
    int longestLikePattern = 0;  // characters in the longest literal LIKE pattern
};

// Fails with a syntax error (number kSyntax) for text it cannot read, an unterminated
// literal, or more than one statement.
Result<TranslatedSql> translateJetSql(const QString& jetSql);

// Registers the dialect's functions (jet_instr, jet_ucase, ...) on a connection.
void registerJetFunctions(sqlite3* db);

// True when `name` (any letter case) is one of the registered dialect functions or an
// aggregate or core function a read-only client query may call.
bool isClientFunctionAllowed(const QString& name);


}  // namespace mnemora::engine::sqlite
