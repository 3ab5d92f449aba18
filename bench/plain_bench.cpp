// The plain interface over a private bus against the real server: MemorizeMany of 10,000
// gadgets of 10 properties beside raw SQLite inserting the same rows in one transaction (into
// plain tables, and into the pool format with its identifiers and folded keys), and Recall by
// name beside MNIO RECALL and the bus floor (Echo). Ratios are printed at the end.
#include "automation/bus_types.h"
#include "automation/plain_types.h"
#include "client/session.h"
#include "engine/sqlite/text_key.h"
#include "tests/automation/private_bus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

using namespace mnemora;

// Each MemorizeMany call and each raw batch writes this many gadgets.
constexpr int kGadgets = 10000;
constexpr int kProperties = 10;

// These globals are set up in main before any benchmark runs and reset in reverse order at the
// end.
std::unique_ptr<testing::PrivateBus> theBus;
std::unique_ptr<QDBusConnection> plainConnection;
std::unique_ptr<client::Session> session;
std::unique_ptr<client::MnemGadget> instance;
// Each benchmark stores its seconds per item under its label, and the ratios printed in main read
// them back.
std::map<std::string, double> secondsPerItem;

// A blocking call to the plain Memory1 interface. The timeout of 600000 ms (ten minutes) leaves
// room for a 10,000-gadget batch. Any reply that is not a ReplyMessage throws with the bus error
// text.
QDBusMessage plainCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("io.mnemora.MnemoraGadget"),
                                                          QStringLiteral("/io/mnemora/Memory"),
                                                          QStringLiteral("io.mnemora.Memory1"), method);
    message.setArguments(arguments);
    QDBusMessage reply = plainConnection->call(message, QDBus::Block, 600000);
    if (reply.type() != QDBusMessage::ReplyMessage) throw std::runtime_error(reply.errorMessage().toStdString());
    return reply;
}

// Names take the form "G<round>-<i>", so round 0 with i = 5000 gives "G0-5000", the name the
// Recall benchmarks look up. Property P<p> holds i*10+p: i = 3, p = 2 gives "32".
bus::PlainGadgets batch(int round) {
    bus::PlainGadgets gadgets;
    gadgets.reserve(kGadgets);
    for (int i = 0; i < kGadgets; ++i) {
        bus::PlainGadget g;
        g.header = {{QStringLiteral("Name"), QStringLiteral("G%1-%2").arg(round).arg(i)},
                    {QStringLiteral("Type"), QStringLiteral("Bench")}};
        for (int p = 0; p < kProperties; ++p) g.properties.append({QStringLiteral("P%1").arg(p), QString::number(i * 10 + p)});
        gadgets.append(std::move(g));
    }
    return gadgets;
}

void record(benchmark::State& state, const char* name, double items) {
    state.SetItemsProcessed(static_cast<int64_t>(items));
    // kIsRate divides the value by the run time, and kInvert flips the result. Time / (items ×
    // 1e-6) is therefore microseconds per item.
    state.counters["per_item_us"] = benchmark::Counter(items * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    (void)name;
}

void MemorizeManyBus(benchmark::State& state) {
    int round = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QVariant gadgets = QVariant::fromValue(batch(round));
        // Each round names a new pool, D:\BULK0.MEM, then D:\BULK1.MEM and so on, so every batch
        // is written into its own pool.
        const QString pool = QStringLiteral("IN D:\\BULK%1.MEM").arg(round++);
        state.ResumeTiming();
        // A separate clock times only the bus call, so secondsPerItem excludes the paused batch
        // building.
        const auto start = std::chrono::steady_clock::now();
        plainCall(QStringLiteral("MemorizeMany"), {QStringLiteral("Bench"), pool, gadgets});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "bulk", double(kGadgets) * state.iterations());
    // With 3 iterations this divides the summed call time by 30,000 gadgets.
    secondsPerItem["MemorizeMany"] = seconds / (double(kGadgets) * state.iterations());
}

