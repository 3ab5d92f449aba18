// The pool file format, defined once: the tables Objects, Props and Methods with their
// columns, declared text sizes and named indexes, and the template files the build makes
// (an empty pool and the system database with the workgroup accounts).
//
// Index naming rule: the index a caller names X on table T is the SQLite index "T_X"
// (on PostgreSQL "t_x", all in lower case, in the pool's schema, like the tables and columns);
// "PrimaryKey", and the name of a table's counter column, mean the table's own row order.
// The text indexes (Objects: Name, Type; Props: Property, ValueAlpha) are on the folded
// keys of the key table "T_Keys" (see sqlite/pool_keys.h for the keys and the upgrade).
#pragma once

#include "base/status.h"

#include <QList>

#include <memory>
#include <QString>

namespace mnemora::engine {

inline constexpr int kTextColumnSize = 255;

struct Account {
    QString name;
    QString password;
};

// The workgroup account the server signs in with.
Account defaultAccount();

// Creates an empty pool at a host path (WAL journal, the three tables, indexes and
// triggers). Fails when the file exists.
Status createPoolFile(const QString& hostPath);

// Creates an empty pool at a location: a host path (createPoolFile) or a database location
// (a schema with the pool tables; see database_location.h) that keeps `label` (the path it
// stands for) for listings. Fails when it exists.
Status createPool(const QString& location, const QString& label = {});
// Removes the pool at a location (the file, or the schema and everything in it).
Status dropPool(const QString& location);
// Whether a pool schema is at a database location.
Result<bool> poolExists(const QString& databaseLocation);
struct PoolSchema {
    QString schema;
    QString label;
};
// The pool schemas of a database (its URI), with their labels.
Result<QList<PoolSchema>> listPools(const QString& uri);

// The same questions through one connection per database, kept between calls: a pool
// switch tests the same pools over and over. Shared by threads, one call at a time; a
// connection that broke (a server restart) is made again by the next call.
//
// A pool found present is taken as present for kPoolPresenceMillis without asking again
// (a RECALL tests its pool several times). One dropped meanwhile by another desktop fails
// the command that opens it with "File not found" or a missing table; one this object
// drops or creates is known at once. Absence is never remembered: a pool another desktop
// creates is seen by the next question.
inline constexpr int kPoolPresenceMillis = 1000;
class DatabasePools {
public:
    DatabasePools();
    ~DatabasePools();
    DatabasePools(const DatabasePools&) = delete;
    DatabasePools& operator=(const DatabasePools&) = delete;

    Result<bool> exists(const QString& databaseLocation);
    Status create(const QString& databaseLocation, const QString& label = {});
    Status drop(const QString& databaseLocation);
    Result<QList<PoolSchema>> list(const QString& uri);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Creates a system database holding `accounts` at a host path. Fails when the file exists.
Status createSystemDatabase(const QString& hostPath, const QList<Account>& accounts);

// The SQLite index name behind the index `indexName` of `table`.
QString sqliteIndexName(const QString& table, const QString& indexName);

}  // namespace mnemora::engine
