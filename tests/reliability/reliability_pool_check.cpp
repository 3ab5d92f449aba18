// Reads a pool directly (a file with SQLite, or a schema with libpq) and checks it against
// acknowledgement logs: every acknowledged gadget is there with its header and every
// property, and no marked gadget in the pool is half written (an Objects row without all its
// Props rows, or Props rows that belong to no object). Prints the counts; exits 1 when
// anything is lost or half written.
// Usage: reliability_pool_check --pool FILE|postgresql://...#SCHEMA --acks LOG[,LOG...]
// An acknowledgement line is "<ObjectID>\t<name>"; ObjectID 0 means "find it by name".
#include "tests/reliability/driver_options.h"
#include "tests/reliability/marked_gadget.h"

#include <QCoreApplication>
#include <QFile>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>

using namespace mnemora::reliability;

namespace {

// One result row, its columns as texts (what both libraries can give).
using Row = QStringList;

// A pool to read: queries with at most one parameter, written with "?".
class Pool {
public:
    // Virtual so that unique_ptr<Pool> frees the concrete pool.
    virtual ~Pool() = default;
    // True only when the pool can be queried; main checks it before any query.
    virtual bool open() const = 0;
    // Runs sql with its "?" bound to parameter, or with no binding when parameter is invalid.
    // Calls row once per result row, with the columns as texts.
    virtual void each(const char* sql, const QVariant& parameter, const std::function<void(const Row&)>& row) const = 0;
};

class FilePool final : public Pool {
public:
    explicit FilePool(const QString& path) {
        // Opened read-write without SQLITE_OPEN_CREATE, so a missing file fails instead of
        // creating an empty pool. SQLite may hand back a handle even on failure, so it is closed
        // and the pointer cleared, and open() then reports false.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~FilePool() override { sqlite3_close(db_); }
    bool open() const override { return db_ != nullptr; }

    void each(const char* sql, const QVariant& parameter, const std::function<void(const Row&)>& row) const override {
        sqlite3_stmt* statement = nullptr;
        // A statement that does not prepare yields no rows.
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return;
        if (parameter.isValid()) {
            const QByteArray text = parameter.toString().toUtf8();
            // A LongLong parameter such as an ObjectID binds as an integer, anything else as text.
            // SQLITE_TRANSIENT makes SQLite copy the text, since the local buffer goes away.
            if (parameter.typeId() == QMetaType::LongLong) sqlite3_bind_int64(statement, 1, parameter.toLongLong());
            else sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            Row values;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // NULL columns give a null pointer and become empty strings.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                values << (text ? QString::fromUtf8(text) : QString());
            }
            row(values);
        }
        sqlite3_finalize(statement);
    }

private:
    sqlite3* db_ = nullptr;
};

// A pool on a database drive: "<URI>#<schema>". Tables and columns are the same names in
// lower case, compared exactly.
class SchemaPool final : public Pool {
public:
    // The part before the last '#' is the libpq connection URI and the part after it is the
    // schema.
    explicit SchemaPool(const QString& location) {
        const qsizetype hash = location.lastIndexOf(u'#');
        connection_ = PQconnectdb(location.left(hash).toUtf8().constData());
        if (PQstatus(connection_) != CONNECTION_OK) return;
        // search_path lets the shared queries name tables without a schema. The schema is
        // double-quoted, so its case is kept as given.
        const QByteArray path = "SET search_path TO \"" + location.mid(hash + 1).toUtf8() + "\"";
        PGresult* set = PQexec(connection_, path.constData());
        // Ready only when both the connection and the SET succeeded.
        ready_ = PQresultStatus(set) == PGRES_COMMAND_OK;
        PQclear(set);
    }
    ~SchemaPool() override { PQfinish(connection_); }
    bool open() const override { return ready_; }

    void each(const char* sql, const QVariant& parameter, const std::function<void(const Row&)>& row) const override {
        QByteArray text(sql);
        // Every "?" becomes $1, which fits the one-parameter rule. The COLLATE BINARY clause, used
        // for SQLite's exact name match, is dropped for PostgreSQL.
        text.replace("?", "$1").replace(" COLLATE BINARY", "");
        // The parameter always travels as text with no declared type, leaving PostgreSQL to infer
        // its type from the query.
        const QByteArray value = parameter.toString().toUtf8();
        const char* values[] = {value.constData()};
        PGresult* result = PQexecParams(connection_, text.constData(), parameter.isValid() ? 1 : 0, nullptr, values,
                                        nullptr, nullptr, 0);
        if (PQresultStatus(result) == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(result); ++r) {
                Row values;
                for (int c = 0; c < PQnfields(result); ++c) values << QString::fromUtf8(PQgetvalue(result, r, c));
                row(values);
            }
        } else {
            // A failed query is reported and yields no rows, so checks that depend on it fail
            // rather than pass.
            std::fprintf(stderr, "query failed: %s", PQerrorMessage(connection_));
        }
        PQclear(result);
    }

private:
    PGconn* connection_ = nullptr;
    bool ready_ = false;
};

