// The server's bounds, read once from the environment so that tests and users can change
// them: the pause before an ending apartment goes, the idle time before the process leaves,
// the wait for one event handler, the largest message the server sends, and how far one
// client may nest calls and how much it may hold (apartments, instances, recordsets).
#pragma once

#include <QProcessEnvironment>

namespace mnemora::automation {

struct ServerConfig {
    int terminationPauseMs = 1000;  // MNEMORA_TERMINATION_PAUSE_MS: the pause of an ending apartment
    int idleExitMs = 5000;          // MNEMORA_IDLE_EXIT_MS: no apartment for this long ends the process
    int eventTimeoutMs = 30000;     // MNEMORA_EVENT_TIMEOUT_MS: an event handler silent this long is skipped
    qint64 maxMessageBytes = 64ll * 1024 * 1024;  // MNEMORA_MAX_MESSAGE_BYTES: larger answers are refused
    int maxSinksPerInstance = 64;
    int traceKeep = 200;  // MNEMORA_TRACE_KEEP: saved traces "Trace.QXB" keeps; 0 keeps all
    // MNEMORA_MAX_NESTING: calls of one apartment on the stack at once (a handler's call made
    // inside an event, or a call that arrives while the apartment's call yields, nests).
    int maxNesting = 64;
    // MNEMORA_MAX_APARTMENTS: client connections served at once; by default as many as the
    // open-file limit holds (see apartmentsForFileLimit).
    int maxApartments = apartmentsForFileLimit(kDefaultOpenFiles);
    int maxInstancesPerApartment = 64;    // MNEMORA_MAX_INSTANCES: live instances of one connection
    int maxRecordsetsPerInstance = 256;   // MNEMORA_MAX_RECORDSETS: open recordsets of one instance
    // MNEMORA_APP_IDLE_MS: an application's apartment of the plain interface ends after this
    // long without a call.
    int appIdleMs = 60000;
    // MNEMORA_MAX_PROPERTIES: properties one gadget of the plain interface may carry.
    int maxPlainProperties = 1000000;

    static constexpr qint64 kDefaultOpenFiles = 1024;
    // Open files one apartment may hold (its registry, pools and their journals, the system
    // database, text files), and those the process keeps for itself (bus, windows, libraries).
    static constexpr int kFilesPerApartment = 16;
    static constexpr int kFilesOfTheProcess = 64;
    static constexpr int kMostApartments = 256;
    // The apartments an open-file limit of `openFiles` leaves room for: at least 1, at most
    // kMostApartments.
    static constexpr int apartmentsForFileLimit(qint64 openFiles) {
        const qint64 fit = (openFiles - kFilesOfTheProcess) / kFilesPerApartment;
        return fit < 1 ? 1 : fit > kMostApartments ? kMostApartments : static_cast<int>(fit);
    }

    // Unset, empty or unreadable values keep the defaults; negative ones are taken as 0, and
    // the nesting, apartment, instance and recordset bounds are at least 1. `openFiles` is
    // the process's open-file limit, which the default number of apartments follows.
    static ServerConfig fromEnvironment(const QProcessEnvironment& env, qint64 openFiles = kDefaultOpenFiles);
};

}  // namespace mnemora::automation
