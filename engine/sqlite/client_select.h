// Client SELECT text: prepared as exactly one read-only statement under an authorizer that
// allows reading and the allowed functions only (no ATTACH, PRAGMA, transactions, writes
// or recursive queries), with tight length and depth limits. Stepping it runs under a
// time budget that interrupts a runaway query.
#pragma once

#include "engine/sqlite/jet_sql.h"
#include "base/status.h"

#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace mnemora::engine::sqlite {

struct ClientSelectLimits {
    int maxSqlLength = 64 * 1024;
    int maxExprDepth = 100;
    int maxCompoundSelect = 50;
    int maxFunctionArgs = 16;
    int maxLikePatternLength = 1000;
    int maxMilliseconds = 5000;  // wall-clock budget for preparing and stepping
    int maxRows = 1000000;       // rows a dynaset may materialise
};

// The statement kinds a client might try (PRAGMA, ATTACH, transactions, WITH, writes),
// refused by their first word before translation so that the message says what was wrong
// rather than that the text is not the dialect. Shared with the PostgreSQL guard.
std::optional<Error> refuseByFirstWord(const QString& sql);

// Translates the dialect text and prepares it. The connection's own limits are restored
// and the authorizer removed before returning. maxSqlLength counts the characters of the
// client's text; maxLikePatternLength applies to literal patterns here and to other
// patterns through the connection's own LIKE limit when the statement runs.
// REQUIRES: `db` has the dialect functions registered and no authorizer of its own.
Result<sqlite3_stmt*> prepareClientSelect(sqlite3* db, const QString& jetSql, const ClientSelectLimits& limits,
                                          const KeyedColumns& keyed = {});

// While alive, interrupts any statement on `db` that runs longer than `milliseconds`
// (a progress handler; removed on destruction); sqlite3_step then returns
// SQLITE_INTERRUPT and expired() is true. `milliseconds` <= 0 sets no budget. One budget
// per connection at a time: SQLite keeps a single progress handler.
class QueryTimeBudget {
public:
    QueryTimeBudget(sqlite3* db, int milliseconds);
    ~QueryTimeBudget();
    QueryTimeBudget(const QueryTimeBudget&) = delete;
    QueryTimeBudget& operator=(const QueryTimeBudget&) = delete;
    bool expired() const { return expired_; }

private:
    static int onProgress(void* self);
    sqlite3* db_;
    qint64 deadlineMs_;
    bool expired_ = false;
};

}  // namespace mnemora::engine::sqlite
