/*
 * Prepares a client's SELECT text on a connection the server also uses, in layers: a check of the
 * first word, the dialect translation with its own checks, then sqlite3_prepare_v3 under tightened
 * limits and an authorizer that records the first refusal, and finally checks that the text held
 * one statement and that it only reads. The limits and the authorizer are set by scope objects
 * whose destructors put the connection back when preparation ends, on success or failure.
 * QueryTimeBudget is a separate scope for stepping: its progress handler compares a steady clock
 * with a deadline and makes SQLite interrupt the statement once it has passed.
 */
#include "engine/sqlite/client_select.h"

#include "engine/errors.h"
#include "engine/sqlite/jet_sql.h"

#include <QByteArray>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>

namespace mnemora::engine::sqlite {

namespace {

Error notAllowed(const QString& what) { return classic::error(classic::Fault::NotReadOnlySelect, {what}); }

Error tooComplex(const QString& what, const QString& detail = {}) {
    return classic::error(classic::Fault::QueryTooComplex, {what}, detail);
}

Error onlySelect() { return notAllowed(QStringLiteral("Only a SELECT statement can be run as a query")); }

}  // namespace

std::optional<Error> refuseByFirstWord(const QString& sql) {
    qsizetype i = 0;
    const qsizetype n = sql.size();
    for (;;) {
        while (i < n && sql[i].isSpace()) ++i;
        // The loop stops at the newline, and the next turn skips it as whitespace.
        if (sql.mid(i, 2) == QLatin1String("--")) {
            while (i < n && sql[i] != u'\n') ++i;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // A block comment that is never closed consumes the rest of the text.
            i = end < 0 ? n : end + 2;
        } else if (i < n && sql[i] == u'(') {
            ++i;
        } else {
            break;
        }
    }
    qsizetype j = i;
    while (j < n && sql[j].isLetter()) ++j;
    const QString word = sql.mid(i, j - i).toUpper();
    auto is = [&](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == QLatin1String(w); });
    };
    if (is({"PRAGMA"})) return notAllowed(QStringLiteral("PRAGMA is not allowed in a query"));
    if (is({"ATTACH", "DETACH"})) return notAllowed(QStringLiteral("ATTACH and DETACH are not allowed in a query"));
    if (is({"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"})) {
        return notAllowed(QStringLiteral("Transactions are not allowed in a query"));
    }
    if (is({"WITH"})) return notAllowed(QStringLiteral("WITH (common table expressions) is not allowed in a query"));
    if (is({"INSERT", "UPDATE", "DELETE", "REPLACE", "CREATE", "DROP", "ALTER", "VACUUM", "REINDEX", "ANALYZE",
            "EXPLAIN"})) {
        return onlySelect();
    }
    // Any other word, including none at all when the text starts with a digit or is empty, is left
    // to translation and preparation.
    return std::nullopt;
}

