/*
 * Turns a failed D-Bus reply into an Error: a message that is not an error counts as no reply,
 * errors outside the mnemora prefix keep their message whole, and mnemora errors are split into
 * number and description.
 */
#include "client/client_errors.h"

namespace mnemora::client {

Error errorOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return Error{0, QStringLiteral("No reply from the server"), QStringLiteral("org.freedesktop.DBus.Error.NoReply")};
    if (!reply.errorName().startsWith(QLatin1String(bus::errors::kPrefix)))
        return Error{0, reply.errorMessage(), reply.errorName()};
    const bus::ErrorMessageParts parts = bus::splitErrorMessage(reply.errorMessage());
    return Error{parts.number, parts.description, reply.errorName()};
}

}  // namespace mnemora::client
