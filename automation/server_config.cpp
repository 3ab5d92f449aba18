/*
 * Builds a ServerConfig from its defaults and the environment: each variable that parses as a
 * whole number replaces its field, clamped to the range that field allows.
 */
#include "automation/server_config.h"

#include <algorithm>
#include <limits>

namespace mnemora::automation {

namespace {

// Clamps into [least, largest T]: with least 0, "-5" gives 0, and "3000000000" read into an int
// gives 2147483647.
template <typename T>
void read(const QProcessEnvironment& env, const char* name, T& value, qint64 least = 0) {
    bool ok = false;
    const qint64 number = env.value(QString::fromLatin1(name)).toLongLong(&ok);
    if (ok) value = static_cast<T>(std::clamp<qint64>(number, least, std::numeric_limits<T>::max()));
}

}  // namespace

ServerConfig ServerConfig::fromEnvironment(const QProcessEnvironment& env, qint64 openFiles) {
    ServerConfig config;
    // Set before the variables are read, so MNEMORA_MAX_APARTMENTS overrides it; 4096 open files
    // give (4096 - 64) / 16 = 252.
    config.maxApartments = apartmentsForFileLimit(openFiles);
    read(env, "MNEMORA_TERMINATION_PAUSE_MS", config.terminationPauseMs);
    read(env, "MNEMORA_IDLE_EXIT_MS", config.idleExitMs);
    read(env, "MNEMORA_EVENT_TIMEOUT_MS", config.eventTimeoutMs);
    read(env, "MNEMORA_MAX_MESSAGE_BYTES", config.maxMessageBytes);
    read(env, "MNEMORA_TRACE_KEEP", config.traceKeep);
    read(env, "MNEMORA_MAX_NESTING", config.maxNesting, 1);
    read(env, "MNEMORA_MAX_APARTMENTS", config.maxApartments, 1);
    read(env, "MNEMORA_MAX_INSTANCES", config.maxInstancesPerApartment, 1);
    read(env, "MNEMORA_MAX_RECORDSETS", config.maxRecordsetsPerInstance, 1);
    read(env, "MNEMORA_APP_IDLE_MS", config.appIdleMs);
    read(env, "MNEMORA_MAX_PROPERTIES", config.maxPlainProperties);
    return config;
}

}  // namespace mnemora::automation