namespace {

struct AuthState {
    QString denial;  // the first refusal, for the error message
};

// Only the first reason is kept, since later refusals in the same prepare are usually caused by
// the first. SQLITE_DENY makes the whole prepare fail.
int deny(AuthState* state, const QString& why) {
    if (state->denial.isEmpty()) state->denial = why;
    return SQLITE_DENY;
}

// Called by SQLite for each action while the statement is prepared. For SQLITE_READ arg1 is the
// table, and for SQLITE_FUNCTION arg2 is the function name. Any action not listed is denied by the
// default branch.
int authorize(void* user, int action, const char* arg1, const char* arg2, const char*, const char*) {
    auto* state = static_cast<AuthState*>(user);
    switch (action) {
    case SQLITE_SELECT:
        return SQLITE_OK;
    case SQLITE_READ:
        // The schema and the counters of the pool are the engine's business.
        if (arg1 && qstrnicmp(arg1, "sqlite_", 7) == 0) {
            return deny(state, QStringLiteral("The table %1 cannot be read by a query").arg(QString::fromUtf8(arg1)));
        }
        return SQLITE_OK;
    case SQLITE_FUNCTION: {
        // A missing name is checked as the empty name.
        const QString name = QString::fromUtf8(arg2 ? arg2 : "");
        if (isClientFunctionAllowed(name)) return SQLITE_OK;
        return deny(state, QStringLiteral("The function %1 is not allowed in a query").arg(name));
    }
    case SQLITE_PRAGMA:
        return deny(state, QStringLiteral("PRAGMA is not allowed in a query"));
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return deny(state, QStringLiteral("ATTACH and DETACH are not allowed in a query"));
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return deny(state, QStringLiteral("Transactions are not allowed in a query"));
    case SQLITE_RECURSIVE:
        return deny(state, QStringLiteral("Recursive queries are not allowed"));
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        return deny(state, QStringLiteral("A query may only read: no INSERT, UPDATE or DELETE"));
    default:
        return deny(state, QStringLiteral("Only a SELECT statement can be run as a query"));
    }
}

// The connection is shared with the server's own statements: what a client query
// tightens is put back when the statement has been prepared.
class LimitScope {
public:
    // maxSqlLength counts characters, but SQLite's limit counts bytes, so it is multiplied by 4,
    // the most UTF-8 bytes per character. Example: 65536 characters allow 262144 bytes. Values
    // over INT_MAX / 4 use INT_MAX to avoid overflow. Each limit is at least 1, and ATTACHED 0
    // allows no attached database.
    LimitScope(sqlite3* db, const ClientSelectLimits& limits) : db_(db) {
        const int sqlBytes = limits.maxSqlLength > INT_MAX / 4 ? INT_MAX : std::max(1, limits.maxSqlLength) * 4;
        set(SQLITE_LIMIT_SQL_LENGTH, sqlBytes);
        set(SQLITE_LIMIT_EXPR_DEPTH, std::max(1, limits.maxExprDepth));
        set(SQLITE_LIMIT_COMPOUND_SELECT, std::max(1, limits.maxCompoundSelect));
        set(SQLITE_LIMIT_FUNCTION_ARG, std::max(1, limits.maxFunctionArgs));
        set(SQLITE_LIMIT_ATTACHED, 0);
    }
    ~LimitScope() {
        // The limits are restored in reverse order of setting, each to the value it had before.
        for (int k = count_ - 1; k >= 0; --k) sqlite3_limit(db_, saved_[k].id, saved_[k].value);
    }
    LimitScope(const LimitScope&) = delete;
    LimitScope& operator=(const LimitScope&) = delete;

private:
    // sqlite3_limit returns the previous value, which is saved here. The five calls in the
    // constructor fill the five slots exactly.
    void set(int id, int value) { saved_[count_++] = {id, sqlite3_limit(db_, id, value)}; }

