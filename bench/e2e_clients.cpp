/*
 * Runs several bus clients at once as worker processes: this same executable started with
 * kWorkerFlag, which sends it to workerMain, talking to the parent over a line protocol on stdin
 * and stdout. A worker answers "ready" once, after it has woken the server. After that it answers
 * each "<op> <ms>" line with "<calls> <micros>", each "mixed <ms>" line with "op:us" pairs, and
 * any failure with "error ...". Crowd::start launches the workers and waits for every "ready".
 * round and mixedRound first write their command to all the workers they use and only then read
 * the answers, so the workers run at the same time. The destructor sends "quit".
 */
#include "bench/e2e_clients.h"

#include "client/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <iostream>
#include <string>

namespace mnemora::bench::e2e {

namespace {

// Indexed by int(Op) in round and turned back into Op by opIndex in the worker, so every Op a
// round is given must have a value below 5.
const char* const kOpNames[] = {"memorize", "recall-name", "recall-id", "names-with", "echo"};
constexpr char kMixed[] = "mixed";
// The mixed answer names a call by its place in this array, not by its Op value, so parent and
// worker must share this order.
constexpr Op kMixedOps[] = {Op::Memorize, Op::RecallByName, Op::RecallById, Op::NamesWith};

// 5 is the length of kOpNames; an unknown name gives -1, and the worker answers that with "error
// unknown".
int opIndex(const std::string& name) {
    for (int i = 0; i < 5; ++i)
        if (name == kOpNames[i]) return i;
    return -1;
}

}  // namespace

// All processes are started before any is waited on, so their startups and server wake-ups
// overlap. If any worker fails or answers something other than "ready", the error is returned and
// the unique_ptr's destruction runs ~Crowd on every worker already started.
Result<std::unique_ptr<Crowd>> Crowd::start(Rig& rig, int clients, const QString& program) {
    std::unique_ptr<Crowd> crowd(new Crowd);
    const Workload& work = rig.workload();
    for (int i = 0; i < clients; ++i) {
        auto worker = std::make_unique<QProcess>();
        worker->setProcessEnvironment(rig.clientEnvironment());
        worker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        worker->start(program, {QString::fromLatin1(kWorkerFlag), QStringLiteral("w%1").arg(i), work.needleName,
                                QString::number(work.needleId), work.namesWith, work.pool});
        crowd->workers_.push_back(std::move(worker));
    }
    for (auto& worker : crowd->workers_) {
        Result<QByteArray> line = crowd->readLine(*worker);
        if (!line) return line.error();
        if (*line != "ready") return Error{0, QStringLiteral("worker: ") + QString::fromUtf8(*line)};
    }
    return crowd;
}

// Sends quit to every worker before waiting on any, so they end in parallel. Each worker gets up
// to 10 s before it is killed. Closing the write channel also gives the worker end of input in
// case it missed the quit line.
Crowd::~Crowd() {
    for (auto& worker : workers_) {
        worker->write("quit\n");
        worker->closeWriteChannel();
    }
    for (auto& worker : workers_) {
        if (!worker->waitForFinished(10000)) worker->kill();
    }
}

// Waits in steps of 1 s until a whole line is buffered. It fails only when the process has stopped
// with no complete line left, so a worker that hangs while still running blocks here.
Result<QByteArray> Crowd::readLine(QProcess& worker) {
    while (!worker.canReadLine()) {
        if (worker.state() == QProcess::NotRunning) return Error{0, QStringLiteral("a worker ended early")};
        worker.waitForReadyRead(1000);
    }
    return worker.readLine().trimmed();
}

// Uses workers 0..clients-1, so clients must not exceed the number started. Each worker's rate is
// calls*1e6/micros, and the rates are summed: 5000 calls in 1000000 us is 5000/s, and two such
// workers give 10000/s.
Result<double> Crowd::round(Op op, int clients, int ms) {
    const QByteArray command = QByteArray(kOpNames[int(op)]) + ' ' + QByteArray::number(ms) + '\n';
    for (int i = 0; i < clients; ++i) workers_[i]->write(command);
    for (int i = 0; i < clients; ++i) workers_[i]->waitForBytesWritten(1000);
    double perSecond = 0;
    for (int i = 0; i < clients; ++i) {
        Result<QByteArray> line = readLine(*workers_[i]);
        if (!line) return line.error();
        const QList<QByteArray> fields = line->split(' ');
        if (fields.value(0) == "error") return Error{0, QStringLiteral("worker: ") + QString::fromUtf8(*line)};
        const double calls = fields.value(0).toDouble(), micros = fields.value(1).toDouble();
        // A zero or unparsable time is rejected rather than divided by.
        if (micros <= 0) return Error{0, QStringLiteral("worker answered: ") + QString::fromUtf8(*line)};
        perSecond += calls * 1e6 / micros;
    }
    return perSecond;
}

Result<std::map<Op, std::vector<double>>> Crowd::mixedRound(int ms) {
    const QByteArray command = QByteArray(kMixed) + ' ' + QByteArray::number(ms) + '\n';
    for (auto& worker : workers_) worker->write(command);
    for (auto& worker : workers_) worker->waitForBytesWritten(1000);
    std::map<Op, std::vector<double>> latencies;
    for (auto& worker : workers_) {
        Result<QByteArray> line = readLine(*worker);
        if (!line) return line.error();
        if (line->startsWith("error")) return Error{0, QStringLiteral("worker: ") + QString::fromUtf8(*line)};
        // "op:us op:us ...", op being the call's place in kMixedOps.
        for (const QByteArray& call : line->split(' ')) {
            const qsizetype colon = call.indexOf(':');
            const int op = call.left(colon).toInt();
            // With no colon, left(-1) returns the whole text, so the colon < 0 check is what
            // rejects it.
            if (colon < 0 || op < 0 || op >= int(std::size(kMixedOps)))
                return Error{0, QStringLiteral("worker answered: ") + QString::fromUtf8(call)};
            latencies[kMixedOps[op]].push_back(call.mid(colon + 1).toDouble());
        }
    }
    return latencies;
}

namespace {

// The worker's side of a mixed round: calls in turn, each timed; its answer line.
std::string mixedCalls(client::MnemGadget& instance, const Workload& work, const QString& tag, int& serial, long ms) {
    std::string line;
    QElapsedTimer round, call;
    round.start();
    // The first call is chosen from the tag's digits: "w3" starts at k=3, NAMES WITH. Workers
    // therefore begin on different calls and the mix is staggered.
    for (int k = tag.mid(1).toInt(); round.elapsed() < ms; ++k) {
        const int op = k % int(std::size(kMixedOps));
        call.start();
        // serial lives across rounds in workerMain, so this worker never reuses a serial.
        const Status status = busCall(instance, kMixedOps[op], work, tag, ++serial);
        const qint64 micros = call.nsecsElapsed() / 1000;
        // One failed call ends the round, and the latencies gathered so far are dropped.
        if (!status) return "error " + status.description().toStdString();
        if (!line.empty()) line += ' ';
        line += std::to_string(op) + ':' + std::to_string(micros);
    }
    return line;
}

}  // namespace

int workerMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int at = int(args.indexOf(QString::fromLatin1(kWorkerFlag)));
    // Needs the flag plus five values: tag, needle name, needle id, criteria text and pool.
    if (at < 0 || args.size() < at + 6) {
        std::printf("error usage\n");
        return 2;
    }
    const QString tag = args[at + 1];
    Workload work{args[at + 2], args[at + 3].toInt(), args[at + 4], args[at + 5]};

