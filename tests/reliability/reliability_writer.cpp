// Stores marked gadgets into one pool in a loop until told to stop, through whatever server
// the bus has: a server that vanishes (killed, restarted by activation) costs the instance,
// which is made and woken again. Every answered MEMORIZE is appended to the acknowledgement
// log before the next call, so a checker knows exactly what the server promised to keep.
// Usage: reliability_writer --pool CLAUSE --prefix P --props K --ack FILE --failures FILE
//        [--stop FILE] [--count N] [--app NAME] [--timeout-ms MS]
#include "client/session.h"
#include "tests/reliability/driver_options.h"
#include "tests/reliability/marked_gadget.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace mnemora;
using namespace mnemora::reliability;

namespace {

QString describe(const Error& error) { return error.detail + QStringLiteral(": ") + error.description; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const DriverOptions options(app.arguments().mid(1));
    const QString pool = options.text(QStringLiteral("pool"));
    const QString prefix = options.text(QStringLiteral("prefix"), QStringLiteral("W"));
    const int properties = static_cast<int>(options.number(QStringLiteral("props"), 5));
    const QString stopFile = options.text(QStringLiteral("stop"));
    const long long count = options.number(QStringLiteral("count"), -1);
    const QString appName = options.text(QStringLiteral("app"), QStringLiteral("ReliabilityApp"));

    QFile ack(options.text(QStringLiteral("ack")));
    QFile failures(options.text(QStringLiteral("failures")));
    if (!ack.open(QIODevice::WriteOnly | QIODevice::Append) || !failures.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "reliability_writer: --ack and --failures must name writable files\n");
        return 2;
    }
    auto fail = [&](const QString& what) {
        failures.write((what + u'\n').toUtf8());
        failures.flush();
    };

    client::SessionOptions sessionOptions;
    sessionOptions.callTimeoutMs = static_cast<int>(options.number(QStringLiteral("timeout-ms"), 120000));
    client::Session session(QDBusConnection::sessionBus(), sessionOptions);
    std::unique_ptr<client::MnemGadget> instance;
    long long attempts = 0, acknowledged = 0, failedCalls = 0, failedStatus = 0, wakeups = 0;

    for (long long n = 1; count < 0 || n <= count;) {
        if (!stopFile.isEmpty() && QFile::exists(stopFile)) break;
        // Without its bus the writer would retry for ever.
        if (!session.connected()) {
            fail(QStringLiteral("the bus connection is gone"));
            break;
        }
        if (!instance) {
            Result<std::unique_ptr<client::MnemGadget>> made = session.createInstance();
            if (!made) {
                fail(QStringLiteral("CreateInstance: ") + describe(made.error()));
                QThread::msleep(20);
                continue;
            }
            instance = std::move(*made);
            bus::Gadget caller;
            caller.Name = appName;
            Result<bus::Gadget> woke = instance->MNIO(QStringLiteral("WAKEUP"), {}, {}, caller);
            ++wakeups;
            if (!woke) {
                fail(QStringLiteral("WAKEUP: ") + describe(woke.error()));
                instance.reset();
                continue;
            }
        }
        const QString name = markedName(prefix, n++, properties);
        bus::Gadget g1 = markedGadget(name), g2, g3;
        QString mnp1, mnp2 = pool;
        ++attempts;
        Result<bus::Gadget> stored = instance->MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g1, g2, g3);
        if (!stored) {
            ++failedCalls;
            fail(QStringLiteral("MEMORIZE: ") + describe(stored.error()));
            instance.reset();
        } else if (stored->Status.isEmpty() && stored->ObjectID > 0) {
            ++acknowledged;
            ack.write(QStringLiteral("%1\t%2\n").arg(stored->ObjectID).arg(name).toUtf8());
            ack.flush();
        } else {
            ++failedStatus;
            fail(QStringLiteral("MEMORIZE status: ") + stored->Status);
        }
    }
    std::printf("attempts=%lld acked=%lld failed_calls=%lld failed_status=%lld wakeups=%lld\n", attempts,
                acknowledged, failedCalls, failedStatus, wakeups);
    return 0;
}
