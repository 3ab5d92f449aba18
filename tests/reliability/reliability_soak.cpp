// Soak: one instance of a running server serves a long run of RECALLs, then RECALLBYIDs
// interleaved with RECALLs, as a client that stays for months does. The server must keep
// its resident memory near its level after the warm-up, serve the last 1,000 RECALLs of the
// run about as fast as the first 1,000, answer every call within a bound, and keep its
// trace file ("Trace.QXB" in the application folder) small.
// Usage: reliability_soak [--recalls N] [--interleaved N] [--warm-up N] [--gadgets N]
//        [--rss-slack-kib K] [--slowest-ms M] [--min-speed F] [--trace-max-kib K]
//        [--app-dir DIR]
// The application folder is --app-dir, else $MNEMORA_APP_DIR, else $MNEMORA_ROOT/app, else
// the build's bin folder beside this driver's.
#include "client/session.h"
#include "tests/reliability/driver_options.h"
#include "tests/reliability/marked_gadget.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace mnemora;
using namespace mnemora::reliability;

namespace {

const QString kService = QStringLiteral("io.mnemora.MnemoraGadget");
const QString kPool = QStringLiteral("IN D:\\SOAK.MEM");
constexpr int kBlock = 1000;

long long rssKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QString applicationFolder(const DriverOptions& options) {
    if (options.has(QStringLiteral("app-dir"))) return options.text(QStringLiteral("app-dir"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString named = env.value(QStringLiteral("MNEMORA_APP_DIR"));
    if (named.startsWith(u'/')) return named;
    const QString root = env.value(QStringLiteral("MNEMORA_ROOT"));
    if (!root.isEmpty()) return root + QStringLiteral("/app");
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
}

// The size of the trace file and its journal in `folder` (names compare ignoring case, as
// the server's do); -1 when there is no trace file.
qint64 traceBytes(const QString& folder) {
    qint64 total = -1;
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files)) {
        const QString name = file.fileName().toUpper();
        if (name == u"TRACE.QXB") total = std::max<qint64>(total, 0) + file.size();
        else if (name == u"TRACE.QXB-WAL") total = std::max<qint64>(total, 0) + file.size();
    }
    return total;
}

double median(std::vector<qint64> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return double(values[values.size() / 2]);
}

double sum(const std::vector<qint64>& values) {
    double total = 0;
    for (qint64 v : values) total += double(v);
    return total;
}

class Soak {
public:
    explicit Soak(const DriverOptions& options) : options_(options) {}

    int run() {
        client::Session session;
        Result<std::unique_ptr<client::MnemGadget>> created = session.createInstance();
        if (!created) return fail(QStringLiteral("no instance: ") + created.error().description);
        instance_ = std::move(*created);
        if (!prepare()) return 1;

        pid_ = session.bus().interface()->servicePid(kService).value();
        const int warmUp = int(options_.number(QStringLiteral("warm-up"), 500));
        for (int i = 0; i < warmUp; ++i) (void)recall(i, nullptr);
        slowestMs_ = 0;
        slowestCall_.clear();
        const long long rssWarm = rssKiB(pid_);
        phase("warm-up");

        const int recalls = int(options_.number(QStringLiteral("recalls"), 20000));
        std::vector<qint64> times;
        times.reserve(recalls);
        for (int i = 0; i < recalls; ++i) {
            (void)recall(i, &times);
            if ((i + 1) % 5000 == 0) phase("recalls");
        }
        const int interleaved = int(options_.number(QStringLiteral("interleaved"), recalls / 4));
        for (int i = 0; i < interleaved; ++i) {
            recallById(i);
            (void)recall(i, nullptr);
        }
        phase("interleaved");
        const long long rssEnd = rssKiB(pid_);

        const int block = std::min<int>(kBlock, int(times.size()));
        const std::vector<qint64> first(times.begin(), times.begin() + block);
        const std::vector<qint64> last(times.end() - block, times.end());
        // Judged by the blocks' totals: pauses that come more often count, as a client
        // feels them. The medians beside them tell a slower routine from rarer pauses.
        const double minSpeed = options_.text(QStringLiteral("min-speed"), QStringLiteral("0.8")).toDouble();
        double speed = sum(last) > 0 ? sum(first) / sum(last) : 1;
        // A slower last block gets a second look, a block more of the same calls: a server
        // that slows as it runs is slow again, a busy moment of the machine is not.
        double secondLook = 0;
        if (speed < minSpeed) {
            std::vector<qint64> again;
            again.reserve(std::size_t(block));
            for (int i = 0; i < block; ++i) (void)recall(i, &again);
            secondLook = sum(again) > 0 ? sum(first) / sum(again) : 1;
            speed = std::max(speed, secondLook);
        }
        const qint64 trace = traceBytes(applicationFolder(options_));

        const long long rssSlack = options_.number(QStringLiteral("rss-slack-kib"), 16384);
        const long long slowestLimit = options_.number(QStringLiteral("slowest-ms"), 250);
        const long long traceLimit = options_.number(QStringLiteral("trace-max-kib"), 16384);

        QStringList why;
        if (failures_ > 0) why << QStringLiteral("%1 calls failed (first: %2)").arg(failures_).arg(firstFailure_);
        if (rssWarm < 0 || rssEnd < 0) why << QStringLiteral("the server's memory could not be read");
        else if (rssEnd - rssWarm > rssSlack) why << QStringLiteral("resident memory grew %1 KiB").arg(rssEnd - rssWarm);
        if (speed < minSpeed)
            why << QStringLiteral("the last %1 RECALLs ran at %2 of the first's speed, and %1 more at %3")
                       .arg(block)
                       .arg(sum(first) / std::max(1.0, sum(last)), 0, 'f', 2)
                       .arg(secondLook, 0, 'f', 2);
        if (slowestMs_ > slowestLimit) why << QStringLiteral("a call took %1 ms (%2)").arg(slowestMs_).arg(slowestCall_);
        if (trace < 0) why << QStringLiteral("no Trace.QXB in %1").arg(applicationFolder(options_));
        else if (trace / 1024 > traceLimit) why << QStringLiteral("Trace.QXB holds %1 KiB").arg(trace / 1024);

        std::printf("recalls=%d interleaved=%d rss_warm_kib=%lld rss_end_kib=%lld rss_growth_kib=%lld "
                    "first_%d_median_us=%.0f last_%d_median_us=%.0f speed=%.2f first_%d_s=%.2f last_%d_s=%.2f "
                    "second_look=%.2f slowest_ms=%lld trace_kib=%lld failures=%lld%s%s\n",
                    recalls, interleaved, rssWarm, rssEnd, rssEnd - rssWarm, block, median(first) / 1000, block,
                    median(last) / 1000, speed, block, sum(first) / 1e9, block, sum(last) / 1e9, secondLook, slowestMs_,
                    trace < 0 ? -1ll : trace / 1024, failures_, why.isEmpty() ? "" : " why: ",
                    qPrintable(why.join(QStringLiteral("; "))));
        return why.isEmpty() ? 0 : 1;
    }

private:
    int fail(const QString& text) {
        std::printf("failed before the run: %s\n", qPrintable(text));
        return 1;
    }

