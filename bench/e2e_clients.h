// Several clients at once: worker processes (this executable started with --e2e-worker),
// each with its own bus connection and so its own apartment on the server, driven over
// their standard input. A round runs one kind of call on the first k workers together for
// a fixed time; its throughput is the sum of the workers' calls per second.
#pragma once

#include "bench/e2e_rig.h"
#include "base/status.h"

#include <QProcess>

#include <map>
#include <memory>
#include <vector>

namespace mnemora::bench::e2e {

inline constexpr char kWorkerFlag[] = "--e2e-worker";

class Crowd {
public:
    // Starts `clients` workers on the rig's bus; each wakes the server up before it answers.
    static Result<std::unique_ptr<Crowd>> start(Rig& rig, int clients, const QString& program);
    ~Crowd();

    // Calls per second of the first `clients` workers making `op` calls for `ms` each.
    Result<double> round(Op op, int clients, int ms);
    // Every worker makes MEMORIZE, RECALL by name, RECALLBYID and NAMES WITH calls in turn
    // (each starting at another one) for `ms`; the latency of every call, in us, by call.
    Result<std::map<Op, std::vector<double>>> mixedRound(int ms);

private:
    Crowd() = default;
    Result<QByteArray> readLine(QProcess& worker);
    std::vector<std::unique_ptr<QProcess>> workers_;
};

// The worker's main: args after kWorkerFlag are its tag, the needle's name and identifier,
// the criteria text and the pool.
int workerMain(int argc, char** argv);

}  // namespace mnemora::bench::e2e
