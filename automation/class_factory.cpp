#include "automation/class_factory.h"

#include "automation/error_reply.h"
#include "automation/server_process.h"
#include "class_factory_adaptor.h"
#include "mnemora_version.h"

namespace mnemora::automation {

ClassFactory::ClassFactory(ServerProcess& process) : process_(process) { new ClassFactoryAdaptor(this); }

QDBusObjectPath ClassFactory::CreateInstance() {
    const CreatedInstance created = process_.createInstance(message().service());
    if (created.refused()) replyError(*this, created.errorName.toLatin1().constData(), created.message);
    return created.path;
}

int ClassFactory::apartments() const { return process_.apartmentCount(); }

QString ClassFactory::version() const { return QStringLiteral(MNEMORA_VERSION); }

}  // namespace mnemora::automation
