// EventSink: a client's handlers for the three events of an instance. Any handler may be
// left empty. The by-reference values (Cancel, BT of Backtalk2) go back to the server as
// the handler leaves them. A handler may call the server again, the same instance included.
#pragma once

#include "automation/bus_types.h"

#include <QString>

#include <functional>

namespace mnemora::client {

using Gadget = bus::Gadget;

struct EventSink {
    std::function<void(qint32 done, qint32 toDo, bool& cancel)> RecallStatus;
    std::function<void(const QString& BT)> Backtalk;
    std::function<void(Gadget& BT)> Backtalk2;
};

}  // namespace mnemora::client
