// The server's bounds, read once from the environment so that tests and users can change
// them: the pause before an ending apartment goes, the idle time before the process leaves,
// the wait for one event handler, and the largest message the server sends.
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

    // Unset, empty or unreadable values keep the defaults; negative ones are taken as 0.
    static ServerConfig fromEnvironment(const QProcessEnvironment& env);
};

}  // namespace mnemora::automation
