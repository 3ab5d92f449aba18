// End to end: the calls a client makes most, through the client library, the session bus,
// the server and SQLite, against the same calls on the server core in this process, a bus
// call that does no work (Echo), and raw SQLite doing the same minimal row work, in one run
// on one pool. Then the same with several clients at once (worker processes, one bus
// connection each), RECALL by name and by identifier at three pool sizes (the time per call
// should not grow with the pool), and the server's peak memory at each size. Bus cases also
// count the server process's processor time per call: on a machine shared with other work
// the time on the wall says more about the machine than about the server.
//   --e2e_sizes=1000,100000,1000000  pool sizes; the middle one gets the full table
//   --e2e_clients=4                  clients of the throughput rounds (0: none)
//   --e2e_round_ms=1000              length of one throughput round
//   --e2e_mixed=16                   clients of the mixed round (each call's latency; 0: none)
// Filled pools are kept in the build folder (e2e-pools/) for later runs.
#include "bench/e2e_clients.h"
#include "bench/e2e_pool.h"
#include "bench/e2e_raw.h"
#include "bench/e2e_rig.h"
#include "bench/ratio_reporter.h"
#include "engine/sqlite/library_settings.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace mnemora;
using namespace mnemora::bench::e2e;

// Run settings. repetitions copies --benchmark_repetitions so the throughput rounds repeat as
// often as the benchmark cases do.
struct Options {
    std::vector<int> sizes{1000, 100000, 1000000};
    int clients = 4;
    int roundMs = 1000;
    int repetitions = 3;
    int mixedClients = 16;
    // The middle entry of the sorted sizes: with 1000,100000,1000000 it is 100000, and with two
    // sizes the larger one. parseOptions never leaves sizes empty.
    int main() const { return sizes[sizes.size() / 2]; }
};

// key builds case names and reporter lookups; label is the text of a table row.
struct OpInfo {
    Op op;
    const char* key;
    const char* label;
};
// Order matters: registerCases and printTables take kOps[1] and kOps[2] by position as the two
// RECALL calls.
const OpInfo kOps[] = {
    {Op::Memorize, "Memorize", "MEMORIZE, 10 properties"},
    {Op::RecallByName, "RecallByName", "RECALL by name"},
    {Op::RecallById, "RecallById", "RECALLBYID"},
    {Op::NamesWith, "NamesWith", "NAMES WITH, 2 criteria"},
    {Op::Echo, "Echo", "Echo (the bus floor)"},
};

// Builds at most one Rig per pool size, on the first case that needs it. A failed size is
// remembered, so later cases on it skip at once instead of retrying. Rigs stay alive after the
// cases so main can read peak memory and run the client rounds.
class Rigs {
public:
    explicit Rigs(QString cacheDir) : cacheDir_(std::move(cacheDir)) {}

    // operator[] leaves a null entry for a failed size, which find then reports as nullptr.
    Rig* get(int gadgets, benchmark::State& state) {
        auto& rig = rigs_[gadgets];
        if (!rig && !failed_.count(gadgets)) {
            Result<std::unique_ptr<Rig>> made = Rig::make(gadgets, cacheDir_);
            if (made) {
                rig = std::move(*made);
                std::fprintf(stderr, "pool of %d gadgets: %s; server pid %lld\n", gadgets,
                             qPrintable(rig->poolOrigin()), static_cast<long long>(rig->bus().serverPid()));
            } else {
                failed_[gadgets] = made.error().description.toStdString();
            }
        }
        // Every case on a failed size is skipped with the same stored message.
        if (!rig) state.SkipWithError(("no rig: " + failed_[gadgets]).c_str());
        return rig.get();
    }
    // Never builds a rig: sizes not yet built or failed give nullptr.
    Rig* find(int gadgets) {
        auto it = rigs_.find(gadgets);
        return it == rigs_.end() ? nullptr : it->second.get();
    }

private:
    QString cacheDir_;
    std::map<int, std::unique_ptr<Rig>> rigs_;
    std::map<int, std::string> failed_;
};

void fail(benchmark::State& state, const Status& status) {
    state.SkipWithError(status.description().toStdString().c_str());
}

