// RECALL against raw SQLite doing the same minimal work in the same run, over five pools of
// 1,000 and of 100,000 gadgets (each with a "Colour" of four values and a unique "Serial"):
// - ByName: one name held by one object of pool 3: RECALL seeks the name in the five pools
//   and reads the hit; raw SQLite runs the five indexed lookups and reads the hit's rows.
// - TwoCriteria: "NAMES WITH: Colour=Red, Serial=..." on one pool, answered by the index
//   walk; the rows the walk examined are reported as a counter.
// - StatusEvents: "NAMES WITH: Colour=Red" over the five pools raises RecallStatus on every
//   hit; without a sink the event costs nothing, with one the cost of the calls shows.
// After the runs a table gives RECALL/raw and 100,000/1,000 for ByName.
#include "commands/recall.h"
#include "engine/pool_format.h"
#include "tests/pools/catalogue_fixture.h"

#include "bench/quiet_context.h"
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace mnemora;

constexpr int kPools = 5;
constexpr int kNeedlePool = 3;
const char* const kColours[] = {"Red", "Green", "Blue", "Grey"};

using bench::QuietContext;

// Fills a pool file with `objects` gadgets through raw inserts (before the engine opens it).
void fill(const QString& hostPath, int pool, int objects) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(hostPath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* object = nullptr;
    sqlite3_stmt* prop = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Objects (Level, GAppName, Container, Type, Name, Tag) VALUES (1, 'BENCH', 'Bench', 'Thing', ?1, '')",
                       -1, &object, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Props (ObjectID, Property, ValueAlpha, ValueNum, PropSource, PropType) VALUES (?1, ?2, ?3, 0, 'None', 1)",
                       -1, &prop, nullptr);
    auto add = [&](const QByteArray& name, const QByteArray& colour, const QByteArray& serial) {
        sqlite3_bind_text(object, 1, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(object);
        sqlite3_reset(object);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        for (const auto& [property, value] : {std::pair{QByteArray("Colour"), colour}, std::pair{QByteArray("Serial"), serial}}) {
            sqlite3_bind_int64(prop, 1, id);
            sqlite3_bind_text(prop, 2, property.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(prop, 3, value.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(prop);
            sqlite3_reset(prop);
        }
    };
    for (int i = 0; i < objects; ++i) {
        add(QStringLiteral("Object %1-%2").arg(pool).arg(i, 6, 10, QLatin1Char('0')).toUtf8(), kColours[i % 4],
            QStringLiteral("S%1-%2").arg(pool).arg(i).toUtf8());
    }
    if (pool == kNeedlePool) add("Needle", "Red", "Needle serial");
    sqlite3_finalize(object);
    sqlite3_finalize(prop);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The test sandbox of the commands layer, used outside a test: a registry and five pools,
// all open, pool 1 current.
class Sandbox final : public mnemora::testing::CatalogueFixture {
public:
    explicit Sandbox(int objects) {
        SetUp();
        for (int p = 3; p <= kPools; ++p) {
            const QString file = QStringLiteral("P%1.MEM").arg(p);
            (void)engine::createPoolFile(hostPath(QStringLiteral("C:\\DATA\\") + file));
            addPool(file + QStringLiteral("-%1").arg(p), QStringLiteral("C:\\DATA\\"), file, 10 + p);
        }
        for (int p = 1; p <= kPools; ++p) {
            const QString file = p == 1 ? kPoolOne : p == 2 ? kPoolTwo : QStringLiteral("C:\\DATA\\P%1.MEM").arg(p);
            hostFiles.push_back(hostPath(file));
            fill(hostFiles.back(), p, objects);
            if (!open(p).Name.isEmpty()) std::abort();
        }
        if (switchTo(1) != QLatin1String("OK")) std::abort();
    }
    void TestBody() override {}

    store::Session quietSession() {
        return store::Session{quiet_, tables_, records_, pools_, *engine_, *host_, nullptr, registryFile_,
                              registryPathFile_, applicationFolder_, writeCalls_, &memorizer_};
    }
    store::Gadget recall(const QString& request, const QString& source, bool withSink = false) {
        QString mnp1 = request;
        QString mnp2 = source;
        store::Session s = quietSession();
        commands::RecallEnvironment env{scope_, false, cancel_, {}, {}};
        if (withSink) env.recallStatus = [this](std::int32_t, std::int32_t, bool&) { ++events; };
        return commands::Recall(s, env, mnp1, mnp2);
    }
    QString property(const store::Gadget& g, const QString& name) { return get(g, name); }

    std::vector<QString> hostFiles;
    long events = 0;

private:
    QuietContext quiet_;
    std::int32_t scope_ = 99;  // the five pools, not the registry
    bool cancel_ = false;
};

Sandbox& sandbox(int objects) {
    static std::map<int, std::unique_ptr<Sandbox>> made;
    auto& s = made[objects];
    if (!s) s = std::make_unique<Sandbox>(objects);
    return *s;
}

void RecallByName(benchmark::State& state) {
    Sandbox& s = sandbox(int(state.range(0)));
    for (auto _ : state) {
        const store::Gadget result = s.recall(QStringLiteral("Needle"), {});
        if (result.Name != QLatin1String("Needle")) state.SkipWithError("the needle was not found");
    }
}

// The five indexed lookups and the reading of the one hit (header and properties).
void RawByName(benchmark::State& state) {
    Sandbox& s = sandbox(int(state.range(0)));
    std::vector<sqlite3*> dbs;
    std::vector<sqlite3_stmt*> lookups;
    for (const QString& file : s.hostFiles) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        // Names are found through the pool's folded key index, as the engine finds them.
        sqlite3_prepare_v2(db, "SELECT ObjectID FROM Objects_Keys WHERE NameKey = ?1", -1, &stmt, nullptr);
        dbs.push_back(db);
        lookups.push_back(stmt);
    }
    sqlite3_stmt* header = nullptr;
    sqlite3_stmt* props = nullptr;
    sqlite3* hitDb = dbs[kNeedlePool - 1];
    sqlite3_prepare_v2(hitDb, "SELECT ObjectID, Level, GAppName, Container, Type, Name FROM Objects WHERE ObjectID = ?1", -1,
                       &header, nullptr);
    sqlite3_prepare_v2(hitDb, "SELECT PropertyID, Property, ValueAlpha, ValueNum, PropSource, PropType FROM Props "
                       "WHERE ObjectID = ?1 ORDER BY PropertyID", -1, &props, nullptr);
    auto text = [](sqlite3_stmt* stmt, int c) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)), sqlite3_column_bytes(stmt, c));
    };
    for (auto _ : state) {
        sqlite3_int64 id = 0;
        for (sqlite3_stmt* lookup : lookups) {
            sqlite3_bind_text(lookup, 1, "needle", -1, SQLITE_STATIC);  // the key of "Needle"
            while (sqlite3_step(lookup) == SQLITE_ROW) id = sqlite3_column_int64(lookup, 0);
            sqlite3_reset(lookup);
        }
        sqlite3_bind_int64(header, 1, id);
        if (sqlite3_step(header) == SQLITE_ROW) {
            for (int c = 2; c < 6; ++c) benchmark::DoNotOptimize(text(header, c));
        }
        sqlite3_reset(header);
        sqlite3_bind_int64(props, 1, id);
        while (sqlite3_step(props) == SQLITE_ROW) {
            benchmark::DoNotOptimize(text(props, 1));
            benchmark::DoNotOptimize(text(props, 2));
            benchmark::DoNotOptimize(text(props, 4));
        }
        sqlite3_reset(props);
    }
    for (sqlite3_stmt* stmt : lookups) sqlite3_finalize(stmt);
    sqlite3_finalize(header);
    sqlite3_finalize(props);
    for (sqlite3* db : dbs) sqlite3_close(db);
}

