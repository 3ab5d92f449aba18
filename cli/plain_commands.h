// import, export and watch: the mnemora commands that go through the server's plain
// interface (io.mnemora.Memory1) rather than an instance's MNIO. They move gadgets as JSON
// Lines (plain_format.h) and answer with the exit codes of Cli::Code.
#pragma once

#include <QDBusConnection>
#include <QTextStream>

#include <csignal>

namespace mnemora::cli {

struct PlainContext {
    QDBusConnection bus;
    QString app;  // the application the calls are made for
    QTextStream& out;
    QTextStream& err;
    bool json = false;
};

// Stores the gadgets of `file` ("-" for stdin) in `pool` (a clause, "IN ..."), batch by
// batch. A bad line stops the import before its batch is sent: the batches before it stay
// stored, nothing of its own batch is. A progress bar goes to stderr when it is a terminal.
int importGadgets(PlainContext& context, const QString& pool, const QString& file);

// Writes every gadget of `pool` (a clause, "FROM ...") as one line each, by ObjectID.
int exportGadgets(PlainContext& context, const QString& pool);

// Prints every Changed signal as one line until SIGINT or SIGTERM, then exits 0. The signals
// must be blocked in every thread but the caller's (see StopSignalsToMainThread).
int watchChanges(PlainContext& context);

// SIGINT and SIGTERM for the main thread alone: blocked while it lives, so that the threads
// started meanwhile (the bus connection's) inherit the block, and open again in the calling
// thread when it ends. Made first in main(), ended once the bus is connected.
class StopSignalsToMainThread {
public:
    StopSignalsToMainThread();
    ~StopSignalsToMainThread() { open(); }
    void open();

private:
    sigset_t stops_;
    bool blocked_ = false;
};

}  // namespace mnemora::cli
