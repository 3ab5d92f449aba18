// ClassFactory: the object /io/mnemora/MnemoraGadget that creates MnemGadget instances in
// the caller's apartment.
#pragma once

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>

namespace mnemora::automation {

class ServerProcess;

class ClassFactory final : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    explicit ClassFactory(ServerProcess& process);

    // io.mnemora.ClassFactory
    QDBusObjectPath CreateInstance();

private:
    ServerProcess& process_;
};

}  // namespace mnemora::automation
