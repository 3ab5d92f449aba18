/*
 * Starts a dbus-daemon of the test's own from a generated configuration whose service folder
 * activates the given server, and hands out named connections to it. The constructor runs in a
 * fixed order: it lays out the temporary folder, writes the .service file and bus.conf, and builds
 * the server's environment, with the defaults first and the caller's variables last. It then
 * starts the daemon, reads the bus address from the first line the daemon prints, and opens a
 * control connection. A step that fails stores its reason in failure_ and returns. Each server pid
 * that serverPid sees is recorded, so the destructor can end it after closing connections and
 * before terminating the daemon.
 */
#include "tests/automation/private_bus.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <atomic>

#include <signal.h>
#include <sys/prctl.h>

namespace mnemora::testing {

namespace {

// Each name is new for the whole process, because connectToBus with a name already in use returns
// the existing connection instead of opening another one. The counter is atomic, so concurrent
// callers still get distinct numbers.
QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("test-connection-%1").arg(++counter);
}

// True only if the file opens and the write reports no error. An empty text writes zero bytes and
// still counts as success.
bool writeFile(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// A session-type bus listening on a Unix socket under /tmp with EXTERNAL authentication. Its
// policy lets anyone send, eavesdrop and own any name, and it raises the message and buffer limits
// to 1,000,000,000 bytes so that large batches fit.
QString config(const QString& servicesDir) {
    return QStringLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:tmpdir=/tmp</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <servicedir>%1</servicedir>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "  <limit name=\"max_message_size\">1000000000</limit>\n"
               "  <limit name=\"max_incoming_bytes\">1000000000</limit>\n"
               "  <limit name=\"max_outgoing_bytes\">1000000000</limit>\n"
               // As the desktop's session bus: calls nested hundreds deep wait at once.
               "  <limit name=\"max_replies_per_connection\">50000</limit>\n"
               // A batch of thousands of gadgets takes its time on a loaded machine.
               "  <limit name=\"reply_timeout\">600000</limit>\n"
               "</busconfig>\n")
        .arg(servicesDir);
}

}  // namespace

// A nested event loop keeps D-Bus replies and signals delivered while the caller waits. The loop
// ends when the single-shot timer fires.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

PrivateBus::PrivateBus(const QString& server, const Vars& env) {
    // Without a temporary folder nothing else can be laid out, so this is the first check.
    if (!dir_.isValid()) {
        failure_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString root = folder();
    // XDG_RUNTIME_DIR below points at runtime, which must be reachable by its owner alone (mode
    // 0700).
    for (const char* sub : {"services", "root", "app", "d", "runtime"}) QDir().mkpath(root + u'/' + QLatin1String(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The templates of the build, so that the server finds them in its application folder.
    for (const char* name : {"Empty.mem", "KDSSYS.KDS"})
        QFile::copy(QStringLiteral(MNEMORA_APP_DIR "/") + QLatin1String(name), root + QStringLiteral("/app/") + QLatin1String(name));

    // The daemon reads this file from its service folder and starts the server executable on the
    // first call addressed to kServiceName.
    writeFile(root + QStringLiteral("/services/io.mnemora.MnemoraGadget.service"),
              QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(kServiceName, server));
    writeFile(root + QStringLiteral("/bus.conf"), config(root + QStringLiteral("/services")));

    // Built from the test's own environment, then the fixed variables, then env, so a caller's
    // entry overrides a default of the same name.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("MNEMORA_ROOT"), root + QStringLiteral("/root"));
    e.insert(QStringLiteral("MNEMORA_APP_DIR"), root + QStringLiteral("/app"));
    e.insert(QStringLiteral("MNEMORA_DRIVE_D"), driveD());
    e.insert(QStringLiteral("MNEMORA_UI"), QStringLiteral("headless"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    e.insert(QStringLiteral("MNEMORA_IDLE_EXIT_MS"), QStringLiteral("300"));
    e.insert(QStringLiteral("MNEMORA_EVENT_TIMEOUT_MS"), QStringLiteral("10000"));
    for (const auto& [name, value] : env) e.insert(name, value);
    daemon_.setProcessEnvironment(e);
    // The daemon's stderr goes to the test's output, while its stdout stays readable for the
    // address line.
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test process that dies takes its bus along (and the server leaves with the bus).
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // --nofork keeps the daemon a child of this process, and --print-address=1 writes the bus
    // address to file descriptor 1, its stdout.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + root + QStringLiteral("/bus.conf"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(-1)) {
        failure_ = QStringLiteral("dbus-daemon does not start: ") + daemon_.errorString();
        return;
    }
    while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running) daemon_.waitForReadyRead(-1);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) {
        failure_ = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    // The control connection goes through connect(), so its name is also in connections_ and is
    // closed by the destructor.
    control_ = connect();
    if (!control_.isConnected()) failure_ = QStringLiteral("cannot connect: ") + control_.lastError().message();
}

PrivateBus::~PrivateBus() {
    // Asks once more so that a server started since the last query is recorded before cleanup.
    if (control_.isConnected()) (void)serverPid();
    // Every connection handed out, the control one included, is closed by name before any process
    // is signalled.
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    // Servers are the daemon's children; they would leave on their own once the bus is gone.
    for (qint64 pid : servers_) ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished(-1);
    }
}

// The daemon's environment, which already holds the server variables, plus
// DBUS_SESSION_BUS_ADDRESS pointing at this bus, so that a child process's session bus is the
// private one.
QProcessEnvironment PrivateBus::clientEnvironment() const {
    QProcessEnvironment e = daemon_.processEnvironment();
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    return e;
}

// The name is recorded before connecting, so the destructor closes the connection by name even if
// the caller forgets it.
QDBusConnection PrivateBus::connect() {
    const QString name = nextConnectionName();
    connections_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
}

void PrivateBus::disconnect(const QString& connectionName) { QDBusConnection::disconnectFromBus(connectionName); }

// The owner's unique name. An invalid reply, as when no process owns the name, gives an empty
// string.
QString PrivateBus::serverName() {
    QDBusReply<QString> owner = control_.interface()->serviceOwner(kServiceName);
    return owner.isValid() ? owner.value() : QString();
}

// Returns 0 when no owner answers. The set keeps each pid once, however often it is queried.
qint64 PrivateBus::serverPid() {
    QDBusReply<uint> pid = control_.interface()->servicePid(kServiceName);
    if (!pid.isValid()) return 0;
    servers_.insert(pid.value());
    return pid.value();
}

// Polls every 20 ms, and spin keeps the event loop running between checks so name-owner changes
// are processed.
void PrivateBus::waitUntilNoServer() {
    while (control_.interface()->isServiceRegistered(kServiceName).value()) spin(20);
}

}  // namespace mnemora::testing