// URIs with either PostgreSQL scheme go to libpq; anything else is treated as a SQLite file path.
std::unique_ptr<Pool> openPool(const QString& where) {
    if (where.startsWith(QLatin1String("postgresql://")) || where.startsWith(QLatin1String("postgres://")))
        return std::make_unique<SchemaPool>(where);
    return std::make_unique<FilePool>(where);
}

// True when object `id` has exactly the properties its marked name promises.
bool whole(const Pool& pool, long long id, const QString& name) {
    // -1 when the name is not marked. Every property row then fails the range test and the count
    // cannot match, so the result is false.
    const int promised = promisedProperties(name).value_or(-1);
    std::set<int> seen;
    bool right = true;
    pool.each("SELECT Property, ValueAlpha, ValueNum FROM Props WHERE ObjectID = ?", QVariant(id), [&](const Row& r) {
        const QString& property = r.at(0);
        // The digits after the first character give the property's index j. A row passes only if j
        // is in 1..promised, the name equals markedProperty(j), both values match, and j was not
        // seen before. With promised 3, a repeat of index 2 or a row with index 4 fails.
        const int j = property.mid(1).toInt();
        if (j < 1 || j > promised || property != markedProperty(j) || r.at(1) != markedValue(name, j) ||
            r.at(2).toDouble() != markedNumber(j) || !seen.insert(j).second)
            right = false;
    });
    // Whole only when no row failed and exactly promised distinct indexes appeared. With promised
    // 3, rows for 1 and 2 alone give a size of 2 and fail.
    return right && static_cast<int>(seen.size()) == promised;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const DriverOptions options(app.arguments().mid(1));
    const std::unique_ptr<Pool> opened = openPool(options.text(QStringLiteral("pool")));
    const Pool& pool = *opened;
    if (!pool.open()) {
        std::printf("cannot open pool %s\n", qPrintable(options.text(QStringLiteral("pool"))));
        return 1;
    }
    long long acknowledged = 0, found = 0, wholeCount = 0, halfWritten = 0, marked = 0, orphans = 0;
    // Several logs may be given, comma separated. A log that cannot be opened is skipped and adds
    // nothing to the counts.
    for (const QString& log : options.text(QStringLiteral("acks")).split(u',', Qt::SkipEmptyParts)) {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) continue;
        while (!file.atEnd()) {
            const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(u'\t');
            // Lines that do not split into exactly two tab-separated fields are ignored and not
            // counted.
            if (fields.size() != 2) continue;
            ++acknowledged;
            const QString& name = fields.at(1);
            long long id = fields.at(0).toLongLong();
            bool headerRight = false;
            const char* byId =
                "SELECT ObjectID, Name, Type, Container, Tag, Level FROM Objects WHERE ObjectID = ?";
            const char* byName =
                "SELECT ObjectID, Name, Type, Container, Tag, Level FROM Objects WHERE Name = ? COLLATE BINARY";
            // ObjectID 0 looks the gadget up by name. The callback replaces id with the stored
            // ObjectID so the property check uses it, and when several rows share the name the
            // last one decides.
            pool.each(id ? byId : byName, id ? QVariant(id) : QVariant(name), [&](const Row& r) {
                id = r.at(0).toLongLong();
                // The header must carry the name plus the fixed Type, Container, Tag and Level
                // checked here. When no row matches, headerRight stays false and the gadget counts
                // as lost.
                headerRight = r.at(1) == name && r.at(2) == u"Reliability" && r.at(3) == u"Load" && r.at(4) == u"T" &&
                              r.at(5).toInt() == 3;
            });
            if (!headerRight) {
                std::fprintf(stderr, "lost or changed: %s (id %lld)\n", qPrintable(name), id);
                continue;
            }
            ++found;
            if (whole(pool, id, name)) {
                ++wholeCount;
            } else {
                std::fprintf(stderr, "properties lost: %s (id %lld)\n", qPrintable(name), id);
            }
        }
    }
    // Second pass over every stored object. Only names with a promised count are marked, and each
    // must be whole whether or not a log acknowledged it.
    pool.each("SELECT ObjectID, Name FROM Objects", QVariant(), [&](const Row& r) {
        const QString& name = r.at(1);
        if (!promisedProperties(name)) return;
        ++marked;
        if (!whole(pool, r.at(0).toLongLong(), name)) {
            ++halfWritten;
            std::fprintf(stderr, "half written: %s (id %lld)\n", qPrintable(name), r.at(0).toLongLong());
        }
    });
    // Counts Props rows whose ObjectID has no Objects row.
    pool.each("SELECT count(*) FROM Props WHERE ObjectID NOT IN (SELECT ObjectID FROM Objects)", QVariant(),
              [&](const Row& r) { orphans = r.at(0).toLongLong(); });
    std::printf("acknowledged=%lld found=%lld whole=%lld half_written=%lld orphan_props=%lld marked_rows=%lld\n",
                acknowledged, found, wholeCount, halfWritten, orphans, marked);
    // Exits 0 only when every acknowledged gadget was found and whole, no marked row is half
    // written, and no orphan property exists.
    return found == acknowledged && wholeCount == acknowledged && halfWritten == 0 && orphans == 0 ? 0 : 1;
}
