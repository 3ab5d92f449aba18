// Raw SQLite on a benchmark pool file, with the engine's settings, doing the rows each call
// needs and no more: the floor the server core is measured against. Each call is a function
// of its own here (not inlined into the benchmark loop), so that an instruction count can
// collect exactly one kind of call.
#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace mnemora::bench::e2e {

class RawPool {
public:
    explicit RawPool(const QString& file);
    ~RawPool();
    RawPool(const RawPool&) = delete;
    RawPool& operator=(const RawPool&) = delete;

    bool ok() const { return ok_; }
    // Each answers whether it did and found what it should.
    bool memorize(const QString& name);
    bool recallByName(const QString& name);
    bool recallById(long long id);
    bool namesWith(const QString& colour, const QString& serial);

private:
    void prepare(sqlite3_stmt** stmt, const char* sql);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* object_ = nullptr;
    sqlite3_stmt* prop_ = nullptr;
    sqlite3_stmt* byName_ = nullptr;
    sqlite3_stmt* header_ = nullptr;
    sqlite3_stmt* props_ = nullptr;
    sqlite3_stmt* twoCriteria_ = nullptr;
    bool ok_ = true;
};

}  // namespace mnemora::bench::e2e