// The batch's rows written by raw SQLite in one transaction, through two statements: the
// object's (its name bound as ?1, its identifier the new row id) and the property's (?1 the
// object, ?2 the name, ?3 the text, ?4 the number). Returns the seconds it took.
double insertBatch(sqlite3* db, const char* objectSql, const char* propertySql, int round) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* object = nullptr;
    sqlite3_stmt* property = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, objectSql, -1, &object, nullptr);
    sqlite3_prepare_v2(db, propertySql, -1, &property, nullptr);
    for (int i = 0; i < kGadgets; ++i) {
        const QByteArray name = QStringLiteral("G%1-%2").arg(round).arg(i).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, because each byte array is rebuilt for
        // every row.
        sqlite3_bind_text(object, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(object) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(object);
        // The new row id becomes the ObjectID of all ten property rows.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        for (int p = 0; p < kProperties; ++p) {
            const QByteArray pname = QStringLiteral("P%1").arg(p).toUtf8();
            const QByteArray value = QByteArray::number(i * 10 + p);
            sqlite3_bind_int64(property, 1, id);
            sqlite3_bind_text(property, 2, pname.constData(), int(pname.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(property, 3, value.constData(), int(value.size()), SQLITE_TRANSIENT);
            // The number bound as ?4 is the same value as the text, as a double.
            sqlite3_bind_double(property, 4, i * 10 + p);
            if (sqlite3_step(property) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
            sqlite3_reset(property);
        }
    }
    sqlite3_finalize(object);
    sqlite3_finalize(property);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A raw batch per iteration into a database file that `open` makes for the round.
template <typename Open>
void rawBatches(benchmark::State& state, const char* key, Open open, const char* objectSql, const char* propertySql) {
    // Every round opens a new file in this directory, raw0.db, raw1.db and so on, so each batch
    // starts empty.
    QTemporaryDir dir;
    int round = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = open(dir.path() + QStringLiteral("/raw%1.db").arg(round));
        state.ResumeTiming();
        seconds += insertBatch(db, objectSql, propertySql, round);
        // Closing the database, which includes its final flush, stays outside both timers.
        state.PauseTiming();
        sqlite3_close(db);
        ++round;
        state.ResumeTiming();
    }
    record(state, key, double(kGadgets) * state.iterations());
    secondsPerItem[key] = seconds / (double(kGadgets) * state.iterations());
}

void RawSqliteInsert(benchmark::State& state) {
    const auto open = [](const QString& file) {
        sqlite3* db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE Objects(ObjectID INTEGER PRIMARY KEY, Name TEXT, Type TEXT);"
                     "CREATE INDEX ObjectsName ON Objects(Name);"
                     "CREATE TABLE Properties(ObjectID INTEGER, Property TEXT, ValueAlpha TEXT, ValueNum REAL);"
                     "CREATE INDEX PropertiesObject ON Properties(ObjectID);",
                     nullptr, nullptr, nullptr);
        return db;
    };
    rawBatches(state, "RawSqlite", open, "INSERT INTO Objects(Name, Type) VALUES(?, 'Bench')",
               "INSERT INTO Properties VALUES(?, ?, ?, ?)");
}

// The same rows written the way the pool format asks, with nothing of the server around
// them: a copy of the pool template, whose identifiers are AUTOINCREMENT and whose Name,
// Type, Property and ValueAlpha have folded keys in key tables, filled by the triggers the
// engine adds on its connections.
void RawPoolFormatInsert(benchmark::State& state) {
    const auto open = [](const QString& file) {
        // Every round copies the application's Empty.mem template to a new file, then opens it.
        QFile::copy(QStringLiteral(MNEMORA_APP_DIR "/Empty.mem"), file);
        sqlite3* db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        // text_key must be registered on this connection before the first insert fires the
        // triggers that call it.
        engine::sqlite::registerTextKey(db);
        // TEMP triggers exist only on this connection. INSERT OR REPLACE keeps one key row per
        // ObjectID or PropertyID, with Pending left NULL.
        sqlite3_exec(db,
                     "PRAGMA synchronous=FULL;"
                     "CREATE TEMP TRIGGER Objects_Fill AFTER INSERT ON main.Objects BEGIN "
                     "INSERT OR REPLACE INTO Objects_Keys(ObjectID, NameKey, TypeKey, Pending) "
                     "VALUES (new.ObjectID, text_key(new.Name), text_key(new.Type), NULL); END;"
                     "CREATE TEMP TRIGGER Props_Fill AFTER INSERT ON main.Props BEGIN "
                     "INSERT OR REPLACE INTO Props_Keys(PropertyID, PropertyKey, ValueAlphaKey, Pending) "
                     "VALUES (new.PropertyID, text_key(new.Property), text_key(new.ValueAlpha), NULL); END;",
                     nullptr, nullptr, nullptr);
        return db;
    };
    // Both statements take four placeholders, in the order insertBatch binds them.
    rawBatches(state, "RawPoolFormat", open,
               "INSERT INTO Objects(Level, GAppName, Container, Type, Name, Tag) VALUES(0, 'Bench', '', 'Bench', ?, '')",
               "INSERT INTO Props(ObjectID, Property, ValueAlpha, ValueNum, PropSource, PropType) VALUES(?, ?, ?, ?, '', 0)");
}

template <typename F>
void timed(benchmark::State& state, const char* key, F call) {
    // The clock spans the whole loop, so seconds per item is the loop's wall time divided by its
    // calls.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) call();
    secondsPerItem[key] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    record(state, key, double(state.iterations()));
}

void RecallPlain(benchmark::State& state) {
    timed(state, "RecallPlain", [] {
        // The call looks up G0-5000 from round 0's batch, so it finds something only when
        // MemorizeManyBus has run first. Benchmarks run in the order they are registered.
        plainCall(QStringLiteral("Recall"), {QStringLiteral("Bench"), QStringLiteral("G0-5000"), QString()});
    });
}

void RecallMnio(benchmark::State& state) {
    // Woken after the bulk load, so that its catalogue holds the pools the load made.
    client::Gadget caller;
    caller.Name = QStringLiteral("Bench");
    // WAKEUP runs once, outside the timed loop.
    if (!instance->MNIO(QStringLiteral("WAKEUP"), {}, {}, caller)) throw std::runtime_error("WAKEUP failed");
    timed(state, "RecallMnio", [] {
        Result<client::Gadget> found = instance->MNIO(QStringLiteral("RECALL"), QStringLiteral("G0-5000"));
        // Any failure or mismatched name throws, which ends the benchmark.
        if (!found || found->Name != u"G0-5000") throw std::runtime_error("MNIO RECALL failed");
    });
}

void EchoFloor(benchmark::State& state) {
    timed(state, "Echo", [] {
        // A minimal round trip, used as the floor the Recall ratios compare against.
        if (!instance->Echo(QStringLiteral("x"))) throw std::runtime_error("Echo failed");
    });
}

}  // namespace

