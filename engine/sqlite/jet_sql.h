// The classic engine's SQL dialect, read by a tokenizer and written out as SQLite SQL.
// Handles double-quoted string literals, [bracketed] names, `*` and `?` wildcards in
// LIKE patterns, `DELETE T.* FROM T`, `TOP n`, `&` concatenation, True/False, and the
// dialect's functions (InStr, UCase, LCase, Len, Left, Right, Mid, Trim, Val, IIf, Nz),
// which run as functions registered on each connection under the names jet_<name>.
#pragma once

#include "engine/status.h"

#include <QString>

struct sqlite3;

namespace mnemora::engine::sqlite {

struct TranslatedSql {
    QString sql;           // SQLite text, one statement, no trailing semicolon
    bool isSelect = false;  // the statement reads only (SELECT)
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