// Counter name written by BusCase and read back by E2eReporter.
constexpr char kServerCpu[] = "server_cpu_us";

// The server's processor time is read before and after the whole loop and divided by the
// iterations: 0.05 s over 10000 iterations gives 5 us per call.
void BusCase(benchmark::State& state, Rigs* rigs, Op op, int gadgets) {
    Rig* rig = rigs->get(gadgets, state);
    if (!rig) return;
    const double cpuBefore = rig->serverCpuSeconds();
    for (auto _ : state) {
        // Each call takes the rig's next serial.
        if (Status s = busCall(rig->client(), op, rig->workload(), QStringLiteral("bus"), rig->nextSerial()); !s) {
            fail(state, s);
            break;
        }
    }
    // Guards against dividing by zero when the first call fails.
    if (state.iterations() > 0)
        state.counters[kServerCpu] = (rig->serverCpuSeconds() - cpuBefore) * 1e6 / double(state.iterations());
}

// The same calls on the server core in this process, with no bus. Their cost shows in this
// process's time, so no server counter is kept.
void CoreCase(benchmark::State& state, Rigs* rigs, Op op, int gadgets) {
    Rig* rig = rigs->get(gadgets, state);
    if (!rig) return;
    CoreInstance& core = rig->core();
    for (auto _ : state) {
        if (Status s = core.call(op, rig->workload(), rig->nextSerial()); !s) {
            fail(state, s);
            break;
        }
    }
}

// A RawPool is opened on the rig's own pool file for each case run. Echo is never registered as a
// raw case, but the switch covers it.
void RawCase(benchmark::State& state, Rigs* rigs, Op op, int gadgets) {
    Rig* rig = rigs->get(gadgets, state);
    if (!rig) return;
    RawPool raw(rig->poolFile());
    if (!raw.ok()) {
        state.SkipWithError("raw SQLite cannot prepare its statements");
        return;
    }
    const Workload& work = rig->workload();
    // NAMES WITH criteria come from the middle gadget: on 100000 gadgets, gadget 50000 with its
    // colour and serial "S50000".
    const int middle = rig->gadgets() / 2;
    for (auto _ : state) {
        bool good = false;
        switch (op) {
        case Op::Memorize:
            good = raw.memorize(QStringLiteral("Raw %1").arg(rig->nextSerial()));
            break;
        case Op::RecallByName:
            good = raw.recallByName(work.needleName);
            break;
        case Op::RecallById:
            good = raw.recallById(work.needleId);
            break;
        case Op::NamesWith:
            good = raw.namesWith(valueOf(middle, 0), serialOf(middle));
            break;
        case Op::Echo:
            good = true;
            break;
        }
        if (!good) {
            state.SkipWithError("raw SQLite did not find what it looked for");
            break;
        }
    }
}

// For example "Bus/RecallByName/100000".
std::string caseName(const char* side, const char* key, int gadgets) {
    return std::string(side) + '/' + key + '/' + std::to_string(gadgets);
}

// The name the reporter files a case under (every case is timed by the clock on the wall).
std::string reported(const char* side, const char* key, int gadgets) {
    // UseRealTime makes Google Benchmark add "/real_time" to each case name it reports.
    return caseName(side, key, gadgets) + "/real_time";
}

// Bus RECALL cases run at every size for the scaling table. All other bus calls, and every Core
// and Raw case, run only at the main size. Core and Raw have no Echo.
void registerCases(Rigs& rigs, const Options& options) {
    auto add = [&](const char* side, const OpInfo& info, int gadgets,
                   void (*fn)(benchmark::State&, Rigs*, Op, int)) {
        benchmark::RegisterBenchmark(caseName(side, info.key, gadgets).c_str(), fn, &rigs, info.op, gadgets)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    };
    for (int gadgets : options.sizes) {
        add("Bus", kOps[1], gadgets, BusCase);
        add("Bus", kOps[2], gadgets, BusCase);
        // Sizes other than the main one get only the two RECALL cases.
        if (gadgets != options.main()) continue;
        for (const OpInfo& info : kOps) {
            // The RECALL cases were already added above, so they are skipped here rather than
            // registered twice.
            if (info.op == Op::RecallByName || info.op == Op::RecallById) continue;
            add("Bus", info, gadgets, BusCase);
        }
        for (const OpInfo& info : kOps) {
            if (info.op == Op::Echo) continue;
            add("Core", info, gadgets, CoreCase);
            add("Raw", info, gadgets, RawCase);
        }
    }
}

