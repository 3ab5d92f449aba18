#include "client/session.h"

#include "client/pending_call.h"
#include "class_factory_iface.h"

namespace mnemora::client {

namespace {

const QString kService = QStringLiteral("io.mnemora.MnemoraGadget");
const QString kFactoryPath = QStringLiteral("/io/mnemora/MnemoraGadget");

}  // namespace

Session::Session(QDBusConnection bus, SessionOptions options) : bus_(std::move(bus)), options_(options) {
    bus::registerBusTypes();
}

Result<std::unique_ptr<MnemGadget>> Session::createInstance() {
    if (!bus_.isConnected())
        return Error{0, QStringLiteral("Not connected to the bus: %1").arg(bus_.lastError().message()),
                     bus_.lastError().name()};
    ClassFactoryProxy factory(kService, kFactoryPath, bus_);
    factory.setTimeout(options_.callTimeoutMs);
    QDBusPendingReply<QDBusObjectPath> reply = factory.CreateInstance();
    Result<QDBusMessage> message = awaitReply(reply);
    if (!message) return message.error();
    // The instance lives in the process that answered; later calls go there, not to
    // whichever process owns the well-known name by then.
    return std::make_unique<MnemGadget>(bus_, message->service(), reply.value().path(), options_.callTimeoutMs);
}

}  // namespace mnemora::client
