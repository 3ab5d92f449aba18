// Hostile bus input against one running server: calls that do not fit the type library,
// records whose counts disagree with their arrays, arrays of millions of elements, a flood
// of pipelined calls from several connections, and clients that vanish mid-call or while
// the server waits on their event (a sink that never answers, a process killed meanwhile).
// Every call must be answered, the server must be the same process at the end, its
// apartments must all be freed and its resident memory must come back near its start.
// Usage: reliability_hostile [--calls N] [--connections C] [--vanish N] [--killed N]
//        [--millions N] [--rss-slack-kib K]   (--child: the event-waiting client it kills)
#include "client/session.h"
#include "tests/reliability/driver_options.h"
#include "tests/reliability/marked_gadget.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace mnemora;
using namespace mnemora::reliability;

namespace {

// The bus name the server owns. Every call without another service argument goes to it, and the
// control connection asks the bus for this name's process id.
const QString kService = QStringLiteral("io.mnemora.MnemoraGadget");
// Object path of the class factory: CreateInstance is called here, and its Apartments property is
// read here.
const QString kFactory = QStringLiteral("/io/mnemora/MnemoraGadget");
const QString kInterface = QStringLiteral("io.mnemora.MnemGadget");
// Passed as MNP2 to every MEMORIZE in this driver, so all stored gadgets land in one pool.
const QString kPool = QStringLiteral("IN D:\\HOSTILE.MEM");
// Two minutes per call. A reply slower than this comes back as a bus timeout error, which
// answered() counts as no answer.
constexpr int kCallTimeoutMs = 120000;

// Runs the event loop for ms milliseconds instead of sleeping, so bus messages, exported objects
// and pending calls keep being served while the driver waits.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// connectToBus hands back the existing connection when a name is already in use. The counter
// therefore gives each call a new name (hostile-1, hostile-2, ...) and a separate bus connection,
// which the server sees as a separate client; disconnecting by that name ends only that client.
QDBusConnection newConnection() {
    static int counter = 0;
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("hostile-%1").arg(++counter));
}

// Blocking call. BlockWithGui keeps the event loop running during the wait, so an object exported
// by this process, such as a sink, can still take the server's calls while the method call is
// outstanding.
QDBusMessage callOn(const QDBusConnection& connection, const QString& path, const QString& interface,
                    const QString& method, const QVariantList& arguments, const QString& service = kService) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return connection.call(message, QDBus::BlockWithGui, kCallTimeoutMs);
}

// Returns the new instance's object path, or an empty string when the factory replied with an
// error or not at all; callers go on with the empty path.
QString createInstance(const QDBusConnection& connection) {
    QDBusMessage reply = callOn(connection, kFactory, QStringLiteral("io.mnemora.ClassFactory"),
                                QStringLiteral("CreateInstance"), {});
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).value<QDBusObjectPath>().path()
                                                     : QString();
}

// Builds the six MNIO arguments in order: the word, MNP1, MNP2 and three gadget records. G2 and G3
// default to empty gadgets.
QVariantList mnioArguments(const QString& word, const QString& mnp1, const QString& mnp2, const bus::Gadget& g1,
                           const bus::Gadget& g2 = {}, const bus::Gadget& g3 = {}) {
    return {word, mnp1, mnp2, QVariant::fromValue(g1), QVariant::fromValue(g2), QVariant::fromValue(g3)};
}

// A reply the server could have sent: an ordinary answer or one of the bus's or the
// server's errors, but never a timeout (the server did not answer).
bool answered(const QDBusMessage& reply) {
    // Any other error name, including the server's own refusals and unknown-method errors, counts
    // as an answer.
    return reply.type() == QDBusMessage::ReplyMessage ||
           (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() != u"org.freedesktop.DBus.Error.NoReply" &&
            reply.errorName() != u"org.freedesktop.DBus.Error.Timeout");
}

// An event sink that takes every call and never answers it.
class SilentSink : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.mnemora.MnemGadgetEvents")
public:
    // Counts sink calls of either kind. runChild and silentSink poll it to learn that the server
    // has started calling the sink.
    int calls = 0;

