// How the client library reports a failed call: as a mnemora::Error value, never an
// exception. The description is the server's message ("Overflow", a routine's failure
// text) without the " (N)" the server appends for a numbered failure; the number is that N
// (6 for Overflow), else 0; the detail is the D-Bus error name (io.mnemora.Error.*, or the
// bus's own, whose message is kept whole).
#pragma once

#include "automation/bus_errors.h"
#include "base/status.h"

#include <QDBusMessage>

namespace mnemora::client {

// The error of a failed reply message. REQUIRES: reply.type() == QDBusMessage::ErrorMessage
// or InvalidMessage (no reply at all).
Error errorOf(const QDBusMessage& reply);

// True iff `error` came from the server with the D-Bus error name `name`.
inline bool isError(const Error& error, const char* name) { return error.detail == QLatin1String(name); }

}  // namespace mnemora::client
