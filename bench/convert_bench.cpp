// The legacy converter over a pool of n legacy objects (every tenth a "Cell", none with
// property rows, so each gains two or three rows), against raw SQLite inserting the same
// Props rows in the same run with the engine's settings: committed every hundred objects as
// the converter commits ("_raw") and, for reference, in one transaction ("_rawbatch"). After
// the runs a table gives objects per second, the ratios, and the converter's time at 100,000
// over its time at 1,000.
#include "engine/db_engine.h"
#include "engine/pool_format.h"
#include "host/host_context.h"
#include "server/legacy_converter.h"
#include "store/property_ops.h"
#include "store/session.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "bench/quiet_context.h"
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

using namespace mnemora;

constexpr int kSmall = 1'000;
constexpr int kLarge = 100'000;

using bench::QuietContext;

struct LegacyObject {
    QByteArray name, type, container;
};

LegacyObject objectOf(int i) {
    return {QStringLiteral("Object %1").arg(i, 6, 10, QLatin1Char('0')).toUtf8(),
            i % 10 == 0 ? QByteArray("Cell") : QStringLiteral("Type %1").arg(i % 50).toUtf8(),
            QStringLiteral("Container %1").arg(i % 100).toUtf8()};
}

// The rows the converter adds for object i, as (Property, ValueAlpha).
QList<std::pair<QByteArray, QByteArray>> rowsOf(const LegacyObject& o) {
    QList<std::pair<QByteArray, QByteArray>> rows;
    if (o.type == "Cell") rows.append({"Cell Name", o.name});
    rows.append({"Type", o.type});
    rows.append({"Container", o.container});
    return rows;
}

sqlite3* openRaw(const QString& path) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::abort();
    }
    // The engine's own settings, so that the ratios show what the converter's work costs.
    sqlite3_exec(raw, "PRAGMA synchronous=FULL; PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    return raw;
}

// A fresh pool at `path` holding n legacy objects and no property rows.
void makeLegacyPool(const QString& path, int n) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    if (!engine::createPoolFile(path)) std::abort();
    sqlite3* raw = openRaw(path);
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw, "INSERT INTO Objects (Level, GAppName, Container, Type, Name, Tag) VALUES (1, 'OLD', ?1, ?2, ?3, '')",
                       -1, &insert, nullptr);
    for (int i = 0; i < n; ++i) {
        const LegacyObject o = objectOf(i);
        sqlite3_bind_text(insert, 1, o.container.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, o.type.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, o.name.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
}

// A drive root with C:\DATA\LEGACY.MEM, an engine signed in, and the pool open as pool 0
// (as start-up leaves the registry), so that the converter's switch is the cheap one.
struct Sandbox {
    QTemporaryDir dir;
    std::unique_ptr<host::HostContext> host;
    std::unique_ptr<engine::DBEngine> engine;
    QString poolPath;
    QString systemPath;

    Sandbox() {
        QProcessEnvironment env;
        env.insert(QStringLiteral("MNEMORA_ROOT"), dir.path());
        env.insert(QStringLiteral("HOME"), dir.path());
        host = std::make_unique<host::HostContext>(env);
        QDir().mkpath(dir.filePath(QStringLiteral("drive_c/DATA")));
        poolPath = dir.filePath(QStringLiteral("drive_c/DATA/LEGACY.MEM"));
        systemPath = dir.filePath(QStringLiteral("system.kds"));
        if (!engine::createSystemDatabase(systemPath, {engine::defaultAccount()})) std::abort();
        engine = engine::createSqliteEngine();
        engine->setPathResolver([this](const QString& path) -> Result<QString> {
            if (path.startsWith(QLatin1Char('/'))) return path;
            return host->resolve(path);
        });
        engine->setSystemDB(systemPath);
    }
};

Sandbox& sandbox() {
    static Sandbox instance;
    return instance;
}

// Converts the pool once; returns false on any reported failure.
bool convertOnce() {
    Sandbox& box = sandbox();
    QuietContext context;
    store::PoolTables tables;
    store::SharedRecords records;
    store::OpenPools pools;
    pools.Workspace = box.engine->createWorkspace(QStringLiteral("bench"), engine::defaultAccount().name,
                                                  engine::defaultAccount().password).value();
    auto db = pools.Workspace->openDatabase(QStringLiteral("C:\\DATA\\LEGACY.MEM")).value();
    store::Gadget entry;
    entry.Name = QStringLiteral("Legacy");
    entry.Type = QStringLiteral("DBGadget");
    (void)store::SetMemoryProperty(entry, QStringLiteral("Path"), QStringLiteral("C:\\DATA\\"), context);
    (void)store::SetMemoryProperty(entry, QStringLiteral("DB Name"), QStringLiteral("LEGACY.MEM"), context);
    tables.DBGadgets.reset(entry);
    pools.OpenDBs.redim(0);
    pools.OpenDBs.set(0, db);
    pools.OpenRS.redim(2);
    int slot = 0;
    for (const char* table : {"Objects", "Props", "Methods"}) pools.OpenRS.set(slot++, db->openRecordset(QString::fromLatin1(table)).value());
    pools.OpenRSCNTR = 2;
    pools.MyDB = db;
    pools.MyDBName = db->name();
    pools.ObjectsRS = *pools.OpenRS.at(0);
    pools.PropsRS = *pools.OpenRS.at(1);
    pools.MethodsRS = *pools.OpenRS.at(2);

    QString registryFile = QStringLiteral("KDSREG.KDS");
    QString registryPathFile = QStringLiteral("C:\\WINDOWS\\KDSREG.KDS");
    const QString applicationFolder = QStringLiteral("C:\\APP\\");
    std::int32_t writeCalls = 0;
    store::Session session{context, tables, records, pools, *box.engine, *box.host, nullptr,
                           registryFile, registryPathFile, applicationFolder, writeCalls};
    bool cancel = false;
    const store::TimeText timeText;
    server::ConversionHooks hooks{cancel, timeText};
    QString MNP1 = QStringLiteral("LEGACY.MEM");
    const store::Gadget status = server::ConvertLegacy(session, MNP1, hooks);
    pools.Workspace->close();
    return store::GetMemoryProperty(status, QStringLiteral("Error"), context) == u"NOT FOUND";
}

void Convert_engine(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        makeLegacyPool(sandbox().poolPath, n);
        state.ResumeTiming();
        if (!convertOnce()) state.SkipWithError("the conversion reported a failure");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same rows inserted by raw SQLite, committed every `objectsPerCommit` objects.
void insertRaw(benchmark::State& state, int objectsPerCommit) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        makeLegacyPool(sandbox().poolPath, n);
        state.ResumeTiming();
        sqlite3* raw = openRaw(sandbox().poolPath);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO Props (ObjectID, Property, ValueAlpha, PropSource, PropType) VALUES (?1, ?2, ?3, 'GB', 0)",
                           -1, &insert, nullptr);
        for (int i = 0; i < n; ++i) {
            if (i % objectsPerCommit == 0) sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
            for (const auto& [property, value] : rowsOf(objectOf(i))) {
                sqlite3_bind_int(insert, 1, i + 1);
                sqlite3_bind_text(insert, 2, property.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, value.constData(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
                sqlite3_reset(insert);
            }
            if ((i + 1) % objectsPerCommit == 0 || i + 1 == n) sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_finalize(insert);
        sqlite3_close(raw);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The converter commits once per hundred objects; so does the raw comparison.
void Convert_raw(benchmark::State& state) { insertRaw(state, 100); }
void Convert_rawbatch(benchmark::State& state) { insertRaw(state, static_cast<int>(state.range(0))); }

// Ten runs at 1,000 objects steady the small figure the growth is measured against.
BENCHMARK(Convert_engine)->Arg(kSmall)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Convert_engine)->Arg(kLarge)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Convert_raw)->Arg(kSmall)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Convert_raw)->Arg(kLarge)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Convert_rawbatch)->Arg(kSmall)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Convert_rawbatch)->Arg(kLarge)->Iterations(1)->Unit(benchmark::kMillisecond);