// The ratio reporter that also keeps the server's processor time per call of each case.
class E2eReporter final : public bench::RatioReporter {
public:
    // After the base reporter, keeps server_cpu_us by case name. A median aggregate overwrites any
    // single run, and once a name has a median, later iteration runs no longer replace it. Without
    // repetitions only iteration runs arrive, and the last one stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        RatioReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto counter = run.counters.find(kServerCpu);
            if (run.error_occurred || counter == run.counters.end()) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string name = run.run_name.str();
            if (median || (run.run_type == Run::RT_Iteration && !medians_.count(name))) {
                serverCpu_[name] = counter->second.value;
                if (median) medians_.insert(name);
            }
        }
    }
    // An unknown name gives 0, which cell prints as "-".
    double serverCpu(const std::string& name) const {
        const auto it = serverCpu_.find(name);
        return it == serverCpu_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> serverCpu_;
    std::set<std::string> medians_;
};

// Takes the upper middle value for even counts: 3,1,2,4 sorts to 1,2,3,4 and gives 3. An empty
// list gives 0, printed as "-".
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Throughput of each call with one client and with options.clients clients: rounds of the
// two alternate so that a slow moment of the machine touches both.
std::map<Op, std::pair<double, double>> throughput(Rig& rig, const Options& options) {
    std::map<Op, std::pair<double, double>> rates;
    // With no clients the map stays empty, so main records no memory peak after the client rounds.
    if (options.clients <= 0) return rates;
    // The crowd runs this same executable; the worker flag sends those copies to workerMain.
    Result<std::unique_ptr<Crowd>> crowd = Crowd::start(rig, options.clients, QCoreApplication::applicationFilePath());
    if (!crowd) {
        std::fprintf(stderr, "no clients: %s\n", qPrintable(crowd.error().description));
        return rates;
    }
    for (const OpInfo& info : kOps) {
        std::vector<double> one, many;
        // One-client and N-client rounds alternate within each repetition.
        for (int r = 0; r < options.repetitions; ++r) {
            Result<double> a = (*crowd)->round(info.op, 1, options.roundMs);
            Result<double> b = (*crowd)->round(info.op, options.clients, options.roundMs);
            if (!a || !b) {
                // Reports the error of whichever round failed: b's if a succeeded.
                std::fprintf(stderr, "%s: %s\n", info.label, qPrintable((a ? b.error() : a.error()).description));
                break;
            }
            one.push_back(*a);
            many.push_back(*b);
        }
        // A repetition that failed part-way leaves fewer values; with none left the median is 0
        // and prints "-".
        rates[info.op] = {median(one), median(many)};
    }
    return rates;
}

// The latencies of options.mixedClients clients mixing the calls that touch the pool, for
// the length of three throughput rounds.
std::map<Op, std::vector<double>> mixedLatencies(Rig& rig, const Options& options) {
    if (options.mixedClients <= 0) return {};
    Result<std::unique_ptr<Crowd>> crowd =
        Crowd::start(rig, options.mixedClients, QCoreApplication::applicationFilePath());
    // A failed start goes through the same error path as a failed round.
    Result<std::map<Op, std::vector<double>>> latencies =
        crowd ? (*crowd)->mixedRound(3 * options.roundMs) : Result<std::map<Op, std::vector<double>>>(crowd.error());
    if (!latencies) {
        std::fprintf(stderr, "mixed round: %s\n", qPrintable(latencies.error().description));
        return {};
    }
    return *latencies;
}

