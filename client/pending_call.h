// Waiting for a reply the way every client call does: in a local event loop, so that the
// server's calls into this client's event sinks (and anything else queued) run meanwhile.
#pragma once

#include "base/status.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

namespace mnemora::client {

// The reply message once the call has finished; its error as a value when it failed.
Result<QDBusMessage> awaitReply(QDBusPendingCall call);

}  // namespace mnemora::client

#include <QDBusPendingReply>

namespace mnemora::client {

// The reply's single value, or its error.
template <typename T>
Result<T> replyValue(QDBusPendingReply<T> reply) {
    Result<QDBusMessage> message = awaitReply(reply);
    if (!message) return message.error();
    return reply.value();
}

inline Status replyDone(QDBusPendingReply<> reply) { return awaitReply(reply).status(); }

}  // namespace mnemora::client
