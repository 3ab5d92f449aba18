// MEMORIZE of a new gadget with ten properties into a pool named by the clause, through a
// server core with tracing on (so the trace's periodic saves are part of the cost), against
// raw SQLite writing the same rows (one Objects row and ten Props rows in one transaction)
// with the engine's settings, in the same run. After the runs the ratio is printed.
#include "commands/memorize.h"
#include "commands/recall_by_id.h"
#include "engine/db_engine.h"
#include "engine/pool_format.h"
#include "pools/open_jet_database.h"
#include "pools/pool_names.h"
#include "pools/table_slots.h"
#include "server/memorize_many.h"
#include "server/mnem_gadget.h"
#include "store/property_ops.h"

#include <QDir>
#include <QTemporaryDir>

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace mnemora;

// Gadgets on both sides carry this many properties, so each stored gadget is one Objects row and
// ten Props rows in the engine pool and in the raw pool alike.
constexpr int kProperties = 10;

// A server core on a temporary drive C: with the registry as pool 0 and C:\DATA\BENCH.MEM as
// pool 1, open and catalogued as after wake-up, tracing on.
struct Server {
    // Every file the benchmark makes lives under this temporary directory, which is removed with
    // the Server.
    QTemporaryDir root;
    // The apartment carries the engine, the host and the pool tables. It is filled before the core
    // is built, because the core is constructed from it.
    server::ApartmentState apartment;
    std::unique_ptr<server::MnemGadget> core;
    // The session is optional so that it can be copied from the core's session only after the
    // registry is open.
    std::optional<store::Session> session;
    // The memorizer is shared, since it is handed to the core through setMemorizer and is also
    // reached through a raw pointer in the session.
    std::shared_ptr<commands::SessionMemorizer> memorizer;
    std::unique_ptr<commands::SessionByIdRecaller> byId;

    // Setup runs in this order: folders, system database, pool files, engine and resolver, core,
    // registry, session and recallers, and finally pool 1. Any failed step aborts the process
    // instead of timing a half-built server.
    Server() {
        QProcessEnvironment env;
        // Both variables point at the temporary directory, which is the environment the host
        // context below is built from.
        env.insert(QStringLiteral("MNEMORA_ROOT"), root.path());
        env.insert(QStringLiteral("HOME"), root.path());
        // The three folders hold the registry, the bench pool and the application folder's
        // Empty.mem.
        for (const char* folder : {"drive_c/WINDOWS", "drive_c/DATA", "drive_c/APP"}) {
            if (!QDir().mkpath(root.filePath(QString::fromLatin1(folder)))) std::abort();
        }
        const QString system = root.filePath(QStringLiteral("system.kds"));
        // The system database gets the default account, whose name and password open the workspace
        // below.
        if (!engine::createSystemDatabase(system, {engine::defaultAccount()})) std::abort();
        for (const char* pool : {"drive_c/WINDOWS/KDSREG.KDS", "drive_c/DATA/BENCH.MEM", "drive_c/APP/Empty.mem"}) {
            if (!engine::createPoolFile(root.filePath(QString::fromLatin1(pool)))) std::abort();
        }

        auto host = std::make_shared<host::HostContext>(env);
        std::shared_ptr<engine::DBEngine> dbEngine = engine::createSqliteEngine();
        // Absolute paths, such as the system database under the temporary directory, pass through
        // unchanged. Drive paths such as C:\WINDOWS\KDSREG.KDS go to the host for resolution.
        dbEngine->setPathResolver([host](const QString& path) -> Result<QString> {
            if (path.startsWith(QLatin1Char('/'))) return path;  // the system database
            return host->resolve(path);
        });
        dbEngine->setSystemDB(system);
        apartment.engine = dbEngine;
        apartment.host = host;
        apartment.applicationFolder = QStringLiteral("C:\\APP\\");
        core = std::make_unique<server::MnemGadget>(apartment);

        server::InstanceState& state = core->state();
        state.TraceOn = true;
        state.RegistryFile = QStringLiteral("KDSREG.KDS");
        state.RegistryPathFile = QStringLiteral("C:\\WINDOWS\\KDSREG.KDS");
        // The workspace must exist before openRegistry, which opens the registry database through
        // it.
        state.Pools.Workspace = dbEngine
                                    ->createWorkspace(QStringLiteral("KDSREG"), engine::defaultAccount().name,
                                                      engine::defaultAccount().password)
                                    .value();
        openRegistry();

        // The recallers take the session by reference, so it is emplaced first. Its memorizer and
        // byIdRecaller pointers then refer to objects this Server owns.
        session.emplace(*core->session());
        memorizer = std::make_shared<commands::SessionMemorizer>(*session);
        byId = std::make_unique<commands::SessionByIdRecaller>(*session);
        session->memorizer = memorizer.get();
        session->byIdRecaller = byId.get();
        core->setMemorizer(memorizer);

        store::Gadget pool = entry(QStringLiteral("BENCH.MEM-1"), QStringLiteral("C:\\DATA\\"), QStringLiteral("BENCH.MEM"));
        catalogue(1, pool);
        // An empty Name in the result means the pool opened. Anything else aborts.
        if (!pools::OpenJetDataBase(*session, pool).Name.isEmpty()) std::abort();
    }

