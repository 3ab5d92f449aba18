/*
 * Every error reply is made by errorReply(), which folds the number into the single message
 * string. replyError() sends that reply on the call's own connection.
 */
#include "automation/error_reply.h"

#include "automation/bus_errors.h"

#include <QDBusConnection>

namespace mnemora::automation {

QDBusMessage errorReply(const QDBusMessage& call, const char* name, const QString& message) {
    return call.createErrorReply(QString::fromLatin1(name), message);
}

QDBusMessage errorReply(const QDBusMessage& call, const char* name, const Error& error) {
    return errorReply(call, name, bus::errorMessage(error.description, error.number));
}

void replyError(const QDBusContext& context, const char* name, const QString& message) {
    // Marking the reply delayed stops Qt from also sending the method's return value after this
    // error.
    context.setDelayedReply(true);
    context.connection().send(errorReply(context.message(), name, message));
}

void replyError(const QDBusContext& context, const char* name, const Error& error) {
    replyError(context, name, bus::errorMessage(error.description, error.number));
}

}  // namespace mnemora::automation