    client::Session session;
    Result<std::unique_ptr<client::MnemGadget>> instance = session.createInstance();
    client::Gadget caller;
    caller.Name = QStringLiteral("E2EBench ") + tag;
    if (instance) {
        // WAKEUP must succeed before "ready" is printed, so Crowd::start's wait includes
        // connecting and waking the server. A failure here is folded into instance's error.
        if (Result<client::Gadget> woke = (*instance)->MNIO(QStringLiteral("WAKEUP"), {}, {}, caller); !woke)
            instance = woke.error();
    }
    if (!instance) {
        std::printf("error %s\n", qPrintable(instance.error().description));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int serial = 0;
    std::string name;
    long ms = 0;
    // Each command is a name and a millisecond count. "quit", end of input, or a name with no
    // number after it ends the worker.
    while (std::cin >> name && name != "quit" && std::cin >> ms) {
        if (name == kMixed) {
            std::printf("%s\n", mixedCalls(**instance, work, tag, serial, ms).c_str());
            std::fflush(stdout);
            continue;
        }
        const int op = opIndex(name);
        if (op < 0) {
            std::printf("error unknown %s\n", name.c_str());
            std::fflush(stdout);
            continue;
        }
        long calls = 0;
        qint64 nanos = 0;
        QElapsedTimer timer;
        Status status = Status::ok();
        // Only the time spent inside calls is summed, and the loop stops once that sum reaches ms
        // (ms=1000 means 1e9 ns). The worker's wall time for a round is therefore slightly longer
        // than ms.
        while (nanos < ms * 1000000) {
            timer.start();
            status = busCall(**instance, Op(op), work, tag, ++serial);
            nanos += timer.nsecsElapsed();
            if (!status) break;
            ++calls;
        }
        const qint64 micros = nanos / 1000;
        // On a failure only the error is reported; the calls already made are not.
        if (status) std::printf("%ld %lld\n", calls, static_cast<long long>(micros));
        else std::printf("error %s\n", qPrintable(status.description()));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace mnemora::bench::e2e