// UseRealTime is needed because the work of the bus benchmarks happens in the server process,
// which this process's CPU time would not show.
BENCHMARK(RawSqliteInsert)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawPoolFormatInsert)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MemorizeManyBus)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RecallPlain)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RecallMnio)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(EchoFloor)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    // The application object is created first, and the types are registered before any call
    // marshals PlainGadgets.
    QCoreApplication app(argc, argv);
    bus::registerBusTypes();
    bus::registerPlainTypes();
    // The private bus starts the server at MNEMORA_SERVER_PATH with MNEMORA_IDLE_EXIT_MS set to
    // 60000.
    theBus = std::make_unique<testing::PrivateBus>(QStringLiteral(MNEMORA_SERVER_PATH),
                                                  testing::PrivateBus::Vars{{QStringLiteral("MNEMORA_IDLE_EXIT_MS"), QStringLiteral("60000")}});
    if (!theBus->failure().isEmpty()) {
        std::fprintf(stderr, "no bus: %s\n", qPrintable(theBus->failure()));
        return 1;
    }
    // The plain calls go over their own connection, separate from the client session's.
    plainConnection = std::make_unique<QDBusConnection>(theBus->connect());
    session = std::make_unique<client::Session>(theBus->connect());
    Result<std::unique_ptr<client::MnemGadget>> created = session->createInstance();
    if (!created) return 1;
    instance = std::move(*created);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // A pair is skipped when either side never ran, for example when a filter left it out. For
    // example, 20 µs against 5 µs prints 4.00x.
    auto ratio = [](const char* a, const char* b) {
        if (!secondsPerItem.count(a) || !secondsPerItem.count(b)) return;
        std::printf("%-14s / %-10s = %.2fx\n", a, b, secondsPerItem[a] / secondsPerItem[b]);
    };
    if (secondsPerItem.count("MemorizeMany"))
        std::printf("MemorizeMany: %.0f gadgets/s\n", 1.0 / secondsPerItem["MemorizeMany"]);
    ratio("MemorizeMany", "RawSqlite");
    ratio("MemorizeMany", "RawPoolFormat");
    ratio("RawPoolFormat", "RawSqlite");
    ratio("RecallPlain", "RecallMnio");
    ratio("RecallPlain", "Echo");
    ratio("RecallMnio", "Echo");
    // Client objects are released before the connections and the bus they use.
    instance.reset();
    session.reset();
    plainConnection.reset();
    theBus.reset();
    return 0;
}
