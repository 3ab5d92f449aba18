/*
 * Blocks until a pending D-Bus call finishes by running a local QEventLoop that the call's watcher
 * quits, so incoming calls are served in the meantime.
 */
#include "client/pending_call.h"

#include "client/client_errors.h"

#include <QDBusPendingCallWatcher>
#include <QEventLoop>

namespace mnemora::client {

Result<QDBusMessage> awaitReply(QDBusPendingCall call) {
    if (!call.isFinished()) {
        QEventLoop loop;
        QDBusPendingCallWatcher watcher(call);
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QDBusMessage reply = call.reply();
    // An error reply, or any message that is not a plain reply, becomes an Error through errorOf.
    if (call.isError() || reply.type() != QDBusMessage::ReplyMessage) return errorOf(reply);
    return reply;
}

}  // namespace mnemora::client
