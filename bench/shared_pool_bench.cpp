// The same server core on a pool file (SQLite) and on a pool of a database drive
// (PostgreSQL, the cluster the PG* variables name: run it under pg_virtualenv), in one run:
// MEMORIZE of a new gadget of ten properties and RECALL by name in a pool of 1,000 gadgets,
// both pools fully durable. Each core has only its own pool catalogued, so that a RECALL
// looks in that pool alone. After the runs the ratios PostgreSQL/SQLite are printed; the
// statements each call sends the database server (each one round trip) are counted by the
// server's pg_stat_statements when it is loaded.
#include "bench/e2e_rig.h"
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace mnemora;
using namespace mnemora::bench::e2e;

constexpr int kGadgets = 1000;

// One desktop's core: a drive root with the templates, D: a folder, P: the database.
struct Desk {
    QTemporaryDir root;
    std::unique_ptr<CoreInstance> core;
    Workload work;
    int serial = 0;

    explicit Desk(const QString& poolPath) {
        for (const char* folder : {"root", "app", "d"}) QDir().mkpath(root.filePath(QString::fromLatin1(folder)));
        for (const char* name : {"Empty.mem", "KDSSYS.KDS"}) {
            QFile::copy(QStringLiteral(MNEMORA_APP_DIR "/") + QLatin1String(name),
                        root.filePath(QStringLiteral("app/")) + QLatin1String(name));
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), root.path());
        env.insert(QStringLiteral("MNEMORA_ROOT"), root.filePath(QStringLiteral("root")));
        env.insert(QStringLiteral("MNEMORA_APP_DIR"), root.filePath(QStringLiteral("app")));
        env.insert(QStringLiteral("MNEMORA_DRIVE_D"), root.filePath(QStringLiteral("d")));
        env.insert(QStringLiteral("MNEMORA_DRIVE_P"), QStringLiteral("postgresql://"));
        core = std::make_unique<CoreInstance>(env);
        store::Gadget caller;
        caller.Name = QStringLiteral("SharedBench");
        if (!core->mnio(QStringLiteral("WAKEUP"), {}, {}, caller)) std::abort();
        work.pool = poolPath;
        // Filled through the core itself: the same rows either way.
        for (int i = 1; i <= kGadgets; ++i) {
            Result<store::Gadget> stored = core->mnio(QStringLiteral("MEMORIZE"), {}, QStringLiteral("IN ") + poolPath,
                                                      newStoreGadget(QStringLiteral("Gadget %1").arg(i)));
            if (!stored || !stored->Status.isEmpty()) {
                std::fprintf(stderr, "cannot fill %s: %s\n", qPrintable(poolPath),
                             stored ? qPrintable(stored->Status) : qPrintable(stored.error().description));
                std::abort();
            }
            if (i == kGadgets / 2) {
                work.needleName = stored->Name;
                work.needleId = stored->ObjectID;
            }
        }
    }
};

// Statements the database server has run so far, all sessions; -1 when it does not count
// them (pg_stat_statements not loaded: scripts/bench starts the cluster with it).
long long statementsRun() {
    PGconn* connection = PQconnectdb("");
    long long count = -1;
    if (PQstatus(connection) == CONNECTION_OK) {
        PQclear(PQexec(connection, "CREATE EXTENSION IF NOT EXISTS pg_stat_statements"));
        PGresult* result = PQexec(connection, "SELECT sum(calls) FROM pg_stat_statements");
        if (PQresultStatus(result) == PGRES_TUPLES_OK) count = std::atoll(PQgetvalue(result, 0, 0));
        PQclear(result);
    }
    PQfinish(connection);
    return count;
}

Desk& desk(bool database) {
    static Desk file(QStringLiteral("D:\\BENCH.MEM"));
    static Desk schema(QStringLiteral("P:\\TEAM\\BENCH.MEM"));
    return database ? schema : file;
}

void run(benchmark::State& state, Op op) {
    const bool database = state.range(0) != 0;
    Desk& d = desk(database);
    const long long before = database ? statementsRun() : -1;
    for (auto _ : state) {
        if (Status s = d.core->call(op, d.work, ++d.serial); !s) {
            state.SkipWithError(qPrintable(s.description()));
            return;
        }
    }
    // The two counting queries themselves run a handful of statements: left in, they add
    // less than 0.01 per call.
    if (database && before >= 0)
        state.counters["statements_per_call"] = double(statementsRun() - before) / double(state.iterations());
}

void Memorize(benchmark::State& state) { run(state, Op::Memorize); }
void RecallByName(benchmark::State& state) { run(state, Op::RecallByName); }

BENCHMARK(Memorize)->ArgName("postgres")->Arg(0)->Arg(1)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(RecallByName)->ArgName("postgres")->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    mnemora::bench::RatioReporter reporter({{"MEMORIZE postgres/sqlite", "Memorize/postgres:1", "Memorize/postgres:0"},
                                             {"RECALL by name postgres/sqlite", "RecallByName/postgres:1",
                                              "RecallByName/postgres:0"}});
    return mnemora::bench::runBenchmarks(argc, argv, reporter);
}