void TwoCriteria(benchmark::State& state) {
    Sandbox& s = sandbox(int(state.range(0)));
    const QString request = QStringLiteral("NAMES WITH: Colour=Red, Serial=S1-%1").arg(state.range(0) / 2);
    QString checked;
    for (auto _ : state) {
        const store::Gadget result = s.recall(request, QStringLiteral("ONE.MEM"));
        if (!result.Name.startsWith(QLatin1String("1 "))) state.SkipWithError("expected one name");
        checked = s.property(result, QStringLiteral("Read Total Checked"));
    }
    state.counters["rows_examined"] = checked.toDouble();
    state.counters["gadgets_in_pool"] = double(state.range(0));
}

void StatusEvents(benchmark::State& state) {
    Sandbox& s = sandbox(1000);
    const bool withSink = state.range(0) != 0;
    s.events = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.recall(QStringLiteral("NAMES WITH: Colour=Red"), {}, withSink));
    state.counters["events_per_recall"] = double(s.events) / double(state.iterations());
}

BENCHMARK(RecallByName)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawByName)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(TwoCriteria)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(StatusEvents)->ArgName("sink")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    mnemora::bench::RatioReporter reporter({{"RECALL/raw at 1000", "RecallByName/1000", "RawByName/1000"},
                                           {"RECALL/raw at 100000", "RecallByName/100000", "RawByName/100000"},
                                           {"RECALL 100000/1000", "RecallByName/100000", "RecallByName/1000"},
                                           {"sink/no sink", "StatusEvents/sink:1", "StatusEvents/sink:0"}});
    return mnemora::bench::runBenchmarks(argc, argv, reporter);
}
