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
    Q_PROPERTY(int Apartments READ apartments)
    Q_PROPERTY(QString Version READ version)
public:
    explicit ClassFactory(ServerProcess& process);

    // io.mnemora.ClassFactory
    QDBusObjectPath CreateInstance();
    // How many apartments still hold state, so that a leak of them can be seen from outside.
    int apartments() const;
    QString version() const;

private:
    ServerProcess& process_;
};

}  // namespace mnemora::automation