// Prints the console report, then per size: objects per second and the ratios against both
// raw variants, and the converter's growth from 1,000 to 100,000 objects.
class ConvertReporter : public mnemora::bench::RatioReporter {
public:
    void Finalize() override {
        RatioReporter::Finalize();
        std::printf("\n%-8s %12s %12s %12s %12s %12s\n", "objects", "converter s", "cpu s", "objects/s", "vs raw",
                    "vs rawbatch");
        // Reported in milliseconds per iteration.
        for (int n : {kSmall, kLarge}) {
            const double engine = wall("Convert_engine", n) / 1e3;
            if (engine <= 0) continue;
            const double raw = wall("Convert_raw", n) / 1e3, batch = wall("Convert_rawbatch", n) / 1e3;
            std::printf("%-8d %12.3f %12.3f %12.0f %11.2fx %11.2fx\n", n, engine, cpu("Convert_engine", n) / 1e3,
                        n / engine, raw > 0 ? engine / raw : 0.0, batch > 0 ? engine / batch : 0.0);
        }
        const double small = wall("Convert_engine", kSmall), large = wall("Convert_engine", kLarge);
        const double smallCpu = cpu("Convert_engine", kSmall), largeCpu = cpu("Convert_engine", kLarge);
        if (small > 0 && large > 0) {
            std::printf("growth 1,000 -> 100,000 objects: %.1fx the time, %.1fx the cpu time (linear: 100x; bound: 120x)\n",
                        large / small, smallCpu > 0 ? largeCpu / smallCpu : 0.0);
        }
    }

private:
    double wall(const char* name, int n) const { return RatioReporter::wall(std::string(name) + "/" + std::to_string(n)); }
    double cpu(const char* name, int n) const { return RatioReporter::cpu(std::string(name) + "/" + std::to_string(n)); }
};

}  // namespace

int main(int argc, char** argv) {
    ConvertReporter reporter;
    return mnemora::bench::runBenchmarks(argc, argv, reporter);
}