// Index is floor(fraction*n), clamped to the last element. With 200 values, 0.99 gives index 198,
// 0.5 gives 100, and 1.0 gives 200, clamped to 199, the maximum.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// Zero or negative means nothing was measured, and the cell prints "-".
std::string cell(double v, const char* format) {
    if (v <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// "-" when the divisor is missing; a missing numerator also prints "-" through cell.
std::string ratio(double a, double b) { return b > 0 ? cell(a / b, "%.2fx") : "-"; }

void printTables(const E2eReporter& reporter, Rigs& rigs, const Options& options,
                 const std::map<int, qint64>& peaks, const std::map<Op, std::pair<double, double>>& rates,
                 qint64 peakAfterClients) {
    const int main = options.main();
    std::printf("\nEnd to end on a pool of %d gadgets: us per call (median of the runs), the server's processor "
                "time per bus call, calls/s (median of %d rounds of %d ms)\n",
                main, options.repetitions, options.roundMs);
    const std::string many = std::to_string(options.clients) + " clients/s";
    std::printf("%-24s %9s %9s %9s %9s %9s %9s %10s %11s %6s\n", "call", "raw us", "core us", "bus us",
                "server us", "core/raw", "bus/core", "1 client/s", many.c_str(), "N/1");
    for (const OpInfo& info : kOps) {
        const double raw = reporter.wall(reported("Raw", info.key, main));
        const double core = reporter.wall(reported("Core", info.key, main));
        const double bus = reporter.wall(reported("Bus", info.key, main));
        const double server = reporter.serverCpu(reported("Bus", info.key, main));
        // An op with no rate shows "-" in both throughput columns and in their ratio.
        const auto rate = rates.count(info.op) ? rates.at(info.op) : std::pair{0.0, 0.0};
        std::printf("%-24s %9s %9s %9s %9s %9s %9s %10s %11s %6s\n", info.label, cell(raw, "%.1f").c_str(),
                    cell(core, "%.1f").c_str(), cell(bus, "%.1f").c_str(), cell(server, "%.1f").c_str(),
                    ratio(core, raw).c_str(), ratio(bus, core).c_str(), cell(rate.first, "%.0f").c_str(),
                    cell(rate.second, "%.0f").c_str(), ratio(rate.second, rate.first).c_str());
    }

    // sizes is sorted, so this is the smallest pool. The scaling ratios compare each size against
    // it, so its own row shows 1.00x.
    const int first = options.sizes.front();
    std::printf("\nScaling over the bus: us per call and the server's processor time per call, each with its ratio "
                "to the %d-gadget pool; the server's peak memory\n",
                first);
    std::printf("%-9s %10s %7s %10s %7s %10s %7s %10s %7s %9s  %s\n", "gadgets", "by name us", "ratio", "server us",
                "ratio", "by id us", "ratio", "server us", "ratio", "VmHWM MiB", "pool");
    for (int gadgets : options.sizes) {
        std::string line;
        for (const OpInfo* info : {&kOps[1], &kOps[2]}) {
            const double wall = reporter.wall(reported("Bus", info->key, gadgets));
            const double wall0 = reporter.wall(reported("Bus", info->key, first));
            const double server = reporter.serverCpu(reported("Bus", info->key, gadgets));
            const double server0 = reporter.serverCpu(reported("Bus", info->key, first));
            char part[80];
            std::snprintf(part, sizeof part, " %10s %7s %10s %7s", cell(wall, "%.1f").c_str(), ratio(wall, wall0).c_str(),
                          cell(server, "%.1f").c_str(), ratio(server, server0).c_str());
            line += part;
        }
        Rig* rig = rigs.find(gadgets);
        const qint64 peak = peaks.count(gadgets) ? peaks.at(gadgets) : 0;
        // The peak is in KiB, so it is divided by 1024 to print MiB.
        std::printf("%-9d%s %9s  %s\n", gadgets, line.c_str(), cell(peak / 1024.0, "%.1f").c_str(),
                    rig ? qPrintable(rig->poolOrigin()) : "-");
    }
    // Set only when the throughput rounds produced rates.
    if (peakAfterClients > 0)
        std::printf("VmHWM of the %d-gadget server after the %d-client rounds: %.1f MiB\n", main, options.clients,
                    peakAfterClients / 1024.0);
}

void printMixed(const std::map<Op, std::vector<double>>& latencies, const Options& options) {
    if (latencies.empty()) return;
    std::printf("\n%d clients mixing calls for %d ms on the %d-gadget pool: latency per call in us\n",
                options.mixedClients, 3 * options.roundMs, options.main());
    std::printf("%-24s %7s %9s %9s %9s %14s\n", "call", "calls", "p50 us", "p99 us", "max us", "p99/MEMORIZE");
    // Each call's p99 is shown relative to MEMORIZE's p99, and as "-" when the round made no
    // MEMORIZE calls.
    const double memorize99 = latencies.count(Op::Memorize) ? percentile(latencies.at(Op::Memorize), 0.99) : 0;
    for (const OpInfo& info : kOps) {
        if (!latencies.count(info.op)) continue;
        const std::vector<double>& calls = latencies.at(info.op);
        const double p99 = percentile(calls, 0.99);
        std::printf("%-24s %7zu %9s %9s %9s %14s\n", info.label, calls.size(),
                    cell(percentile(calls, 0.5), "%.0f").c_str(), cell(p99, "%.0f").c_str(),
                    cell(percentile(calls, 1.0), "%.0f").c_str(), ratio(p99, memorize99).c_str());
    }
}

// Takes this benchmark's own flags out of argv (Google Benchmark refuses flags it does not know).
Options parseOptions(int& argc, char** argv) {
    Options options;
    // argv[0] is always kept; kept is the next free slot for flags passed on to Google Benchmark.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* flag) -> const char* {
            const size_t n = std::strlen(flag);
            // Returns a pointer into argv[i], not into the local copy arg, so it stays valid after
            // this iteration.
            return arg.compare(0, n, flag) == 0 ? argv[i] + n : nullptr;
        };
        if (const char* v = value("--e2e_sizes=")) {
            options.sizes.clear();
            // Non-positive or unparsable entries are dropped. Sorting gives the smallest size
            // first and a middle one for main().
            for (const QByteArray& size : QByteArray(v).split(','))
                if (size.toInt() > 0) options.sizes.push_back(size.toInt());
            std::sort(options.sizes.begin(), options.sizes.end());
            // An empty list falls back to the defaults, so main() always has an entry to index.
            if (options.sizes.empty()) options.sizes = Options{}.sizes;
        } else if (const char* v = value("--e2e_clients=")) {
            options.clients = std::atoi(v);
        } else if (const char* v = value("--e2e_mixed=")) {
            options.mixedClients = std::atoi(v);
        } else if (const char* v = value("--e2e_round_ms=")) {
            // Rounds are at least 50 ms long.
            options.roundMs = std::max(50, std::atoi(v));
        } else {
            // This flag is both read and passed on to Google Benchmark.
            if (const char* v = value("--benchmark_repetitions=")) options.repetitions = std::max(1, std::atoi(v));
            argv[kept++] = argv[i];
        }
    }
    // argc is shrunk so Initialize sees only the flags that were kept.
    argc = kept;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    // A worker copy checks for the flag before anything else and runs only the worker loop.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kWorkerFlag) == 0) return workerMain(argc, argv);

    engine::sqlite::applyLibrarySettings();  // before the raw cases open their files
    QCoreApplication app(argc, argv);
    Options options = parseOptions(argc, argv);
    Rigs rigs(QStringLiteral(MNEMORA_E2E_CACHE_DIR));
    registerCases(rigs, options);

    E2eReporter reporter;
    // Initialize is called only after parseOptions has removed this benchmark's own flags.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::map<int, qint64> peaks;
    // Peaks are read after every case has run, so they cover all the work each server did.
    for (int gadgets : options.sizes)
        if (Rig* rig = rigs.find(gadgets)) peaks[gadgets] = rig->serverPeakKiB();
    std::map<Op, std::pair<double, double>> rates;
    std::map<Op, std::vector<double>> mixed;
    qint64 peakAfterClients = 0;
    // Client rounds run only on the main pool, and only if its rig was built.
    if (Rig* rig = rigs.find(options.main())) {
        rates = throughput(*rig, options);
        if (!rates.empty()) peakAfterClients = rig->serverPeakKiB();
        mixed = mixedLatencies(*rig, options);
    }
    printTables(reporter, rigs, options, peaks, rates, peakAfterClients);
    printMixed(mixed, options);
    return 0;
}
