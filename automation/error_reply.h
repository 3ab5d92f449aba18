// How the server answers a call with a failure: an error reply with one of the names of
// bus_errors.h and exactly one string argument, the message (a classic error number goes
// into its text). Every error reply the server sends is made here, so none carries more.
#pragma once

#include "base/status.h"

#include <QDBusContext>
#include <QDBusMessage>

namespace mnemora::automation {

// The error reply to `call`.
QDBusMessage errorReply(const QDBusMessage& call, const char* name, const QString& message);
QDBusMessage errorReply(const QDBusMessage& call, const char* name, const Error& error);

// Answers the call `context` serves now with that error reply; the method's own return value
// is then not sent. REQUIRES: context.calledFromDBus().
void replyError(const QDBusContext& context, const char* name, const QString& message);
void replyError(const QDBusContext& context, const char* name, const Error& error);

}  // namespace mnemora::automation
