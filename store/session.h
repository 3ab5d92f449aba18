// Session: what a routine below the server works on, bundled: the instance's context (logs,
// messages, clock), the apartment's pool catalogue and shared records, the instance's open
// pools and registry names, the engine, the file system, the windows, and the memory
// commands it may call upwards. The server builds one for each instance; tests build one
// over a fixture. Every member refers to state owned elsewhere.
#pragma once

#include "engine/db_engine.h"
#include "host/host_context.h"
#include "host/user_interface.h"
#include "store/memory_commands.h"
#include "store/pool_tables.h"
#include "store/routine_context.h"

#include <QString>

#include <cstdint>

namespace mnemora::store {

struct Session {
    RoutineContext& context;
    PoolTables& tables;
    SharedRecords& records;
    OpenPools& pools;
    engine::DBEngine& engine;
    host::HostContext& host;
    ui::UserInterface* windows = nullptr;  // none: nothing is shown
    QString& registryFile;                 // "KDSREG.KDS" once awake
    QString& registryPathFile;             // the Windows directory and the registry file
    const QString& applicationFolder;      // drive path with a trailing "\": the templates live here
    std::int32_t& writeCalls;              // WriteMemGadget calls made by this instance

    // The commands that lower routines call upwards into; null until plugged in.
    Memorizer* memorizer = nullptr;
    Recaller* recaller = nullptr;
    ByIdRecaller* byIdRecaller = nullptr;

    // Releases the engine's read locks (FreeLocks).
    void freeLocks() { engine.idle(engine::kFreeLocks); }
};

}  // namespace mnemora::store
