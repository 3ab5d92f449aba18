// Session: a client's link to the MnemoraGadget server over one bus connection. The
// connection is the client's apartment: every instance created through one connection
// shares the server-side tables and flags; another connection is another apartment. The
// first call starts the server through D-Bus activation when it is not running.
// REQUIRES: a QCoreApplication (calls wait in local event loops).
#pragma once

#include "client/mnem_gadget_proxy.h"
#include "base/status.h"

#include <QDBusConnection>

#include <memory>

namespace mnemora::client {

struct SessionOptions {
    // How long one call may take before it fails with NoReply (RECALL over many pools is slow).
    int callTimeoutMs = 10 * 60 * 1000;
};

class Session {
public:
    explicit Session(QDBusConnection bus = QDBusConnection::sessionBus(), SessionOptions options = {});

    QDBusConnection bus() const { return bus_; }
    bool connected() const { return bus_.isConnected(); }

    // A new instance in this connection's apartment.
    Result<std::unique_ptr<MnemGadget>> createInstance();

private:
    QDBusConnection bus_;
    SessionOptions options_;
};

}  // namespace mnemora::client