    struct Saved {
        int id;
        int value;
    };
    sqlite3* db_;
    Saved saved_[5] = {};
    int count_ = 0;
};

class AuthorizerScope {
public:
    AuthorizerScope(sqlite3* db, AuthState* state) : db_(db) { sqlite3_set_authorizer(db_, authorize, state); }
    // Leaves the connection with no authorizer rather than an earlier one; hence the header's
    // requirement that the connection have none of its own.
    ~AuthorizerScope() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
    AuthorizerScope(const AuthorizerScope&) = delete;
    AuthorizerScope& operator=(const AuthorizerScope&) = delete;

private:
    sqlite3* db_;
};

Error prepareError(int rc, const AuthState& auth, const QString& message) {
    // A refused function comes back as a plain error, so the authorizer's own record
    // decides.
    if (!auth.denial.isEmpty()) return notAllowed(auth.denial);
    // Masking keeps the primary result code, so extended codes such as SQLITE_BUSY_SNAPSHOT fall
    // into the same case.
    switch (rc & 0xff) {
    case SQLITE_AUTH:
        return notAllowed(QStringLiteral("The query is not allowed"));
    case SQLITE_TOOBIG:
        return tooComplex(QStringLiteral("The query text is too long"), message);
    case SQLITE_NOMEM:
        return errors::engine(QStringLiteral("Out of memory while preparing the query"), message);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return errors::locked(message);
    default:
        break;
    }
    // Some exceeded limits, such as expression depth or compound select terms, come back as a
    // plain error whose message alone tells them apart.
    if (message.contains(QLatin1String("too large")) || message.contains(QLatin1String("too many")) ||
        message.contains(QLatin1String("too complex")) || message.contains(QLatin1String("stack overflow"))) {
        return tooComplex(QStringLiteral("The query is too complex: %1").arg(message), message);
    }
    return errors::syntax(message, message);
}

qint64 steadyNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The checks run from cheapest to dearest: length in characters, first word, translation and its
// LIKE check, and only then SQLite.
Result<sqlite3_stmt*> prepareClientSelect(sqlite3* db, const QString& jetSql, const ClientSelectLimits& limits,
                                          const KeyedColumns& keyed) {
    if (!db) return errors::objectInvalid();
    if (jetSql.size() > limits.maxSqlLength) {
        return tooComplex(QStringLiteral("The query text is longer than %1 characters").arg(limits.maxSqlLength));
    }
    if (auto refused = refuseByFirstWord(jetSql)) return *refused;
    auto translated = translateJetSql(jetSql, keyed);
    if (!translated) return translated.status();
    if (!translated->isSelect) return onlySelect();
    if (translated->longestLikePattern > limits.maxLikePatternLength) {
        return tooComplex(
            QStringLiteral("A LIKE pattern is longer than %1 characters").arg(limits.maxLikePatternLength));
    }

    const QByteArray utf8 = translated->sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = SQLITE_OK;
    AuthState auth;
    QString message;
    {
        LimitScope limitScope(db, limits);
        AuthorizerScope authScope(db, &auth);
        rc = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), 0, &stmt, &tail);
        if (rc != SQLITE_OK) message = QString::fromUtf8(sqlite3_errmsg(db));
    }
    if (rc != SQLITE_OK) {
        // SQLite sets the statement to null on failure, and finalizing null does nothing.
        sqlite3_finalize(stmt);
        return prepareError(rc, auth, message);
    }
    // Text that is empty, or only comments, prepares with SQLITE_OK and no statement.
    if (!stmt) return errors::syntax(QStringLiteral("the query is empty"));
    const char* end = utf8.constData() + utf8.size();
    // What follows the first statement may only be ASCII whitespace (space, or tab through
    // carriage return). Example: "SELECT 1; SELECT 2" leaves " SELECT 2" and is refused.
    const bool onlyBlanks =
        std::all_of(tail ? tail : end, end, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    if (!onlyBlanks) {
        sqlite3_finalize(stmt);
        return notAllowed(QStringLiteral("Only one SELECT statement is allowed"));
    }
    // The final guard: a statement the authorizer let through must still be read-only to SQLite.
    if (!sqlite3_stmt_readonly(stmt)) {
        sqlite3_finalize(stmt);
        return onlySelect();
    }
    // The caller owns the statement and must finalize it.
    return stmt;
}

// With milliseconds <= 0, db_ is null and no handler is installed; the deadline is then never
// consulted.
QueryTimeBudget::QueryTimeBudget(sqlite3* db, int milliseconds)
    : db_(milliseconds > 0 ? db : nullptr), deadlineMs_(steadyNowMs() + milliseconds) {
    // Every 1000 virtual machine steps is often enough to stop within a few milliseconds
    // of the deadline and rare enough to cost nothing measurable.
    if (db_) sqlite3_progress_handler(db_, 1000, &QueryTimeBudget::onProgress, this);
}

QueryTimeBudget::~QueryTimeBudget() {
    // The handler is removed only if this object installed it.
    if (db_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

int QueryTimeBudget::onProgress(void* self) {
    auto* budget = static_cast<QueryTimeBudget*>(self);
    // Once the deadline has passed, every later call also returns 1. expired_ lets the caller tell
    // a timeout from any other SQLITE_INTERRUPT.
    if (steadyNowMs() < budget->deadlineMs_) return 0;
    budget->expired_ = true;
    return 1;
}

}  // namespace mnemora::engine::sqlite
