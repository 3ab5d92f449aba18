#include "automation/run_server.h"

#include "automation/bus_types.h"
#include "automation/process_limits.h"
#include "automation/server_process.h"
#include "forms/qt_user_interface.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QProcessEnvironment>

#include <cstdio>

namespace mnemora::automation {

namespace {

QDBusConnection sessionConnection() {
    // Started by the bus, the process answers on the bus that started it.
    const QString starter = qEnvironmentVariable("DBUS_STARTER_ADDRESS");
    if (!starter.isEmpty()) return QDBusConnection::connectToBus(starter, QStringLiteral("mnemora-server"));
    return QDBusConnection::sessionBus();
}

}  // namespace

int runServer(int argc, char** argv, server::CommandTable commands) {
    forms::prepareDisplayPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("MnemoraGadget"));
    // The server's windows come and go with apartments; closing them never ends the process.
    QApplication::setQuitOnLastWindowClosed(false);
    bus::registerBusTypes();

    QDBusConnection bus = sessionConnection();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "MnemoraGadget: cannot connect to the session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    // Each apartment keeps its databases open: room for them before any apartment begins.
    const qint64 openFiles = raiseOpenFileLimit();
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    auto host = std::make_shared<host::HostContext>(env, QDir::currentPath());
    ServerProcess process(bus, ServerConfig::fromEnvironment(env, openFiles), std::move(commands), std::move(host),
                          QCoreApplication::applicationDirPath());
    const Status started = process.start();
    if (!started) {
        std::fprintf(stderr, "MnemoraGadget: %s\n", qPrintable(started.description()));
        return 1;
    }
    return app.exec();
}

}  // namespace mnemora::automation