public slots:
    // setDelayedReply tells Qt not to send this slot's return value, and nothing sends one later.
    // The server's call therefore stays open until its own limit or until this connection goes
    // away, and the false is never seen. Q_SCRIPTABLE is needed because the sink is registered
    // with ExportScriptableSlots.
    Q_SCRIPTABLE bool RecallStatus(int, int, bool) {
        ++calls;
        setDelayedReply(true);
        return false;
    }
    // Same as RecallStatus for the other event: counted and left unanswered.
    Q_SCRIPTABLE void Backtalk(const QString&) {
        ++calls;
        setDelayedReply(true);
    }
};

// A client with a silent sink whose RECALL makes the server wait on an event; `onWaiting`
// runs once the server waits. Returns the reply of the RECALL (when it came).
struct SilentClient {
    // A connection of its own, so disconnecting it afterwards ends this client alone.
    QDBusConnection connection = newConnection();
    SilentSink sink;
    QString instance;

    // Steps in order: create an instance, export the sink at /silent, WAKEUP with a caller name,
    // MEMORIZE one marked gadget, then Advise the instance of /silent. Returns false at the first
    // step that lacks an ordinary reply, leaving the later steps undone.
    bool prepare() {
        instance = createInstance(connection);
        if (instance.isEmpty()) return false;
        // Exported before Advise, so the path already exists when the server is told of it.
        if (!connection.registerObject(QStringLiteral("/silent"), &sink, QDBusConnection::ExportScriptableSlots)) return false;
        bus::Gadget caller;
        caller.Name = QStringLiteral("HostileApp");
        if (callOn(connection, instance, kInterface, QStringLiteral("MNIO"), mnioArguments("WAKEUP", {}, {}, caller))
                .type() != QDBusMessage::ReplyMessage)
            return false;
        const bus::Gadget g = markedGadget(markedName(QStringLiteral("Silent"), 1, 2));
        if (callOn(connection, instance, kInterface, QStringLiteral("MNIO"), mnioArguments("MEMORIZE", {}, kPool, g))
                .type() != QDBusMessage::ReplyMessage)
            return false;
        return callOn(connection, instance, kInterface, QStringLiteral("Advise"),
                      {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/silent")))})
                   .type() == QDBusMessage::ReplyMessage;
    }
    // Sent asynchronously so the caller can keep running its event loop and watch the sink while
    // the server works on the RECALL.
    QDBusPendingCall startRecall() {
        QDBusMessage recall = QDBusMessage::createMethodCall(kService, instance, kInterface, QStringLiteral("MNIO"));
        recall.setArguments(mnioArguments("RECALL", QStringLiteral("NAMES WITH: P1"), {}, {}));
        return connection.asyncCall(recall, kCallTimeoutMs);
    }
};

// Body of the --child process. It prepares a silent client, starts the RECALL and prints "waiting"
// once the sink has been called. It then idles forever so the parent can kill it while the server
// waits on the unanswered event. Returns 1 only when prepare fails.
int runChild() {
    SilentClient client;
    if (!client.prepare()) return 1;
    // The pending call is dropped; the child watches only the sink, never the RECALL reply.
    client.startRecall();
    while (client.sink.calls == 0) spin(10);
    // The parent scans the child's stdout for this word. The flush pushes it out at once instead
    // of leaving it in a pipe buffer.
    std::printf("waiting\n");
    std::fflush(stdout);
    for (;;) spin(1000);
}

// Runs the phases against one server and collects counters. Each phase's calls go through record()
// or raise calls_ directly, and run() turns the counters into the exit code.
class Hostile {
public:
    explicit Hostile(const DriverOptions& options) : options_(options), control_(newConnection()) {}

    // Order matters. The warm-up comes before the process id and start RSS are taken, so first-use
    // growth is not counted. The apartment and RSS end checks come after settle(), once every
    // client has gone. The "rounds" option repeats millions and flood, once by default.
    int run() {
        phaseClock_.start();
        warmUp();
        pid_ = serverPid();
        rssStart_ = rssKiB();
        phase("warm-up");
        signatures();
        phase("signatures");
        inconsistentArrays();
        phase("inconsistent arrays");
        for (long long round = options_.number(QStringLiteral("rounds"), 1); round > 0; --round) {
            millions();
            phase("millions");
            flood();
            phase("flood");
        }
        vanishMidCall();
        phase("vanish mid-call");
        silentSink();
        phase("silent sink");
        killedMidEvent();
        phase("killed mid-event");
        settle();
        phase("settle");
        const qint64 pidEnd = serverPid();
        const long long rssEnd = rssKiB();
        const long long slack = options_.number(QStringLiteral("rss-slack-kib"), 65536);
        // Passes only when all of these hold: every call was answered, the same process holds the
        // service name, no apartment is left (apartmentsEnd_ stays -1 if it could not be read),
        // and RSS ended within the slack of the start. With the default slack of 65536 KiB, a
        // start of 100000 KiB allows an end of up to 165536 KiB.
        const bool ok = unanswered_ == 0 && pidEnd == pid_ && apartmentsEnd_ == 0 && rssEnd <= rssStart_ + slack;
        std::printf("calls=%lld unanswered=%lld server_errors=%lld apartments_peak=%d apartments_end=%d "
                    "rss_start_kib=%lld rss_peak_kib=%lld rss_end_kib=%lld same_server=%s slowest_ms=%lld\n",
                    calls_, unanswered_, errors_, apartmentsPeak_, apartmentsEnd_, rssStart_, rssPeak_, rssEnd,
                    pidEnd == pid_ ? "yes" : "no", slowestMs_);
        // Details go to stderr, so stdout holds just the one summary line.
        for (const QString& note : notes_) std::fprintf(stderr, "%s\n", qPrintable(note));
        for (const auto& [name, count] : errorNames_) std::fprintf(stderr, "error %s: %d\n", qPrintable(name), count);
        return ok ? 0 : 1;
    }

private:
    // Asks the bus daemon for the process owning the service name. Returns 0 when the query fails.
    qint64 serverPid() {
        QDBusReply<uint> pid = control_.interface()->servicePid(kService);
        return pid.isValid() ? pid.value() : 0;
    }
    // Reads the VmRSS line of the server's /proc status file, e.g. "VmRSS:\t  123456 kB". mid(6)
    // drops the label, trimming leaves "123456 kB", and the first space-separated field gives
    // 123456. Also raises rssPeak_. Returns -1 when the file or line is missing, which never
    // lowers the peak.
    long long rssKiB() {
        // Uses pid_, so it reads the server only after run() has set it.
        QFile status(QStringLiteral("/proc/%1/status").arg(pid_));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) {
                const long long rss = line.mid(6).trimmed().split(' ').value(0).toLongLong();
                rssPeak_ = std::max(rssPeak_, rss);
                return rss;
            }
        return -1;
    }
    // Reads the factory's Apartments property through the standard Properties interface, giving -1
    // when the Get fails. Each reading also feeds apartmentsPeak_.
    int apartments() {
        QDBusMessage reply = callOn(control_, kFactory, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {QStringLiteral("io.mnemora.ClassFactory"), QStringLiteral("Apartments")});
        const int count = reply.type() == QDBusMessage::ReplyMessage
                              ? reply.arguments().value(0).value<QDBusVariant>().variant().toInt()
                              : -1;
        apartmentsPeak_ = std::max(apartmentsPeak_, count);
        return count;
    }

    // Every recorded reply counts as a call. Timeouts and no-reply errors count as unanswered and
    // are noted with their error name. Other errors are the server refusing and are tallied by
    // name. elapsedMs is 0 for calls not timed one by one.
    void record(const QString& what, const QDBusMessage& reply, qint64 elapsedMs = 0) {
        ++calls_;
        slowestMs_ = std::max<long long>(slowestMs_, elapsedMs);
        if (!answered(reply)) {
            ++unanswered_;
            notes_ << QStringLiteral("no answer: ") + what + QStringLiteral(" (") + reply.errorName() + u')';
        } else if (reply.type() == QDBusMessage::ErrorMessage) {
            ++errors_;
            ++errorNames_[reply.errorName()];
        }
    }
    // Wraps one blocking call so that its duration feeds slowestMs_.
    void timed(const QString& what, const std::function<QDBusMessage()>& call) {
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = call();
        record(what, reply, clock.elapsed());
    }

    // One apartment that has done everything once, so that the start measure counts the
    // code and caches every later request touches, not first-use growth.
    void warmUp() {
        // Kept outside the inner block so the bus name is still known after the connection object
        // has been destroyed.
        QString name;
        {
            QDBusConnection connection = newConnection();
            name = connection.name();
            const QString instance = createInstance(connection);
            bus::Gadget caller;
            caller.Name = QStringLiteral("HostileApp");
            callOn(connection, instance, kInterface, QStringLiteral("MNIO"), mnioArguments("WAKEUP", {}, {}, caller));
            const bus::Gadget g = markedGadget(markedName(QStringLiteral("Warm"), 1, 3));
            callOn(connection, instance, kInterface, QStringLiteral("MNIO"), mnioArguments("MEMORIZE", {}, kPool, g));
            callOn(connection, instance, kInterface, QStringLiteral("MNIO"),
                   mnioArguments("RECALL", QStringLiteral("Warm-1-k3"), {}, {}));
        }
        // The connection closes only once no object refers to it any more.
        QDBusConnection::disconnectFromBus(name);
        // Waiting for zero means the start PID and RSS are taken with no apartment alive.
        waitForApartments(0);
    }

    // Calls whose types, arity or targets do not fit what the server exports. Each must come back
    // as an ordinary reply or an error, never a timeout. The sixteen cases run twenty times, 320
    // recorded calls in all.
    void signatures() {
        QDBusConnection connection = newConnection();
        const QString instance = createInstance(connection);
        const QString factory = QStringLiteral("io.mnemora.ClassFactory");
        const QString recordset = QStringLiteral("io.mnemora.Recordset");
        const struct {
            const char* what;
            QString path, interface, method;
            QVariantList arguments;
        } cases[] = {
            {"MNIO without arguments", instance, kInterface, "MNIO", {}},
            {"MNIO with numbers for records", instance, kInterface, "MNIO", {"RECALL", "x", "y", 1, 2, 3}},
            {"MNIO with one argument too many", instance, kInterface, "MNIO",
             mnioArguments("RECALL", "x", "y", {}) << QVariant(7)},
            {"MNIO with a number for the word", instance, kInterface, "MNIO", {1, "x", "y", 1, 2, 3}},
            {"MNIO with a struct of another shape", instance, kInterface, "MNIO",
             {"RECALL", "x", "y", QVariant::fromValue(QVariantList{1, "a"}), 2, 3}},
            {"ASCIIFileRead without its flag", instance, kInterface, "ASCIIFileRead", {"D:\\x", QVariantList()}},
            {"ASCIIFileWrite with a number for the lines", instance, kInterface, "ASCIIFileWrite", {"D:\\x", 5, "", false}},
            {"Advise with a text for a path", instance, kInterface, "Advise", {"/not/a/path/type"}},
            {"Advise of an object nobody exports", instance, kInterface, "Advise",
             {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/nobody/here")))}},
            {"Unadvise of an unknown cookie", instance, kInterface, "Unadvise", {4242u}},
            {"a method the interface does not have", instance, kInterface, "Explode", {}},
            {"an instance that does not exist", "/io/mnemora/MnemoraGadget/MnemGadget/999", kInterface, "Release", {}},
            {"CreateInstance with an argument", kFactory, factory, "CreateInstance", {1}},
            {"a recordset that does not exist", instance + "/Recordset/77", recordset, "GetRows", {-1}},
            {"setting the read-only apartment count", kFactory, "org.freedesktop.DBus.Properties", "Set",
             {factory, "Apartments", QVariant::fromValue(QDBusVariant(5))}},
            {"introspection", instance, "org.freedesktop.DBus.Introspectable", "Introspect", {}},
        };
        // Repeated rounds show whether a refused call leaves something behind that grows or stalls
        // later calls.
        for (int round = 0; round < 20; ++round)
            for (const auto& c : cases)
                timed(QString::fromLatin1(c.what),
                      [&] { return callOn(connection, c.path, c.interface, c.method, c.arguments); });
        QDBusConnection::disconnectFromBus(connection.name());
    }

    // Records whose counts and arrays disagree, or whose numbers sit at the ends of their range,
    // sent under each MNIO word. Twelve spoilers times six words times two placements gives 144
    // recorded calls.
    void inconsistentArrays() {
        QDBusConnection connection = newConnection();
        const QString instance = createInstance(connection);
        const bus::Gadget good = markedGadget(markedName(QStringLiteral("Spoiled"), 1, 3));
        const std::vector<std::function<void(bus::Gadget&)>> spoilers = {
            [](bus::Gadget& g) { g.TotalProperties = 2000000000; },
            [](bus::Gadget& g) { g.TotalProperties = -2147483647 - 1; },
            [](bus::Gadget& g) { g.TotalMethods = 1000000; },
            [](bus::Gadget& g) { g.TotalMethods = -1; g.MethodID = {1, 2}; },
            [](bus::Gadget& g) { g.ValueAlpha.clear(); },
            [](bus::Gadget& g) { g.ValueNum.removeLast(); },
            [](bus::Gadget& g) { g.Propity.removeLast(); g.PropType.clear(); },
            [](bus::Gadget& g) { g.PropertyID = {1}; },
            [](bus::Gadget& g) { g.Method = {"a", "b"}; g.MethAction = {"x"}; g.TotalMethods = 5; },
            [](bus::Gadget& g) { g = bus::Gadget(); g.TotalProperties = 3; },
            [](bus::Gadget& g) { g.Level = -32768; g.ObjectID = -1; },
            [](bus::Gadget& g) { g.ObjectID = 2147483647; },
        };
        const char* words[] = {"MEMORIZE", "RECALL", "RECALLBYID", "DEBUGQXB", "WAKEUP", "FORGETBYID"};
        for (const auto& spoil : spoilers) {
            // Each spoiler starts from a fresh copy of the good record, so spoilers never stack.
            bus::Gadget spoiled = good;
            spoil(spoiled);
            for (const char* word : words) {
                // DEBUGQXB gets STATUS as MNP1, the other words get an id-like number, and only
                // MEMORIZE gets the pool as MNP2.
                const QString mnp1 = QString::fromLatin1(word) == u"DEBUGQXB" ? QStringLiteral("STATUS")
                                                                              : QStringLiteral("999999");
                const QString mnp2 = QString::fromLatin1(word) == u"MEMORIZE" ? kPool : QString();
                // The spoiled record in each position, where routines read G1, G2 or G3.
                timed(word, [&] { return callOn(connection, instance, kInterface, "MNIO", mnioArguments(word, mnp1, mnp2, spoiled)); });
                timed(word, [&] {
                    return callOn(connection, instance, kInterface, "MNIO", mnioArguments(word, mnp1, mnp2, {}, spoiled, spoiled));
                });
            }
        }
        QDBusConnection::disconnectFromBus(connection.name());
    }

    // Sends very large arrays; size defaults to 2000000 and is cast to int. wide carries that many
    // property names. numbers carries that many values and ids, with TotalProperties set to match.
    void millions() {
        const int size = static_cast<int>(options_.number(QStringLiteral("millions"), 2000000));
        QDBusConnection connection = newConnection();
        const QString instance = createInstance(connection);
        bus::Gadget wide = markedGadget(markedName(QStringLiteral("Wide"), 1, 3));
        wide.Propity = QStringList(size, QStringLiteral("P"));
        bus::Gadget numbers;
        numbers.Name = QStringLiteral("Numbers");
        numbers.ValueNum = QList<double>(size, 1.5);
        numbers.PropertyID = QList<qint32>(size, 7);
        numbers.TotalProperties = size;
        timed("MEMORIZE with millions of names", [&] {
            return callOn(connection, instance, kInterface, "MNIO", mnioArguments("MEMORIZE", {}, kPool, wide));
        });
        phase("MEMORIZE with millions of names");
        timed("RECALL with millions of numbers", [&] {
            return callOn(connection, instance, kInterface, "MNIO", mnioArguments("RECALL", "Wide-1-k3", {}, numbers, numbers));
        });
        phase("RECALL with millions of numbers");
        timed("DEBUGQXB with millions", [&] {
            return callOn(connection, instance, kInterface, "MNIO", mnioArguments("DEBUGQXB", "STATUS", {}, wide, numbers, numbers));
        });
        phase("DEBUGQXB with millions");
        timed("ASCIIFileWrite with millions of lines", [&] {
            return callOn(connection, instance, kInterface, "ASCIIFileWrite",
                          {"D:\\millions.txt", QVariantList(size, QStringLiteral("l")), "", true});
        phase("ASCIIFileWrite with millions of lines");
        });
        // Samples RSS once more so the peak includes whatever the server still holds after the
        // last large call.
        rssKiB();
        QDBusConnection::disconnectFromBus(connection.name());
    }

    // Pipelined calls: every connection sends its share before any answer is read, so the
    // server's queue holds thousands of calls at once.
    void flood() {
        // The defaults send 10000 calls over 8 connections, 1250 per connection.
        const long long total = options_.number(QStringLiteral("calls"), 10000);
        const int connections = static_cast<int>(options_.number(QStringLiteral("connections"), 8));
        std::vector<QDBusConnection> links;
        std::vector<QString> instances;
        for (int c = 0; c < connections; ++c) {
            links.push_back(newConnection());
            instances.push_back(createInstance(links.back()));
        }
        // Sampled once all flood instances exist, so the apartment peak includes every flood
        // client.
        apartments();
        QElapsedTimer clock;
        clock.start();
        std::vector<QDBusPendingCall> pending;
        pending.reserve(total);
        for (long long i = 0; i < total; ++i) {
            const int c = static_cast<int>(i % connections);
            QDBusMessage message = QDBusMessage::createMethodCall(kService, instances[c], kInterface, QStringLiteral("MNIO"));
            // Even i sends RECALLBYID with i as the id and odd i sends DEBUGQXB STATUS; both carry
            // empty gadgets.
            const bool recall = i % 2 == 0;
            message.setArguments(recall ? mnioArguments("RECALLBYID", QString::number(i), QString(), {})
                                        : mnioArguments("DEBUGQXB", QStringLiteral("STATUS"), QString(), {}));
            pending.push_back(links[c].asyncCall(message, kCallTimeoutMs));
        }
        // Replies are collected in send order, blocking on each in turn, and record() gets no
        // elapsed time for them.
        for (QDBusPendingCall& call : pending) {
            call.waitForFinished();
            record(QStringLiteral("flood"), call.reply());
        }
        // Individual times are not known here, so the whole flood's time is divided by the calls
        // each connection sent. For example, 10000 calls on 8 connections in 25000 ms gives 25000
        // / 1250 = 20 ms.
        slowestMs_ = std::max<long long>(slowestMs_, clock.elapsed() / std::max<long long>(1, total / connections));
        apartments();
        rssKiB();
        // Closing every link is what lets the server free the flood's apartments.
        for (const QDBusConnection& link : links) QDBusConnection::disconnectFromBus(link.name());
    }

    // Each of count clients (default 200) sends one MNIO without waiting and disconnects at once,
    // so the server works on a call for a client that is gone. Odd i sends WAKEUP and even i sends
    // MEMORIZE. These calls raise calls_ but no reply is read, so only the apartment, process and
    // RSS checks at the end judge them.
    void vanishMidCall() {
        const long long count = options_.number(QStringLiteral("vanish"), 200);
        for (long long i = 0; i < count; ++i) {
            QDBusConnection connection = newConnection();
            const QString instance = createInstance(connection);
            QDBusMessage message = QDBusMessage::createMethodCall(kService, instance, kInterface, QStringLiteral("MNIO"));
            bus::Gadget caller;
            caller.Name = QStringLiteral("VanishingApp");
            message.setArguments(i % 2 ? mnioArguments("WAKEUP", {}, {}, caller)
                                       : mnioArguments("MEMORIZE", {}, kPool, markedGadget(markedName("Vanish", i, 2))));
            connection.send(message);
            QDBusConnection::disconnectFromBus(connection.name());
            ++calls_;
        }
    }

    // Sends one RECALL whose event goes to a sink that never answers, and the RECALL itself must
    // still get a reply within the call limit. A client that cannot prepare counts as one
    // unanswered call.
    void silentSink() {
        SilentClient client;
        if (!client.prepare()) {
            notes_ << QStringLiteral("silent client could not prepare");
            ++unanswered_;
            return;
        }
        QElapsedTimer clock;
        clock.start();
        QDBusPendingCall recall = client.startRecall();
        while (!recall.isFinished()) spin(10);
        record(QStringLiteral("RECALL with a silent sink"), recall.reply(), clock.elapsed());
        // A reply without any sink call means the wait under test never happened, so it is noted.
        if (client.sink.calls == 0) notes_ << QStringLiteral("the silent sink was never called");
        QDBusConnection::disconnectFromBus(client.connection.name());
    }

    // Starts this program with --child count times (default 5) and waits until the child reports
    // that the server has called its sink. It then kills the child with SIGKILL, so the client
    // vanishes without an orderly disconnect while the server waits on it.
    void killedMidEvent() {
        const long long count = options_.number(QStringLiteral("killed"), 5);
        for (long long i = 0; i < count; ++i) {
            QProcess child;
            // Only the child's stderr is forwarded; its stdout stays readable here for the
            // "waiting" line.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
            bool waiting = false;
            // Each wait lasts up to the call limit. The loop ends on a timeout or when the child
            // exits without printing the word.
            while (child.waitForReadyRead(kCallTimeoutMs))
                if (child.readAll().contains("waiting")) {
                    waiting = true;
                    break;
                }
            // Each child counts as one call, unanswered when the wait was never seen.
            ++calls_;
            if (!waiting) {
                ++unanswered_;
                notes_ << QStringLiteral("the killed client never saw the server wait on its event");
            }
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            child.waitForFinished(-1);
            // Samples the apartment count after each kill, so the peak reflects clients that died.
            apartments();
        }
    }

    // Polls every 50 ms until the count matches or the call limit passes. It reports nothing, so
    // callers read the count again themselves.
    void waitForApartments(int expected) {
        QElapsedTimer clock;
        clock.start();
        while (apartments() != expected && clock.elapsed() < kCallTimeoutMs) spin(50);
    }

    void settle() {
        waitForApartments(0);
        // Read after the wait. If apartments never reach zero, or the read fails with -1, run()
        // fails.
        apartmentsEnd_ = apartments();
        // A moment for the event loop to run deferred deletions after the last apartment.
        spin(500);
    }

    // A reference, so the options passed in must outlive this object, as they do in main.
    const DriverOptions& options_;
    // A connection apart from every test client. It is used for the process id and apartment
    // count, so test disconnections do not touch these queries.
    QDBusConnection control_;
    qint64 pid_ = 0;
    long long rssStart_ = 0, rssPeak_ = 0;
    long long calls_ = 0, unanswered_ = 0, errors_ = 0, slowestMs_ = 0;
    // apartmentsEnd_ starts at -1, so run() fails unless settle() read a count.
    int apartmentsPeak_ = 0, apartmentsEnd_ = -1;
    QStringList notes_;
    std::map<QString, int> errorNames_;
    QElapsedTimer phaseClock_;

    // restart() returns the time since the previous phase line, or since run() started the clock,
    // and begins the next interval. The RSS reading also updates the peak.
    void phase(const char* name) {
        std::fprintf(stderr, "phase %s: %lld ms, rss %lld KiB\n", name, phaseClock_.restart(), rssKiB());
    }
};

}  // namespace

// With --child the process only plays the killed client. Otherwise it runs every phase and exits 0
// on pass, 1 on fail.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Registered before any gadget is put into a QVariant or a bus message.
    bus::registerBusTypes();
    const DriverOptions options(app.arguments().mid(1));
    if (options.has(QStringLiteral("child"))) return runChild();
    return Hostile(options).run();
}

#include "reliability_hostile.moc"