    // Wakes the instance and stores the gadgets the run recalls.
    bool prepare() {
        client::Gadget caller;
        caller.Name = QStringLiteral("SoakApp");
        Result<client::Gadget> woke = instance_->MNIO(QStringLiteral("WAKEUP"), {}, {}, caller);
        if (!woke) return fail(QStringLiteral("WAKEUP: ") + woke.error().description) == 0;
        const int gadgets = int(options_.number(QStringLiteral("gadgets"), 50));
        for (int i = 0; i < gadgets; ++i) {
            QString mnp1, mnp2 = kPool;
            client::Gadget g = markedGadget(markedName(QStringLiteral("Soak"), i, 4));
            client::Gadget g2, g3;
            Result<client::Gadget> stored = instance_->MNIO(QStringLiteral("MEMORIZE"), mnp1, mnp2, g, g2, g3);
            if (!stored || stored->ObjectID <= 0)
                return fail(QStringLiteral("MEMORIZE: ") + (stored ? stored->Status : stored.error().description)) == 0;
            names_.push_back(g.Name);
            ids_.push_back(stored->ObjectID);
        }
        return true;
    }

    // Times one call; a failure or a wrong answer counts.
    template <typename Call>
    qint64 timed(const QString& what, Call call) {
        QElapsedTimer clock;
        clock.start();
        const QString wrong = call();
        const qint64 ns = clock.nsecsElapsed();
        if (ns / 1000000 > slowestMs_) {
            slowestMs_ = ns / 1000000;
            slowestCall_ = what;
        }
        if (!wrong.isEmpty()) {
            if (failures_++ == 0) firstFailure_ = what + QStringLiteral(": ") + wrong;
        }
        return ns;
    }

    bool recall(int i, std::vector<qint64>* times) {
        const QString& name = names_[std::size_t(i) % names_.size()];
        const qint64 ns = timed(QStringLiteral("RECALL ") + name, [&]() -> QString {
            Result<client::Gadget> found = instance_->MNIO(QStringLiteral("RECALL"), name);
            if (!found) return found.error().description;
            return found->Name == name ? QString() : found->Name;
        });
        if (times) times->push_back(ns);
        return true;
    }

    void recallById(int i) {
        const std::size_t k = std::size_t(i) % ids_.size();
        (void)timed(QStringLiteral("RECALLBYID %1").arg(ids_[k]), [&]() -> QString {
            Result<client::Gadget> found =
                instance_->MNIO(QStringLiteral("RECALLBYID"), QString::number(ids_[k]), QStringLiteral("from SOAK.MEM"));
            if (!found) return found.error().description;
            return found->Name == names_[k] ? QString() : found->Name;
        });
    }

    void phase(const char* name) {
        std::fprintf(stderr, "%s: %lld ms, rss %lld KiB, slowest %lld ms\n", name, phaseClock_.restart(), rssKiB(pid_),
                     slowestMs_);
    }

    const DriverOptions& options_;
    std::unique_ptr<client::MnemGadget> instance_;
    std::vector<QString> names_;
    std::vector<qint32> ids_;
    qint64 pid_ = 0;
    long long failures_ = 0, slowestMs_ = 0;
    QString firstFailure_, slowestCall_;
    QElapsedTimer phaseClock_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bus::registerBusTypes();
    const DriverOptions options(app.arguments().mid(1));
    return Soak(options).run();
}
