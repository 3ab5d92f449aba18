// ApartmentState: what the instances of one apartment (one client connection) share: the
// pool catalogue, the shared records and constants, the termination and cancel flags, the
// windows, the database engine and the clock. Apartments never share it. It is not copied
// or moved: windows and instances keep a reference to it for the apartment's lifetime.
#pragma once

#include "engine/db_engine.h"
#include "host/clock.h"
#include "host/host_context.h"
#include "host/user_interface.h"
#include "store/pool_tables.h"
#include "store/time_text.h"

#include <QString>

#include <functional>
#include <memory>

namespace mnemora::server {

struct SharedConstants {
    QString CR;
    QString LF;
    QString CRLF;  // the line break of every message and multi-line text
    QString Quote;
    QString Apostrophe;
    QString WindowsDir;  // with a trailing "\"; set when the Windows directory is taken
};

struct ApartmentState {
    ApartmentState() = default;
    ApartmentState(const ApartmentState&) = delete;
    ApartmentState& operator=(const ApartmentState&) = delete;

    store::PoolTables Tables;
    store::SharedRecords Records;
    SharedConstants Constants;
    bool TerminationFlag = false;  // an instance has ended: the next call ends the apartment
    bool UserCancelFlag = false;   // set by the progress window's Cancel button

    // The platform pieces, installed by whoever creates the apartment. Without windows,
    // messages are dropped and message boxes answer with their default button.
    std::shared_ptr<ui::UserInterface> windows;
    std::shared_ptr<engine::DBEngine> engine;
    std::shared_ptr<host::HostContext> host;  // the process's file system, shared by its apartments
    std::shared_ptr<const host::Clock> clock = std::make_shared<host::SystemClock>();
    store::TimeText timeText;
    QString applicationFolder;  // drive path with a trailing "\", where "Trace.QXB" lives
    int traceKeep = 200;        // saved traces "Trace.QXB" keeps, the newest; 0 keeps all
    int tracesSincePrune = 0;   // saves since the oldest beyond traceKeep were last removed
    // Waits between the attempts of a write another connection holds locked. The transport
    // installs one that keeps serving its message loop; without one the thread sleeps.
    std::function<void(double seconds)> lockWait;
};

}  // namespace mnemora::server
