// The engine's hot paths against raw SQLite doing the same minimal work in the same run,
// on a pool of 100,000 objects. Each pair is "<case>/engine" and "<case>/raw"; after the
// runs a table gives the ratio engine/raw per case. The raw side seeks and walks the folded
// key index of the pool format (Objects_Keys) with a key it folds itself (the names are
// ASCII: small letters). UpgradeFirstFormat times the in-place upgrade of a pool of
// 100,000 gadgets (four properties each) written in the first format.
#include "engine/db_engine.h"
#include "engine/pool_format.h"

#include <QTemporaryDir>

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>

namespace {

using namespace mnemora::engine;

// The number of objects in the shared pool and of gadgets in the upgrade pool.
constexpr int kRows = 100000;

// Zero-padded to six digits, for example 42 gives "Object 000042", so name order equals number
// order and the folded key is "object 000042".
QString nameOf(int i) { return QStringLiteral("Object %1").arg(i, 6, 10, QLatin1Char('0')); }

// One pool shared by every benchmark of the run, filled once with raw inserts.
struct Pool {
    // Declared first so that it is destroyed last, after the engine objects that use its files.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<DBEngine> engine;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Database> db;
    // The raw connection, closed in the destructor body before the members are destroyed.
    sqlite3* raw = nullptr;

