/*
 * Builds and reads pool files directly with the SQLite C API. The naming helpers derive every
 * gadget's name, serial and property values from its index alone, so other code can compute a
 * needle or NAMES WITH criteria that match stored rows without querying. schemaOf turns a file's
 * sqlite_master into comparable text. fillPool bulk-loads count gadgets, with kProperties property
 * rows each, into a file whose Objects and Props tables already exist.
 */
#include "bench/e2e_pool.h"

#include <sqlite3.h>

#include <QStringList>

#include <memory>

namespace mnemora::bench::e2e {

namespace {

// Deleters for unique_ptr, so every early return below closes the database and finalizes its
// statements.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtCloser {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

Error sqliteError(sqlite3* db, const QString& what) {
    return Error{sqlite3_errcode(db), what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db))};
}

Status exec(sqlite3* db, const QString& sql) {
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteError(db, sql.left(60));
    return Status::ok();
}

Result<Stmt> prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return sqliteError(db, QString::fromLatin1(sql));
    return Stmt(stmt);
}

void bindText(sqlite3_stmt* stmt, int column, const QByteArray& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because callers pass
    // temporaries such as gadgetName(i).toUtf8() that die after this call.
    sqlite3_bind_text(stmt, column, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

// Zero-padded to seven digits: 42 becomes "Gadget 0000042".
QString gadgetName(int i) { return QStringLiteral("Gadget %1").arg(i, 7, 10, QLatin1Char('0')); }
QString serialOf(int i) { return QStringLiteral("S%1").arg(i); }

QString propertyName(int p) {
    if (p == 0) return QStringLiteral("Colour");
    if (p == 1) return QStringLiteral("Serial");
    return QStringLiteral("Prop%1").arg(p);
}

// Colour cycles through the four kColours entries by index. For p of 2 or more the number is
// (i*7+p)%1000: i=10, p=3 gives "Value 73", and fillPool stores the same number in ValueNum.
QString valueOf(int i, int p) {
    if (p == 0) return QString::fromLatin1(kColours[i % 4]);
    if (p == 1) return serialOf(i);
    return QStringLiteral("Value %1").arg((i * 7 + p) % 1000);
}

// Each sqlite_master row contributes type, name and sql, one per line, ordered by type and name,
// so two files with the same schema give the same text.
Result<QString> schemaOf(const QString& hostPath) {
    sqlite3* raw = nullptr;
    // Read-write although it only reads: the last connection to close a WAL file removes its
    // -wal and -shm files, which a read-only one would leave behind in the cache.
    const int opened = sqlite3_open_v2(hostPath.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Ownership is taken before the result is checked because sqlite3_open_v2 can hand back a
    // handle even on failure; sqliteError reads the message from it, and Db closes it.
    Db db(raw);
    if (opened != SQLITE_OK) return sqliteError(raw, QStringLiteral("open ") + hostPath);
    Result<Stmt> list = prepare(raw, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
    if (!list) return list.error();
    QString schema;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(list->get())) == SQLITE_ROW) {
        for (int c = 0; c < 3; ++c)
            schema += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list->get(), c))) + u'\n';
    }
    // A step that ends in anything other than SQLITE_DONE is a read error, not the end of the
    // list.
    if (step != SQLITE_DONE) return sqliteError(raw, QStringLiteral("read the schema of ") + hostPath);
    return schema;
}

Status fillPool(const QString& hostPath, int count) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(hostPath.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Db db(raw);
    if (opened != SQLITE_OK) return sqliteError(raw, QStringLiteral("open ") + hostPath);

    // The load runs without a journal (a failed fill leaves a file nobody uses); the file
    // goes back to WAL, the journal mode of every pool, at the end.
    for (const char* pragma : {"PRAGMA journal_mode=DELETE", "PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF",
                               "PRAGMA cache_size=-262144"}) {
        // cache_size is negative, so it counts KiB: 262144 KiB is 256 MiB of page cache for the
        // load.
        if (Status s = exec(raw, QString::fromLatin1(pragma)); !s) return s;
    }
    // The CREATE INDEX texts are saved before the indexes are dropped and rerun after the insert.
    // The indexes are then built once at the end, not kept up to date row by row. Automatic
    // indexes have no sql and are left alone.
    QStringList indexes;
    {
        Result<Stmt> list = prepare(raw, "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
        if (!list) return list.error();
        while (sqlite3_step(list->get()) == SQLITE_ROW)
            indexes << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list->get(), 0)));
    }
    if (Status s = exec(raw, QStringLiteral("BEGIN")); !s) return s;
    {
        Result<Stmt> names = prepare(raw, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
        if (!names) return names.error();
        QStringList drops;
        while (sqlite3_step(names->get()) == SQLITE_ROW)
            drops << QStringLiteral("DROP INDEX \"%1\"")
                         .arg(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(names->get(), 0))));
        // Reset so the SELECT on sqlite_master is no longer active when the DROP INDEX statements
        // run on this connection.
        names->reset();
        for (const QString& drop : drops)
            if (Status s = exec(raw, drop); !s) return s;
    }

    Result<Stmt> object = prepare(raw, "INSERT INTO Objects (Level, GAppName, Container, Type, Name, Tag) "
                                       "VALUES (1, 'BENCH', 'Bench', 'Thing', ?1, 'bench')");
    Result<Stmt> prop = prepare(raw, "INSERT INTO Props (ObjectID, Property, ValueAlpha, ValueNum, PropSource, PropType) "
                                     "VALUES (?1, ?2, ?3, ?4, 'None', 99)");
    if (!object) return object.error();
    if (!prop) return prop.error();
    QByteArray names[kProperties];
    for (int p = 0; p < kProperties; ++p) names[p] = propertyName(p).toUtf8();
    for (int i = 0; i < count; ++i) {
        bindText(object->get(), 1, gadgetName(i).toUtf8());
        if (sqlite3_step(object->get()) != SQLITE_DONE) return sqliteError(raw, QStringLiteral("insert object"));
        sqlite3_reset(object->get());
        // Each object's rowid becomes the ObjectID of its kProperties property rows.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(raw);
        for (int p = 0; p < kProperties; ++p) {
            sqlite3_bind_int64(prop->get(), 1, id);
            bindText(prop->get(), 2, names[p]);
            const QString value = valueOf(i, p);
            bindText(prop->get(), 3, value.toUtf8());
            // Colour and Serial get ValueNum 0; every other property gets the same number that
            // valueOf puts into its text.
            sqlite3_bind_double(prop->get(), 4, p < 2 ? 0.0 : double((i * 7 + p) % 1000));
            if (sqlite3_step(prop->get()) != SQLITE_DONE) return sqliteError(raw, QStringLiteral("insert property"));
            sqlite3_reset(prop->get());
        }
    }
    // Both inserts are reset before CREATE INDEX and COMMIT, so no statement is left mid-step.
    object->reset();
    prop->reset();
    for (const QString& index : indexes)
        if (Status s = exec(raw, index); !s) return s;
    if (Status s = exec(raw, QStringLiteral("COMMIT")); !s) return s;
    // The mode returns to WAL only after COMMIT, once the rows and indexes are stored.
    return exec(raw, QStringLiteral("PRAGMA journal_mode=WAL"));
}

}  // namespace mnemora::bench::e2e
