// SetMemoryProperty growing one record: the cost of one addition when the record already
// holds n properties (the name scan is linear; the arrays must not be copied per addition),
// the scan alone for comparison, and the whole run of 10,000 distinct additions.
#include "store/property_ops.h"

#include "bench/quiet_context.h"

#include <benchmark/benchmark.h>

namespace {

using mnemora::store::Gadget;

using mnemora::bench::QuietContext;

QString propertyName(int i) { return QStringLiteral("[45296.12] (%1) Step").arg(i); }

Gadget recordOf(int n, QuietContext& context) {
    Gadget g;
    for (int i = 1; i <= n; ++i) (void)mnemora::store::SetMemoryProperty(g, propertyName(i), QStringLiteral("1.5"), context);
    return g;
}

// Gives the record's arrays room for `extra` more entries, as a record that has been
// growing has (a plain copy has none, and its first addition would reallocate).
void withRoom(Gadget& g, int extra) {
    const int n = g.TotalProperties;
    g.Propity.redimPreserve(n + extra), g.Propity.redimPreserve(n);
    g.Caption.redimPreserve(n + extra), g.Caption.redimPreserve(n);
    g.ValueAlpha.redimPreserve(n + extra), g.ValueAlpha.redimPreserve(n);
    g.ValueNum.redimPreserve(n + extra), g.ValueNum.redimPreserve(n);
    g.PropSource.redimPreserve(n + extra), g.PropSource.redimPreserve(n);
    g.PropType.redimPreserve(n + extra), g.PropType.redimPreserve(n);
}

// Time per addition to a record of n properties (a batch of 16 per copy of the record; the
// reallocations of a growing record are amortised and show in BM_AddTenThousand).
void BM_AddToRecordOf(benchmark::State& state) {
    constexpr int kBatch = 16;
    QuietContext context;
    const int n = static_cast<int>(state.range(0));
    const Gadget base = recordOf(n, context);
    QStringList names;
    for (int i = 1; i <= kBatch; ++i) names.append(propertyName(n + i));
    Gadget g;  // replaced (and the old copy freed) outside the timed part
    for (auto _ : state) {
        state.PauseTiming();
        g = base;
        withRoom(g, kBatch);
        state.ResumeTiming();
        for (const QString& name : names) benchmark::DoNotOptimize(mnemora::store::SetMemoryProperty(g, name, QStringLiteral("2"), context));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AddToRecordOf)->Arg(100)->Arg(10'000);

// The name scan alone (a lookup that finds nothing), to set against the additions above:
// what an addition costs beyond it is the growth of the arrays.
void BM_ScanRecordOf(benchmark::State& state) {
    QuietContext context;
    const int n = static_cast<int>(state.range(0));
    const Gadget base = recordOf(n, context);
    const QString missing = propertyName(n + 1);
    for (auto _ : state) benchmark::DoNotOptimize(mnemora::store::GetMemoryProperty(base, missing, context));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanRecordOf)->Arg(100)->Arg(10'000);

// All of 10,000 distinct additions to one empty record.
void BM_AddTenThousand(benchmark::State& state) {
    QuietContext context;
    QStringList names;
    for (int i = 1; i <= 10'000; ++i) names.append(propertyName(i));
    for (auto _ : state) {
        Gadget g;
        for (const QString& name : names) benchmark::DoNotOptimize(mnemora::store::SetMemoryProperty(g, name, QStringLiteral("1"), context));
        benchmark::DoNotOptimize(g.TotalProperties);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_AddTenThousand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
