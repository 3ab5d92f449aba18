/*
 * Builds the end-to-end rig in a fixed order and runs one request of each kind against it. make
 * starts the private bus and has the server create and catalogue the pool file and then exit. It
 * then fills the file or takes it from the cache, and finally connects a client that wakes up and
 * finds the middle gadget to set the Workload. requestOf turns an Op into the same four strings
 * for the bus client (busCall) and for the in-process core (CoreInstance::call), and check judges
 * either kind of answer by the same rules.
 */
#include "bench/e2e_rig.h"

#include "bench/e2e_pool.h"
#include "engine/db_engine.h"
#include "host/application_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <type_traits>

#include <unistd.h>

namespace mnemora::bench::e2e {

namespace {

// Pools up to this size are copied for each run, so that what the run stores never reaches
// the cache; larger ones are only read and are linked instead of copied.
constexpr int kCopiedPoolLimit = 100000;
const QString kPoolFile = QStringLiteral("BENCH.MEM");

// Builds a gadget of either kind with element 0 left empty and kProperties properties after it, so
// the arrays hold 11 entries while TotalProperties says 10. Property p carries gadget 7's value
// for p and the number p.
template <typename G>
G tenProperties(const QString& name) {
    G g;
    g.Name = name;
    g.Type = QStringLiteral("Thing");
    g.Container = QStringLiteral("Bench");
    g.GAppName = QStringLiteral("BENCH");
    g.Level = 1;
    g.TotalProperties = kProperties;
    auto add = [&g](const QString& property, const QString& value, double number, const QString& source) {
        // client::Gadget arrays grow by append; store::Gadget arrays are grown to the new index
        // and then set, keeping their earlier entries.
        if constexpr (std::is_same_v<G, client::Gadget>) {
            g.PropertyID.append(0);
            g.Propity.append(property);
            g.Caption.append(property);
            g.ValueAlpha.append(value);
            g.ValueNum.append(number);
            g.PropSource.append(source);
            g.PropType.append(store::kPropTypeInMemory);
        } else {
            // The new element's index is the current length, so the first add lands at 0.
            const int i = g.Propity.size();
            store::redimPropertyArrays(g, i, store::Redim::Preserve);
            g.PropertyID.redimPreserve(i);
            g.Propity.set(i, property);
            g.Caption.set(i, property);
            g.ValueAlpha.set(i, value);
            g.ValueNum.set(i, number);
            g.PropSource.set(i, source);
            g.PropType.set(i, store::kPropTypeInMemory);
        }
    };
    add(QString(), QString(), 0, QString());  // element 0 is unused
    for (int p = 0; p < kProperties; ++p) add(propertyName(p), valueOf(7, p), p, QStringLiteral("None"));
    return g;
}

// The checks of one answer, for records of either side of the bus.
template <typename G>
Status check(Op op, const Workload& work, const G& result, const QString& sent) {
    // Each case looks only at the fields that show the call did its work: the needle's name with
    // its id or its property count, a Name beginning with "1 " for the NAMES WITH request (which
    // expects one hit), or the echoed text.
    bool good = false;
    switch (op) {
    case Op::Memorize:
        good = result.Status.isEmpty() && result.ObjectID > 0;
        break;
    case Op::RecallByName:
        good = result.Name == work.needleName && result.ObjectID == work.needleId;
        break;
    case Op::RecallById:
        good = result.Name == work.needleName && result.TotalProperties == kProperties;
        break;
    case Op::NamesWith:
        good = result.Name.startsWith(QLatin1String("1 "));
        break;
    case Op::Echo:
        good = result.Name == sent;
        break;
    }
    if (good) return Status::ok();
    return Error{0, QStringLiteral("unexpected answer: %1 / %2 / %3").arg(result.Name).arg(result.ObjectID).arg(result.Status)};
}

// The four strings one call sends: the command word, MNP1, MNP2, and for MEMORIZE or Echo the
// stored gadget's name or the echoed text.
struct Request {
    QString word, mnp1, mnp2, name;
};

// For example, Memorize with tag "core" and serial 5 sends MEMORIZE with MNP2 "IN BENCH.MEM" and
// stores "New core-5"; RecallById sends the needle's id in decimal as MNP1.
Request requestOf(Op op, const Workload& work, const QString& tag, int serial) {
    switch (op) {
    case Op::Memorize:
        return {QStringLiteral("MEMORIZE"), QString(), QStringLiteral("IN ") + work.pool,
                QStringLiteral("New %1-%2").arg(tag).arg(serial)};
    case Op::RecallByName:
        return {QStringLiteral("RECALL"), work.needleName, QString(), {}};
    case Op::RecallById:
        return {QStringLiteral("RECALLBYID"), QString::number(work.needleId), QStringLiteral("from ") + work.pool, {}};
    case Op::NamesWith:
        return {QStringLiteral("RECALL"), work.namesWith, work.pool, {}};
    case Op::Echo:
        return {QString(), QString(), QString(), QStringLiteral("echo %1").arg(serial)};
    }
    // Reached only for an Op value outside the enum's five.
    return {};
}

// Copies to a ".part" file first and renames it over the target only after the copy succeeded, so
// the target never holds a partial copy. Both removals are needed because QFile::copy and
// QFile::rename do not overwrite an existing file.
Status copyReplacing(const QString& from, const QString& to) {
    const QString partial = to + QStringLiteral(".part");
    QFile::remove(partial);
    if (!QFile::copy(from, partial)) return Error{0, QStringLiteral("cannot copy %1 to %2").arg(from, partial)};
    QFile::remove(to);
    if (!QFile::rename(partial, to)) return Error{0, QStringLiteral("cannot rename %1").arg(partial)};
    return Status::ok();
}

// How activation starts the server: the built executable, or the command line
// MNEMORA_BENCH_SERVER_EXEC gives (the same server under a profiler, for scripts/instructions).
QString serverExec() {
    const QString given = qEnvironmentVariable("MNEMORA_BENCH_SERVER_EXEC");
    // An empty variable counts as unset.
    return given.isEmpty() ? QStringLiteral(MNEMORA_SERVER_PATH) : given;
}

}  // namespace

client::Gadget newBusGadget(const QString& name) { return tenProperties<client::Gadget>(name); }
store::Gadget newStoreGadget(const QString& name) { return tenProperties<store::Gadget>(name); }

// Echo bypasses MNIO: its text is put into a gadget's Name so check can judge it like the other
// answers.
Status busCall(client::MnemGadget& instance, Op op, const Workload& work, const QString& tag, int serial) {
    const Request r = requestOf(op, work, tag, serial);
    if (op == Op::Echo) {
        Result<QString> echoed = instance.Echo(r.name);
        if (!echoed) return echoed.error();
        client::Gadget g;
        g.Name = *echoed;
        return check(op, work, g, r.name);
    }
    QString mnp1 = r.mnp1, mnp2 = r.mnp2;
    // Only MEMORIZE carries a gadget; the other calls send an empty one.
    client::Gadget g1 = op == Op::Memorize ? newBusGadget(r.name) : client::Gadget{};
    client::Gadget g2, g3;
    Result<client::Gadget> result = instance.MNIO(r.word, mnp1, mnp2, g1, g2, g3);
    if (!result) return result.error();
    return check(op, work, *result, r.name);
}

CoreInstance::CoreInstance(const QProcessEnvironment& env)
    : host_(std::make_shared<host::HostContext>(env, QString())) {
    std::shared_ptr<engine::DBEngine> engine = engine::createEngine();
    // The resolver holds its own share of host_, so the host stays alive as long as the engine
    // keeps the lambda.
    engine->setPathResolver([host = host_](const QString& path) { return host->resolve(path); });
    apartment_.engine = std::move(engine);
    apartment_.host = host_;
    // On failure the apartment's applicationFolder keeps its default value.
    Result<QString> folder = host::applicationFolder(*host_, env.value(QStringLiteral("MNEMORA_APP_DIR")));
    if (folder) apartment_.applicationFolder = *folder;
    // The core is made last, once the apartment holds the engine, the host and the folder.
    core_ = std::make_unique<server::MnemGadget>(apartment_);
}

Result<store::Gadget> CoreInstance::mnio(const QString& word, const QString& mnp1, const QString& mnp2,
                                         const store::Gadget& g1) {
    // Events go to NoEvents, and the callback runs QCoreApplication::processEvents.
    server::Platform platform{*host_, events_, [] { QCoreApplication::processEvents(); }, nullptr};
    QString p1 = mnp1, p2 = mnp2;
    // Mnio works on these copies, so the caller's strings and gadget stay as they were.
    store::Gadget G1 = g1, G2, G3;
    Result<server::MnioOutcome> outcome = server::Mnio(commands_, *core_, platform, word, p1, p2, G1, G2, G3);
    if (!outcome) return outcome.error();
    return std::move(outcome->result);
}

Status CoreInstance::call(Op op, const Workload& work, int serial) {
    // The tag "core" marks names stored through this path; for example, serial 3 gives "New
    // core-3".
    const Request r = requestOf(op, work, QStringLiteral("core"), serial);
    Result<store::Gadget> result =
        mnio(r.word, r.mnp1, r.mnp2, op == Op::Memorize ? newStoreGadget(r.name) : store::Gadget{});
    if (!result) return result.error();
    return check(op, work, *result, r.name);
}

Result<std::unique_ptr<Rig>> Rig::make(int gadgets, const QString& cacheDir) {
    // new is used because the constructor is private, so make_unique could not call it.
    std::unique_ptr<Rig> rig(new Rig);
    rig->gadgets_ = gadgets;
    // The bus is built first; its failure text is empty when it came up.
    rig->bus_ = std::make_unique<testing::PrivateBus>(serverExec());
    if (!rig->bus_->failure().isEmpty()) return Error{0, rig->bus_->failure()};
    // Each step needs the one before: the pool must exist and the server must have left before
    // placePool touches the file, and connect needs the placed pool to find the needle.
    if (Status s = rig->catalogue(); !s) return s.error();
    if (Status s = rig->placePool(cacheDir); !s) return s.error();
    if (Status s = rig->connect(); !s) return s.error();
    return rig;
}

QString Rig::poolFile() const { return bus_->driveD() + u'/' + kPoolFile; }

// The pool is made and catalogued by the server itself; then the server must let go of it
// (its last apartment ends and it leaves) before the file is filled or replaced.
Status Rig::catalogue() {
    {
        // The session lives in this block so that it is closed before waiting for the server to
        // leave.
        client::Session session(bus_->connect());
        Result<std::unique_ptr<client::MnemGadget>> instance = session.createInstance();
        if (!instance) return instance.error();
        client::Gadget caller;
        caller.Name = QStringLiteral("E2EBench");
        if (Result<client::Gadget> woke = (*instance)->MNIO(QStringLiteral("WAKEUP"), {}, {}, caller); !woke)
            return woke.error();
        // Storing a seed gadget into a new path makes the server create and catalogue the pool
        // file.
        Result<client::Gadget> stored = (*instance)->MNIO(QStringLiteral("MEMORIZE"), QString(),
                                                          QStringLiteral("IN D:\\") + kPoolFile, newBusGadget(QStringLiteral("Seed")));
        if (!stored) return stored.error();
        if (!stored->Status.isEmpty()) return Error{0, QStringLiteral("the pool was not made: ") + stored->Status};
        // Release ends the instance; after the disconnect and the end of the session, the server
        // has no apartment left.
        if (Status released = (*instance)->Release(); !released) return released;
        bus_->disconnect(session.bus().name());
    }
    // Waits until the server process is gone, so no process holds the file while it is filled or
    // replaced.
    bus_->waitUntilNoServer();
    return Status::ok();
}

Status Rig::placePool(const QString& cacheDir) {
    QDir().mkpath(cacheDir);
    // For example, 50000 gadgets use pool-50000.mem and are copied, while 1000000 exceed
    // kCopiedPoolLimit and are linked.
    const QString cached = cacheDir + QStringLiteral("/pool-%1.mem").arg(gadgets_);
    const QString pool = poolFile();
    const bool linked = gadgets_ > kCopiedPoolLimit;
    if (QFileInfo::exists(cached)) {
        // The freshly catalogued pool gives the server's current schema for comparison with the
        // cached one; a cache whose schema cannot be read is discarded too.
        Result<QString> made = schemaOf(pool);
        if (!made) return made.error();
        Result<QString> kept = schemaOf(cached);
        if (!kept || *kept != *made) {
            // The pool format changed since the cache was filled: fill it again.
            QFile::remove(cached);
            // The WAL and shared-memory files go with it, so no old log is applied to a later file
            // of the same name.
            QFile::remove(cached + QStringLiteral("-wal"));
            QFile::remove(cached + QStringLiteral("-shm"));
        }
    }
    if (!QFileInfo::exists(cached)) {
        QElapsedTimer timer;
        timer.start();
        // The pool is filled in place at the catalogued path and then saved to the cache, moved
        // for large pools and copied for small ones.
        if (Status s = fillPool(pool, gadgets_); !s) return s;
        // For example, 12345 ms gives "filled in 12.3 s".
        origin_ = QStringLiteral("filled in %1 s").arg(timer.elapsed() / 1000.0, 0, 'f', 1);
        if (linked) {
            // Moved, not copied: a million gadgets make more than a gigabyte.
            if (!QFile::rename(pool, cached)) {
                // When the move fails, the pool is copied instead.
                if (Status s = copyReplacing(pool, cached); !s) return s;
            }
        } else if (Status s = copyReplacing(pool, cached); !s) {
            return s;
        }
    } else {
        origin_ = QStringLiteral("cached");
    }
    // A copied pool needs a fresh copy only when it came from the cache; a freshly filled one
    // already holds its data.
    if (!linked) return origin_ == QLatin1String("cached") ? copyReplacing(cached, pool) : Status::ok();
    // Whatever the pool path still holds (the catalogued file, or the original when the move fell
    // back to a copy) is removed so the symbolic link can take its place.
    QFile::remove(pool);
    if (!QFile::link(cached, pool)) return Error{0, QStringLiteral("cannot link %1").arg(cached)};
    return Status::ok();
}

Status Rig::connect() {
    session_ = std::make_unique<client::Session>(bus_->connect());
    Result<std::unique_ptr<client::MnemGadget>> instance = session_->createInstance();
    if (!instance) return instance.error();
    instance_ = std::move(*instance);
    client::Gadget caller;
    caller.Name = QStringLiteral("E2EBench");
    if (Result<client::Gadget> woke = instance_->MNIO(QStringLiteral("WAKEUP"), {}, {}, caller); !woke)
        return woke.error();
    // The needle is the middle gadget; for example, gadget 50000 of 100000.
    const int middle = gadgets_ / 2;
    work_.needleName = gadgetName(middle);
    // Colour is property 0 of that gadget and Serial its serial, so the serial criterion alone
    // narrows the match to this gadget.
    work_.namesWith = QStringLiteral("NAMES WITH: Colour=%1, Serial=%2")
                          .arg(valueOf(middle, 0), serialOf(middle));
    work_.pool = kPoolFile;
    // This RECALL both checks that the pool holds the needle and learns its ObjectID for
    // RecallById.
    Result<client::Gadget> found = instance_->MNIO(QStringLiteral("RECALL"), work_.needleName);
    if (!found) return found.error();
    if (found->Name != work_.needleName)
        return Error{0, QStringLiteral("the pool does not hold %1: %2").arg(work_.needleName, found->Name)};
    work_.needleId = found->ObjectID;
    // The process that answered stays the server of this rig: the client holds an instance.
    serverPid_ = bus_->serverPid();
    return Status::ok();
}

CoreInstance& Rig::core() {
    // Made on first use only and woken once the way the server would be; the WAKEUP answer is not
    // checked.
    if (!core_) {
        core_ = std::make_unique<CoreInstance>(bus_->clientEnvironment());
        store::Gadget caller;
        caller.Name = QStringLiteral("E2EBenchCore");
        (void)core_->mnio(QStringLiteral("WAKEUP"), {}, {}, caller);
    }
    return *core_;
}

qint64 Rig::serverPeakKiB() const {
    // Reads the VmHWM line, for example "VmHWM:   51234 kB" gives 51234; a missing file, line or
    // number gives 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(serverPid_));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

}  // namespace mnemora::bench::e2e

namespace mnemora::bench::e2e {

double Rig::serverCpuSeconds() const {
    // Returns 0 when the process file cannot be read.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(serverPid_));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    // The command name may hold blanks: the fields are counted from after its ")".
    const QByteArray line = stat.readAll();
    // Skipping ") " leaves the state field first, so indexes 11 and 12 are fields 14 and 15 of the
    // line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();  // utime, stime
    // Ticks are divided by the clock rate; for example, 250 ticks at 100 per second are 2.5 s.
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace mnemora::bench::e2e
