/*
 * Runs the benchmark's calls as plain SQLite on a pool file, the floor the engine is compared
 * with. The constructor opens one connection and prepares every statement once. Each call binds,
 * steps and resets its statements so the next call reuses them, and the destructor finalizes them
 * before closing. recallByName turns a name into an ObjectID through the folded name key and reads
 * the gadget through recallById; memorize writes one Objects row and its ten Props rows in one
 * transaction.
 */
#include "bench/e2e_raw.h"

#include "bench/e2e_pool.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace mnemora::bench::e2e {

namespace {

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is freed when this
// function returns.
void bind(sqlite3_stmt* stmt, int column, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(stmt, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString text(sqlite3_stmt* stmt, int c) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)), sqlite3_column_bytes(stmt, c));
}

}  // namespace

RawPool::RawPool(const QString& file) {
    sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    prepare(&object_, "INSERT INTO Objects (Level, GAppName, Container, Type, Name, Tag) VALUES (1, 'BENCH', 'Bench', 'Thing', ?1, '')");
    prepare(&prop_, "INSERT INTO Props (ObjectID, Property, ValueAlpha, ValueNum, PropSource, PropType) VALUES (?1, ?2, ?3, ?4, 'None', 99)");
    // Names and values are found through the pool's folded key tables, as the engine finds
    // them; the keys of these ASCII texts are their small letters.
    prepare(&byName_, "SELECT ObjectID FROM Objects_Keys WHERE NameKey = ?1");
    prepare(&header_, "SELECT ObjectID, Level, GAppName, Container, Type, Name, Tag FROM Objects WHERE ObjectID = ?1");
    prepare(&props_, "SELECT PropertyID, Property, ValueAlpha, ValueNum, PropSource, PropType FROM Props "
                     "WHERE ObjectID = ?1 ORDER BY PropertyID");
    prepare(&twoCriteria_, "SELECT DISTINCT o.Name FROM Props_Keys ka JOIN Props a ON a.PropertyID = ka.PropertyID "
                           "JOIN Props b ON b.ObjectID = a.ObjectID JOIN Props_Keys kb ON kb.PropertyID = b.PropertyID "
                           "JOIN Objects o ON o.ObjectID = a.ObjectID WHERE ka.PropertyKey = ?1 AND ka.ValueAlphaKey = ?2 "
                           "AND kb.PropertyKey = ?3 AND kb.ValueAlphaKey = ?4");
}

RawPool::~RawPool() {
    for (sqlite3_stmt* s : {object_, prop_, byName_, header_, props_, twoCriteria_}) sqlite3_finalize(s);
    sqlite3_close(db_);
}

bool RawPool::memorize(const QString& name) {
    // BEGIN IMMEDIATE takes the write lock at once; done collects every step's result, and COMMIT
    // is still run when a step failed.
    bool done = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    bind(object_, 1, name);
    done = done && sqlite3_step(object_) == SQLITE_DONE;
    sqlite3_reset(object_);
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
    for (int p = 0; p < kProperties; ++p) {
        sqlite3_bind_int64(prop_, 1, id);
        bind(prop_, 2, propertyName(p));
        // Every stored gadget gets the values of gadget 7, like the gadgets the bus and core sides
        // store.
        bind(prop_, 3, valueOf(7, p));
        sqlite3_bind_double(prop_, 4, p);
        done = done && sqlite3_step(prop_) == SQLITE_DONE;
        sqlite3_reset(prop_);
    }
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && done;
}

bool RawPool::recallByName(const QString& name) {
    // The key is the lower-cased name, which equals the folded key for ASCII names such as the
    // pool's.
    bind(byName_, 1, name.toLower());
    sqlite3_int64 id = 0;
    while (sqlite3_step(byName_) == SQLITE_ROW) id = sqlite3_column_int64(byName_, 0);
    sqlite3_reset(byName_);
    return id > 0 && recallById(id);
}

bool RawPool::recallById(long long id) {
    sqlite3_bind_int64(header_, 1, id);
    bool found = sqlite3_step(header_) == SQLITE_ROW;
    if (found) {
        // Columns 2 to 6 are the five text columns of the header; only a found row is read.
        for (int c = 2; c < 7; ++c) benchmark::DoNotOptimize(text(header_, c));
    }
    sqlite3_reset(header_);
    sqlite3_bind_int64(props_, 1, id);
    int rows = 0;
    while (sqlite3_step(props_) == SQLITE_ROW) {
        for (int c : {1, 2, 4}) benchmark::DoNotOptimize(text(props_, c));
        ++rows;
    }
    sqlite3_reset(props_);
    // Succeeds only when the header exists and exactly kProperties property rows came back.
    return found && rows == kProperties;
}

bool RawPool::namesWith(const QString& colour, const QString& serial) {
    // The selective Serial criterion is bound first and Colour second; a pass needs exactly one
    // distinct name.
    bind(twoCriteria_, 1, propertyName(1).toLower());
    bind(twoCriteria_, 2, serial.toLower());
    bind(twoCriteria_, 3, propertyName(0).toLower());
    bind(twoCriteria_, 4, colour.toLower());
    int rows = 0;
    while (sqlite3_step(twoCriteria_) == SQLITE_ROW) {
        benchmark::DoNotOptimize(text(twoCriteria_, 0));
        ++rows;
    }
    sqlite3_reset(twoCriteria_);
    return rows == 1;
}

void RawPool::prepare(sqlite3_stmt** stmt, const char* sql) {
    // Once a prepare fails, ok_ stays false and later prepares are skipped, leaving their
    // statements null.
    ok_ = ok_ && sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr) == SQLITE_OK;
}

}  // namespace mnemora::bench::e2e
