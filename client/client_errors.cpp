#include "client/client_errors.h"

namespace mnemora::client {

Error errorOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return Error{0, QStringLiteral("No reply from the server"), QStringLiteral("org.freedesktop.DBus.Error.NoReply")};
    const QList<QVariant> arguments = reply.arguments();
    const int number = arguments.size() > 1 && arguments.at(1).canConvert<int>() ? arguments.at(1).toInt() : 0;
    return Error{number, reply.errorMessage(), reply.errorName()};
}

}  // namespace mnemora::client
