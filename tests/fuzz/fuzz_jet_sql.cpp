// Client SQL text through the dialect translator and the read-only query guard, then run
// against a small pool with the dialect's functions: any text must give a translation or a
// clean error, and a statement the guard lets through must never change the database.
#include "engine/pool_format.h"
#include "engine/sqlite/client_select.h"
#include "engine/sqlite/jet_sql.h"

#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace mnemora::engine;

sqlite3* openPool() {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.mem"));
    if (!dir.isValid() || !createPoolFile(path)) std::abort();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    sqlite::registerJetFunctions(db);
    // A few rows so that functions, LIKE and joins have values to work on, Null among them.
    const char* rows =
        "INSERT INTO Objects(Level, GAppName, Container, Type, Name, Tag) VALUES"
        " (1, 'App', 'Box', 'Tool', 'Widget', NULL), (2, NULL, 'Box', 'Thing', 'G\xc3\xa4rtner', '#1'),"
        " (0, '', '', '', '', '');"
        "INSERT INTO Props(ObjectID, Property, ValueAlpha, ValueNum, PropSource, PropType) VALUES"
        " (1, 'Color', 'Blue', 0, NULL, 1), (1, 'Size', '12.5e1', 125, 'x', 2),"
        " (2, 'Color', NULL, -3, '', 0), (3, '*?[#]', '%_''\"', 1e300, NULL, NULL);"
        "INSERT INTO Methods(ObjectID, MethType, Method, MethAction) VALUES (1, 'Run', 'Go', '&H1F');";
    char* error = nullptr;
    if (sqlite3_exec(db, rows, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "fixture: %s\n", error);
        std::abort();
    }
    // As the server's connections have it: a pattern the guard cannot see is bounded here.
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 1000);
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sqlite3* db = openPool();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    auto translated = sqlite::translateJetSql(text);
    if (translated && translated->sql.isEmpty()) std::abort();

    sqlite::ClientSelectLimits limits;
    limits.maxMilliseconds = 50;
    auto prepared = sqlite::prepareClientSelect(db, text, limits);
    if (!prepared) return 0;
    sqlite3_stmt* stmt = *prepared;
    // The guard's promise: what it prepares reads only, and leaves no authorizer behind.
    if (!sqlite3_stmt_readonly(stmt)) std::abort();
    const int changesBefore = sqlite3_total_changes(db);
    {
        sqlite::QueryTimeBudget budget(db, limits.maxMilliseconds);
        for (int row = 0; row < 200 && sqlite3_step(stmt) == SQLITE_ROW; ++row) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) (void)sqlite3_column_text(stmt, c);
        }
    }
    sqlite3_finalize(stmt);
    if (sqlite3_total_changes(db) != changesBefore) std::abort();
    return 0;
}