    Pool() {
        path = dir.filePath(QStringLiteral("bench.mem"));
        const QString system = dir.filePath(QStringLiteral("system.kds"));
        // Aborts because every benchmark needs this pool and system database.
        if (!createPoolFile(path) || !createSystemDatabase(system, {defaultAccount()})) std::abort();
        // The raw connection gets the engine's settings, so that the ratios show what the
        // engine's own work costs.
        sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // mmap_size is 256 MiB; BEGIN makes all kRows inserts one transaction.
        sqlite3_exec(raw, "PRAGMA synchronous=FULL; PRAGMA mmap_size=268435456; BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO Objects (Level, GAppName, Container, Type, Name, Tag) "
                           "VALUES (1, 'BENCH', 'Bench Container', ?1, ?2, '0')",
                           -1, &insert, nullptr);
        for (int i = 0; i < kRows; ++i) {
            // Types cycle through 50 values, "Type 0" to "Type 49".
            const QByteArray type = QStringLiteral("Type %1").arg(i % 50).toUtf8();
            const QByteArray name = nameOf(i).toUtf8();
            sqlite3_bind_text(insert, 1, type.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);

        // The engine opens the file only after the raw fill is committed, so it sees every row.
        engine = createSqliteEngine();
        engine->setSystemDB(system);
        workspace = engine->createWorkspace(QStringLiteral("bench"), defaultAccount().name, defaultAccount().password).value();
        db = workspace->openDatabase(path).value();
    }
    ~Pool() { sqlite3_close(raw); }
};

// Initialised once even if called from several threads; main calls it before the benchmarks so the
// fill is never timed.
Pool& pool() {
    static Pool instance;  // built on first use, shared by the run
    return instance;
}

// The six columns both seek cases read, the same ones the raw SELECT returns.
const QStringList kHeader{"ObjectID", "Level", "GAppName", "Container", "Type", "Name"};

// ---- Seek "=" on Name and read six columns ------------------------------------------------

void SeekName_engine(benchmark::State& state) {
    auto objects = pool().db->openRecordset(QStringLiteral("Objects")).value();
    (void)objects->setIndex(QStringLiteral("Name"));
    // Both sides seed with 1, so they seek the same sequence of names.
    std::mt19937 random(1);
    for (auto _ : state) {
        (void)objects->seek(QStringLiteral("="), nameOf(int(random() % kRows)));
        for (const QString& field : kHeader) benchmark::DoNotOptimize(objects->value(field));
    }
}

void SeekName_raw(benchmark::State& state) {
    sqlite3_stmt* stmt = nullptr;
    // CROSS JOIN keeps Objects_Keys as the outer loop, so the key index is sought first and the
    // object row is found by rowid.
    sqlite3_prepare_v2(pool().raw,
                       "SELECT t.ObjectID, t.Level, t.GAppName, t.Container, t.Type, t.Name FROM Objects_Keys AS k "
                       "CROSS JOIN Objects AS t WHERE t.rowid = k.rowid AND k.NameKey = ?1 LIMIT 1",
                       -1, &stmt, nullptr);
    std::mt19937 random(1);
    for (auto _ : state) {
        // Folds the key itself by lower case, which is enough for these ASCII names.
        const QByteArray key = nameOf(int(random() % kRows)).toLower().toUtf8();
        sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
            benchmark::DoNotOptimize(sqlite3_column_int(stmt, 1));
            // Columns 2 to 5 are GAppName, Container, Type and Name, read as text like the
            // engine's values.
            for (int c = 2; c < 6; ++c) {
                benchmark::DoNotOptimize(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                           sqlite3_column_bytes(stmt, c)));
            }
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

// ---- A MoveNext walk of 1,000 rows in Name order --------------------------------------------

void Walk1000_engine(benchmark::State& state) {
    auto objects = pool().db->openRecordset(QStringLiteral("Objects")).value();
    (void)objects->setIndex(QStringLiteral("Name"));
    // Seed 2 is shared with the raw walk; starts stay below kRows - 1000, so at least 1000 filled
    // rows follow each start.
    std::mt19937 random(2);
    for (auto _ : state) {
        (void)objects->seek(QStringLiteral("="), nameOf(int(random() % (kRows - 1000))));
        // eof also ends the walk early.
        for (int i = 0; i < 1000 && !objects->eof(); ++i) {
            benchmark::DoNotOptimize(objects->value(QStringLiteral("Name")));
            (void)objects->moveNext();
        }
    }
    // Items per second count 1000 rows per iteration.
    state.SetItemsProcessed(state.iterations() * 1000);
}

void Walk1000_raw(benchmark::State& state) {
    sqlite3_stmt* stmt = nullptr;
    // Ties between equal keys are ordered by rowid, giving the walk a fixed order.
    sqlite3_prepare_v2(pool().raw,
                       "SELECT t.rowid, t.*, k.NameKey FROM Objects_Keys AS k CROSS JOIN Objects AS t WHERE t.rowid = "
                       "k.rowid AND k.NameKey >= ?1 ORDER BY k.NameKey, k.rowid LIMIT 1000",
                       -1, &stmt, nullptr);
    std::mt19937 random(2);
    for (auto _ : state) {
        const QByteArray key = nameOf(int(random() % (kRows - 1000))).toLower().toUtf8();
        sqlite3_bind_text(stmt, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Column 6 counts t.rowid as column 0, followed by the columns of Objects.
            benchmark::DoNotOptimize(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 6)),
                                                       sqlite3_column_bytes(stmt, 6)));
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    state.SetItemsProcessed(state.iterations() * 1000);
}

// ---- AddNew + Update of one row (its own transaction, synced) ------------------------------

void AddRow_engine(benchmark::State& state) {
    auto objects = pool().db->openRecordset(QStringLiteral("Objects")).value();
    // The counter gives each added row a new name: "Added 1", "Added 2" and so on.
    int i = 0;
    for (auto _ : state) {
        (void)objects->addNew();
        (void)objects->setValue(QStringLiteral("Name"), QStringLiteral("Added %1").arg(++i));
        (void)objects->setValue(QStringLiteral("Type"), QStringLiteral("Added"));
        (void)objects->setValue(QStringLiteral("GAppName"), QStringLiteral("BENCH"));
        (void)objects->setValue(QStringLiteral("Container"), QStringLiteral("None"));
        (void)objects->setValue(QStringLiteral("Tag"), QStringLiteral("0"));
        (void)objects->setValue(QStringLiteral("Level"), 1);
        // Each update commits on its own; a failure marks the case as skipped.
        if (!objects->update()) state.SkipWithError("update failed");
    }
}

void AddRow_raw(benchmark::State& state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(pool().raw,
                       "INSERT INTO Objects (Name, Type, GAppName, Container, Tag, Level) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       -1, &stmt, nullptr);
    int i = 0;
    // In autocommit each step is its own transaction, synced under the same synchronous=FULL as
    // the engine.
    for (auto _ : state) {
        const QByteArray name = QStringLiteral("Raw %1").arg(++i).toUtf8();
        sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        // SQLITE_STATIC suits literals, which outlive the statement; the name is a local and needs
        // SQLITE_TRANSIENT.
        sqlite3_bind_text(stmt, 2, "Added", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, "BENCH", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 4, "None", -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 5, "0", -1, SQLITE_STATIC);
        sqlite3_bind_int(stmt, 6, 1);
        if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError("insert failed");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

// ---- A dynaset over the NAMES query, stepped to the end ------------------------------------

const char* kNamesQuery = "SELECT DISTINCT Objects.Name FROM Objects order by objects.name;";

// Opening the recordset is inside the timed loop, as the raw side's prepare is, so both sides pay
// for setup. After the AddRow cases the query yields 100,600 names: 100,000 filled plus 300 from
// each add.
void NamesDynaset_engine(benchmark::State& state) {
    for (auto _ : state) {
        auto names = pool().db->openRecordset(QString::fromLatin1(kNamesQuery), RecordsetType::Dynaset).value();
        while (!names->eof()) {
            benchmark::DoNotOptimize(names->value(QStringLiteral("Name")));
            (void)names->moveNext();
        }
    }
}

void NamesDynaset_raw(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(pool().raw, "SELECT DISTINCT Objects.Name FROM Objects ORDER BY Objects.Name", -1, &stmt,
                           nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                                       sqlite3_column_bytes(stmt, 0)));
        }
        sqlite3_finalize(stmt);
    }
}

// ---- Upgrade of a first-format pool of 100,000 gadgets ----------------------------------------

// Writes a pool the way the first format did: NOCASE indexes on the pool tables, no keys.
void writeFirstFormatPool(const QString& path, int gadgets, int propsEach) {
    // One exec sets WAL, makes the three tables with NOCASE columns, their indexes and the delete
    // trigger, and opens the transaction that the final COMMIT closes.
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE Objects(ObjectID INTEGER PRIMARY KEY AUTOINCREMENT, Level SMALLINT, GAppName "
                 "VARCHAR(255) COLLATE NOCASE, Container VARCHAR(255) COLLATE NOCASE, Type VARCHAR(255) COLLATE "
                 "NOCASE, Name VARCHAR(255) COLLATE NOCASE, Tag VARCHAR(255) COLLATE NOCASE);"
                 "CREATE TABLE Props(ObjectID INTEGER, PropertyID INTEGER PRIMARY KEY AUTOINCREMENT, Property "
                 "VARCHAR(255) COLLATE NOCASE, ValueAlpha VARCHAR(255) COLLATE NOCASE, ValueNum DOUBLE, PropSource "
                 "VARCHAR(255) COLLATE NOCASE, PropType SMALLINT);"
                 "CREATE TABLE Methods(ObjectID INTEGER, MethodID INTEGER PRIMARY KEY AUTOINCREMENT, MethType "
                 "VARCHAR(255) COLLATE NOCASE, Method VARCHAR(255) COLLATE NOCASE, MethAction VARCHAR(255) COLLATE "
                 "NOCASE);"
                 "CREATE INDEX Objects_Name ON Objects(Name); CREATE INDEX Objects_Type ON Objects(Type);"
                 "CREATE INDEX Props_ObjectID ON Props(ObjectID); CREATE INDEX Props_Property ON Props(Property);"
                 "CREATE INDEX Props_ValueAlpha ON Props(ValueAlpha); CREATE INDEX Methods_ObjectID ON "
                 "Methods(ObjectID);"
                 "CREATE TRIGGER Objects_DeleteOwned AFTER DELETE ON Objects BEGIN DELETE FROM Props WHERE ObjectID "
                 "= old.ObjectID; DELETE FROM Methods WHERE ObjectID = old.ObjectID; END;"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* object = nullptr;
    sqlite3_stmt* prop = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Objects (Level, GAppName, Container, Type, Name, Tag) VALUES (1, 'BENCH', "
                           "'Bench Container', ?1, ?2, '0')", -1, &object, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Props (ObjectID, Property, ValueAlpha, ValueNum, PropSource, PropType) VALUES "
                           "(?1, ?2, ?3, 1, 'None', 1)", -1, &prop, nullptr);
    for (int i = 0; i < gadgets; ++i) {
        const QByteArray type = QStringLiteral("Type %1").arg(i % 50).toUtf8();
        // Names and properties hold letters outside ASCII; for example, gadget 42 is "Gerät
        // 000042", with property "Größe 0" set to "Wert 42/0".
        const QByteArray name = QStringLiteral("Gerät %1").arg(i, 6, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(object, 1, type.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(object, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(object);
        sqlite3_reset(object);
        const qint64 id = sqlite3_last_insert_rowid(db);
        // With 4 properties each, kRows gadgets make 400,000 Props rows.
        for (int p = 0; p < propsEach; ++p) {
            const QByteArray property = QStringLiteral("Größe %1").arg(p).toUtf8();
            const QByteArray value = QStringLiteral("Wert %1/%2").arg(i).arg(p).toUtf8();
            sqlite3_bind_int64(prop, 1, id);
            sqlite3_bind_text(prop, 2, property.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(prop, 3, value.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(prop);
            sqlite3_reset(prop);
        }
    }
    sqlite3_finalize(object);
    sqlite3_finalize(prop);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void UpgradeFirstFormat(benchmark::State& state) {
    for (auto _ : state) {
        // Writing the old pool and making the engine are not timed.
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.mem"));
        writeFirstFormatPool(path, kRows, 4);
        auto engine = createSqliteEngine();
        // Uses the shared pool's system database, which must exist before this case runs; main
        // builds it first.
        engine->setSystemDB(pool().dir.filePath(QStringLiteral("system.kds")));
        engine->setDefaultUser(defaultAccount().name);
        engine->setDefaultPassword(defaultAccount().password);
        state.ResumeTiming();
        {
            auto db = engine->openDatabase(path);  // the first open upgrades
            if (!db) state.SkipWithError("open failed");
            // Timing pauses before db leaves scope, so closing it and resetting the engine are not
            // counted.
            state.PauseTiming();
        }
        engine.reset();
        // Resumed before the iteration ends, so every pause has its resume.
        state.ResumeTiming();
    }
}

BENCHMARK(SeekName_engine);
BENCHMARK(SeekName_raw);
BENCHMARK(Walk1000_engine);
BENCHMARK(Walk1000_raw);
// Both adds run exactly 300 times, so each puts 300 rows into the shared pool that later cases
// read.
BENCHMARK(AddRow_engine)->Iterations(300);
BENCHMARK(AddRow_raw)->Iterations(300);
BENCHMARK(NamesDynaset_engine)->Unit(benchmark::kMillisecond);
BENCHMARK(NamesDynaset_raw)->Unit(benchmark::kMillisecond);
// One iteration writes and upgrades a whole pool of kRows gadgets.
BENCHMARK(UpgradeFirstFormat)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Pairs the engine and raw results of each case for the ratio table; UpgradeFirstFormat has no
    // raw partner.
    mnemora::bench::RatioReporter reporter({{"SeekName engine/raw", "SeekName_engine", "SeekName_raw"},
                                           {"Walk1000 engine/raw", "Walk1000_engine", "Walk1000_raw"},
                                           {"AddRow engine/raw", "AddRow_engine", "AddRow_raw"},
                                           {"NamesDynaset engine/raw", "NamesDynaset_engine", "NamesDynaset_raw"}});
    (void)pool();
    return mnemora::bench::runBenchmarks(argc, argv, reporter);
}
