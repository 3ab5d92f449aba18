#include "automation/class_factory.h"

#include "automation/server_process.h"
#include "class_factory_adaptor.h"

namespace mnemora::automation {

ClassFactory::ClassFactory(ServerProcess& process) : process_(process) { new ClassFactoryAdaptor(this); }

QDBusObjectPath ClassFactory::CreateInstance() { return process_.createInstance(message().service()); }

int ClassFactory::apartments() const { return process_.apartmentCount(); }

}  // namespace mnemora::automation
