/*
 * Exposes instance creation and two read-only properties on the bus. CreateInstance passes the
 * call's message to the process, which answers it later.
 */
#include "automation/class_factory.h"

#include "automation/error_reply.h"
#include "automation/server_process.h"
#include "class_factory_adaptor.h"
#include "mnemora_version.h"

namespace mnemora::automation {

ClassFactory::ClassFactory(ServerProcess& process) : process_(process) { new ClassFactoryAdaptor(this); }

QDBusObjectPath ClassFactory::CreateInstance() {
    // Answered from the apartment's thread once the instance exists there.
    setDelayedReply(true);
    process_.createInstance(message());
    return {};
}

int ClassFactory::apartments() const { return process_.apartmentCount(); }

QString ClassFactory::version() const { return QStringLiteral(MNEMORA_VERSION); }

}  // namespace mnemora::automation