    // Saved traces, wherever the save put them (the trace file or the current pool).
    int traceRecords() {
        // Each file is opened read-only. A missing file, or one without an Objects table, adds
        // nothing to the count.
        int count = 0;
        for (const char* file : {"drive_c/APP/Trace.QXB", "drive_c/DATA/BENCH.MEM"}) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(root.filePath(QString::fromLatin1(file)).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                                nullptr) == SQLITE_OK) {
                sqlite3_stmt* query = nullptr;
                if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Objects WHERE Type = 'Trace Record'", -1, &query,
                                       nullptr) == SQLITE_OK &&
                    sqlite3_step(query) == SQLITE_ROW) {
                    count += sqlite3_column_int(query, 0);
                }
                // Finalizing a null statement does nothing, so this also runs when prepare failed.
                sqlite3_finalize(query);
            }
            // Close runs even when open failed, because SQLite can still return a handle that has
            // to be released.
            sqlite3_close(db);
        }
        return count;
    }

    // Builds a DBGadget catalogue entry. Path is the folder with its trailing backslash, and DB
    // Name is the file name.
    store::Gadget entry(const QString& name, const QString& path, const QString& dbName) {
        store::Gadget e;
        e.Name = name;
        e.Type = QStringLiteral("DBGadget");
        (void)store::SetMemoryProperty(e, QStringLiteral("Path"), path, *core);
        (void)store::SetMemoryProperty(e, QStringLiteral("DB Name"), dbName, *core);
        return e;
    }

    // The index must be one past counter(). The constructor passes 1 right after openRegistry has
    // reset the table to the registry entry.
    void catalogue(int index, const store::Gadget& e) {
        store::PoolTables& t = apartment.Tables;
        if (t.DBGadgets.counter() + 1 != index) std::abort();  // entries are catalogued in order
        (void)t.DBGadgets.append(e);
        // Each pool table gets an AppRSGadget named "<application key>-<table>", with RS Source
        // set to the table name.
        for (const QString& table : pools::kPoolTableNames) {
            store::Gadget record;
            record.Name = pools::applicationKey(e) + QLatin1Char('-') + table;
            record.Type = QStringLiteral("AppRSGadget");
            (void)store::SetMemoryProperty(record, QStringLiteral("RS Index"), QStringLiteral("?"), *core);
            (void)store::SetMemoryProperty(record, QStringLiteral("RS Source"), table, *core);
            (void)t.AppRSGadgets.append(record, store::EmptyStart::AtZero);
        }
    }

    // Makes the registry pool 0, open the way wake-up leaves it: database slot 0, one recordset
    // per pool table, and MyDB with its three recordset handles.
    void openRegistry() {
        store::PoolTables& t = apartment.Tables;
        store::OpenPools& p = core->state().Pools;
        t.DBGadgets.reset(entry(QStringLiteral("KDSREG.KDS-0"), QStringLiteral("C:\\WINDOWS\\"), QStringLiteral("KDSREG.KDS")));
        auto db = p.Workspace->openDatabase(QStringLiteral("C:\\WINDOWS\\KDSREG.KDS")).value();
        // The redim argument is the highest slot used here: redim(0) makes room for slot 0, and
        // redim(2) for slots 0 to 2.
        p.OpenDBs.redim(0);
        p.OpenDBs.set(0, db);
        p.OpenRS.redim(2);
        int slot = 0;
        // Recordsets fill slots in the order kPoolTableNames lists the tables. The reads from
        // slots 0, 1 and 2 below rely on that order.
        for (const QString& table : pools::kPoolTableNames) p.OpenRS.set(slot++, db->openRecordset(table).value());
        // The counter matches the last filled recordset slot.
        p.OpenRSCNTR = 2;
        p.MyDB = db;
        p.MyDBName = db->name();
        p.ObjectsRS = *p.OpenRS.at(0);
        p.PropsRS = *p.OpenRS.at(1);
        p.MethodsRS = *p.OpenRS.at(2);
    }
};

