// InstanceState: everything one MnemGadget instance owns: its modes, its logs and their
// counters, its start-up records, its registry names and its open pools. It is created
// empty with the instance and handed explicitly to whatever works on the instance.
#pragma once

#include "store/gadget.h"
#include "store/pool_tables.h"

#include <QString>

#include <cstdint>

namespace mnemora::server {

// The time text of the last log key issued, written again only when the time has moved.
struct LogKeyTime {
    bool valid = false;
    float seconds = 0;
    QString text;
};

struct InstanceState {
    bool DevelopmentMode = false;
    bool TraceOn = false;  // off until WAKEUP; while off, keys stop advancing once a trace key exists

    std::int32_t ErrorCount = 0;  // error keys issued
    std::int32_t TraceCount = 0;  // trace keys issued
    QString LastErrorKey;
    QString LastTraceKey;
    store::Gadget ErrorLog;
    store::Gadget TraceLog;
    LogKeyTime KeyTime;

    store::Gadget StatusGadget;  // "QXB Status": facts of instance creation and start-up
    store::Gadget WakeResult;
    store::Gadget SelfGadget;
    store::Gadget UserGadget;
    std::int32_t RecallScope = 0;
    QString RegistryFile;
    QString RegistryPathFile;

    store::OpenPools Pools;
    std::int32_t WriteCalls = 0;  // WriteMemGadget calls made by this instance

    bool InstanceInitialised = false;  // class start-up work has run
    bool StartUpDone = false;          // the WAKEUP sequence has run once
};

}  // namespace mnemora::server
