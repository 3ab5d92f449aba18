// PrivateBus: a session bus of the test's own (a dbus-daemon with a temporary configuration)
// whose activation starts the given server executable with a temporary drive root, drive D:
// and application folder. Client connections to it are apartments of their own. Everything
// it started ends when it is destroyed.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace mnemora::testing {

inline const QString kServiceName = QStringLiteral("io.mnemora.MnemoraGadget");

class PrivateBus {
public:
    using Vars = std::vector<std::pair<QString, QString>>;

    // `server`: the executable the bus starts; `env` adds or overrides server variables.
    explicit PrivateBus(const QString& server, const Vars& env = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus runs; otherwise why it does not.
    QString failure() const { return failure_; }
    QString address() const { return address_; }
    // The environment a client process needs to reach this bus.
    QProcessEnvironment clientEnvironment() const;

    // The temporary folder; drive D: is its "d" folder.
    QString folder() const { return dir_.path(); }
    QString driveD() const { return dir_.path() + QStringLiteral("/d"); }

    // A new connection to the bus: a new apartment once it creates an instance.
    QDBusConnection connect();
    // Closes the connection once nothing else refers to it (proxies and sessions hold it too).
    void disconnect(const QString& connectionName);

    // The server process now owning the name: its unique name and process id (empty, 0 when
    // none). A process seen here is ended with the bus.
    QString serverName();
    qint64 serverPid();
    // Runs the event loop until no process owns the name.
    void waitUntilNoServer();

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString failure_;
    QDBusConnection control_{QString()};
    std::vector<QString> connections_;
    std::set<qint64> servers_;
};

// Runs the event loop for about `ms` milliseconds.
void spin(int ms);

}  // namespace mnemora::testing