// The gadget texts depend on n. For n = 3 the name is "Gadget 3" and the properties run "Property
// 1" = "Value 1 of 3" through "Property 10" = "Value 10 of 3". A fresh n therefore always means a
// new object name.
store::Gadget gadgetNumber(std::int64_t n, store::RoutineContext& context) {
    store::Gadget g;
    g.Name = QStringLiteral("Gadget %1").arg(n);
    g.Type = QStringLiteral("Bench");
    g.Container = QStringLiteral("Bench Container");
    for (int i = 1; i <= kProperties; ++i) {
        (void)store::SetMemoryProperty(g, QStringLiteral("Property %1").arg(i), QStringLiteral("Value %1 of %2").arg(i).arg(n),
                                       context);
    }
    return g;
}

void Memorize_engine(benchmark::State& state) {
    Server server;
    std::int64_t n = 0;
    for (auto _ : state) {
        // Building the gadget and its clause stays outside the timed region, so only Memorize is
        // measured.
        state.PauseTiming();
        store::Gadget g = gadgetNumber(++n, *server.core);
        QString clause = QStringLiteral("IN BENCH.MEM");
        state.ResumeTiming();
        const store::Gadget stored = commands::Memorize(*server.session, g, clause);
        // A stored gadget has an empty Status and a nonzero ObjectID. Anything else ends the run
        // with an error.
        if (!stored.Status.isEmpty() || stored.ObjectID == 0) {
            state.SkipWithError("not stored");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // This counter reports how many Trace Record objects the run's periodic saves left behind.
    state.counters["trace_saves"] = double(server.traceRecords());
}

// Raw SQLite on a pool file of the same format, with the engine's settings: one gadget is
// one Objects row and its Props rows, through statements prepared once.
class RawPool {
public:
    // The pool file comes from the engine's createPoolFile, so its tables match the engine pools.
    // The connection then gets synchronous FULL and a 256 MiB memory map (268435456 = 256 × 1024 ×
    // 1024).
    RawPool() {
        const QString path = dir_.filePath(QStringLiteral("raw.mem"));
        if (!engine::createPoolFile(path)) std::abort();
        // The NOMUTEX flag fits because the connection is used from the benchmark thread alone.
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db_, "PRAGMA synchronous=FULL; PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO Objects (Level, GAppName, Container, Type, Name, Tag) "
                           "VALUES (0, 'MNEMORAGADGET', 'Bench Container', 'Bench', ?1, '0')",
                           -1, &object_, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO Props (ObjectID, Property, ValueAlpha, ValueNum, PropSource, PropType) "
                           "VALUES (?1, ?2, ?3, 0, 'None', 99)",
                           -1, &property_, nullptr);
    }
    ~RawPool() {
        sqlite3_finalize(object_);
        sqlite3_finalize(property_);
        sqlite3_close(db_);
    }
    // Returns true only when the whole SQL text ran to SQLITE_OK.
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The Objects row goes in first, and its new row id becomes ObjectID for every Props row. Each
    // statement is reset after its step so it can run again. names and values are read by the same
    // index, so they must have equal length.
    void insert(const QByteArray& name, const QList<QByteArray>& names, const QList<QByteArray>& values) {
        // SQLITE_STATIC makes SQLite read the caller's buffers directly, so the byte arrays must
        // stay alive through the step.
        sqlite3_bind_text(object_, 1, name.constData(), -1, SQLITE_STATIC);
        sqlite3_step(object_);
        sqlite3_reset(object_);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
        for (qsizetype i = 0; i < names.size(); ++i) {
            sqlite3_bind_int64(property_, 1, id);
            sqlite3_bind_text(property_, 2, names[i].constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(property_, 3, values[i].constData(), -1, SQLITE_STATIC);
            sqlite3_step(property_);
            sqlite3_reset(property_);
        }
    }

private:
    QTemporaryDir dir_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* object_ = nullptr;
    sqlite3_stmt* property_ = nullptr;
};

// The texts of gadget `n` as the core benchmark stores them.
void rawGadget(std::int64_t n, QByteArray& name, QList<QByteArray>& names, QList<QByteArray>& values) {
    name = QStringLiteral("Gadget %1").arg(n).toUtf8();
    names.clear();
    values.clear();
    for (int i = 1; i <= kProperties; ++i) {
        names << QStringLiteral("Property %1").arg(i).toUtf8();
        values << QStringLiteral("Value %1 of %2").arg(i).arg(n).toUtf8();
    }
}

void Memorize_raw(benchmark::State& state) {
    RawPool raw;
    std::int64_t n = 0;
    QByteArray name;
    QList<QByteArray> names, values;
    for (auto _ : state) {
        state.PauseTiming();
        rawGadget(++n, name, names, values);
        state.ResumeTiming();
        // BEGIN and COMMIT are inside the timing, one transaction per gadget. Only COMMIT's result
        // decides a failure.
        raw.exec("BEGIN");
        raw.insert(name, names, values);
        if (!raw.exec("COMMIT")) {
            state.SkipWithError("commit failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// A batch of gadgets stored by MemorizeMany with a file path clause (so each looks up an
// object of its name there first): one workspace transaction, the trace saved once.

class QuietEvents final : public server::Events {
public:
    // The handlers do nothing, so event traffic adds no work or output to the timed calls.
    void RecallStatus(std::int32_t, std::int32_t, bool&) override {}
    void Backtalk(const QString&) override {}
    void Backtalk2(store::Gadget&) override {}
};

void MemorizeBatch_engine(benchmark::State& state) {
    // range(0) is the batch size and range(1) is the trace flag, both set by ArgsProduct below.
    const int kBatch = int(state.range(0));
    Server server;
    // With tracing off the entries overwrite one another by label, so no trace grows.
    server.core->state().TraceOn = state.range(1) != 0;
    QuietEvents events;
    server::Platform platform{*server.apartment.host, events, [] {}, nullptr, nullptr};
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<store::Gadget> batch;
        // n keeps counting across iterations, so no gadget name repeats between batches. Each
        // lookup by name in the pool therefore finds nothing to overwrite.
        for (int i = 0; i < kBatch; ++i) batch.push_back(gadgetNumber(++n, *server.core));
        state.ResumeTiming();
        Result<server::MemorizeManyOutcome> stored =
            server::MemorizeMany(*server.core, platform, QStringLiteral("IN C:\\DATA\\BENCH.MEM"), batch);
        if (!stored || !stored->stored()) {
            state.SkipWithError("not stored");
            return;
        }
    }
    // Items count gadgets, so a run of 5 iterations of 1000 reports 5000.
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void MemorizeBatch_raw(benchmark::State& state) {
    const int kBatch = int(state.range(0));
    RawPool raw;
    std::int64_t n = 0;
    QByteArray name;
    QList<QByteArray> names, values;
    for (auto _ : state) {
        // Unlike the engine batch, building the texts stays inside the timed region here. The
        // whole batch shares one transaction.
        raw.exec("BEGIN");
        for (int g = 0; g < kBatch; ++g) {
            rawGadget(++n, name, names, values);
            raw.insert(name, names, values);
        }
        if (!raw.exec("COMMIT")) {
            state.SkipWithError("commit failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Enough calls for many trace saves (one about every few calls) in each run.
BENCHMARK(Memorize_engine)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memorize_raw)->Iterations(2000)->Unit(benchmark::kMicrosecond);
// Four runs come from this: batch 100 or 1000 crossed with trace 1 or 0. They are named like
// "MemorizeBatch_engine/batch:1000/trace:1", which is the name main refers to.
BENCHMARK(MemorizeBatch_engine)->ArgsProduct({{100, 1000}, {1, 0}})->ArgNames({"batch", "trace"})->Iterations(5)->Unit(benchmark::kMillisecond);
// The raw runs are named "MemorizeBatch_raw/100" and "MemorizeBatch_raw/1000".
BENCHMARK(MemorizeBatch_raw)->Arg(100)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Each entry is a label followed by two run names, engine first and raw second. The names must
    // match the ones the registrations above produce.
    mnemora::bench::RatioReporter reporter({{"Memorize engine/raw", "Memorize_engine", "Memorize_raw"},
                                             {"MemorizeBatch engine/raw", "MemorizeBatch_engine/batch:1000/trace:1", "MemorizeBatch_raw/1000"},
                                             {"MemorizeBatch untraced engine/raw", "MemorizeBatch_engine/batch:1000/trace:0", "MemorizeBatch_raw/1000"}});
    return mnemora::bench::runBenchmarks(argc, argv, reporter);
}
