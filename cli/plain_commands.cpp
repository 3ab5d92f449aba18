/*
 * Carries out three commands as blocking calls to io.mnemora.Memory1, each through `call`, which
 * waits up to ten minutes for an answer. import reads JSON Lines, turns each line into a gadget
 * with plainGadgetFromLine and sends them in batches of 1000 to MemorizeMany, keeping each
 * gadget's line number so that a server error can be reported against the input. export asks
 * Select for ObjectIDs a page at a time, each page starting after the last identifier seen, then
 * recalls each object with RecallById and prints exportedJson of it. watch listens for Changed
 * until SIGINT or SIGTERM arrives through a signalfd. Every failure goes through `failure`, which
 * returns Cli::kFailed.
 */
#include "cli/plain_commands.h"

#include "cli/cli.h"
#include "cli/plain_format.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <vector>

namespace mnemora::cli {

namespace {

const QString kService = QStringLiteral("io.mnemora.MnemoraGadget");
const QString kPath = QStringLiteral("/io/mnemora/Memory");
const QString kInterface = QStringLiteral("io.mnemora.Memory1");
// Ten minutes, 600000 ms, for every call made through `call` and for the Ping in watchChanges.
constexpr int kCallTimeoutMs = 10 * 60 * 1000;  // a batch or a large pool takes its time
constexpr int kImportBatch = 1000;              // gadgets per MemorizeMany
constexpr uint kExportPage = 1000;              // identifiers per Select

// Blocks until the reply arrives or the timeout passes; the result is either a ReplyMessage or an
// error message, and each caller checks its type.
QDBusMessage call(PlainContext& context, const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    return context.bus.call(message, QDBus::Block, kCallTimeoutMs);
}

// The flush sends each line out at once, so a reader on a pipe sees every exported gadget or
// Changed line as it is produced.
void emitLine(PlainContext& context, const QJsonObject& object) {
    context.out << QJsonDocument(object).toJson(QJsonDocument::Compact) << u'\n';
    context.out.flush();
}

// Reports a failure of `command` on stderr, or with --json as a line of its own; kFailed.
int failure(PlainContext& context, const QString& command, const QString& message, QJsonObject extra = {}) {
    // The JSON line is `extra` with "command" and "error" added, so the caller's keys, such as
    // "line" and "stored", appear beside them.
    if (context.json) {
        extra.insert(QStringLiteral("command"), command);
        extra.insert(QStringLiteral("error"), message);
        emitLine(context, extra);
    } else {
        context.err << command << ": " << message << Qt::endl;
    }
    return Cli::kFailed;
}

// Gives text such as "message (error.name)".
QString errorText(const QDBusMessage& reply) {
    return reply.errorMessage() + QStringLiteral(" (") + reply.errorName() + u')';
}

}  // namespace

int importGadgets(PlainContext& context, const QString& pool, const QString& file) {
    // Registered before the batch of PlainGadgets is put into a message.
    bus::registerPlainTypes();
    const QString command = QStringLiteral("import");
    QFile input;
    const bool fromStdin = file == u"-";
    // For a file, the comma expression first sets the name and then opens it.
    const bool opened = fromStdin ? input.open(stdin, QIODevice::ReadOnly) : (input.setFileName(file), input.open(QIODevice::ReadOnly));
    if (!opened) return failure(context, command, QStringLiteral("cannot read %1: %2").arg(file, input.errorString()));
    // The bar is drawn only when stderr is a terminal and --json is off, so the JSON output and
    // redirected logs contain no carriage returns.
    const bool progress = isatty(STDERR_FILENO) && !context.json;
    // Stdin has no known size, so total stays 0 and the gauge shows only a count.
    const qint64 total = fromStdin ? 0 : input.size();
    qint64 read = 0;

    qint64 stored = 0;
    qint64 lineNumber = 0;
    // Runs parallel to `batch`: lines[i] is the input line of batch[i], and both are cleared
    // together.
    std::vector<qint64> lines;  // the line of each gadget of the batch
    bus::PlainGadgets batch;
    auto summary = [&](QJsonObject object) {
        object.insert(QStringLiteral("stored"), stored);
        return object;
    };
    auto send = [&]() -> int {
        // Happens at the end when the input is empty, holds only blank lines, or ends exactly on a
        // full batch.
        if (batch.isEmpty()) return Cli::kDone;
        const QDBusMessage reply = call(context, QStringLiteral("MemorizeMany"), {context.app, pool, QVariant::fromValue(batch)});
        if (reply.type() != QDBusMessage::ReplyMessage) {
            // The server names the gadget by its index in the batch: tell its line.
            QString message = errorText(reply);
            // Only a message that begins with "Gadget N" is mapped to a line. An index outside the
            // batch leaves line at 0, and the message then has no "line" prefix.
            const QRegularExpressionMatch index = QRegularExpression(QStringLiteral("^Gadget (\\d+)")).match(reply.errorMessage());
            qint64 line = 0;
            if (index.hasMatch() && index.captured(1).toLongLong() < qint64(lines.size()))
                line = lines[std::size_t(index.captured(1).toLongLong())];
            if (line > 0) message = QStringLiteral("line %1: %2").arg(line).arg(message);
            // The batch is never empty here, so front() and back() exist.
            message += QStringLiteral("; nothing of lines %1-%2 was stored, %3 gadgets before them were")
                           .arg(lines.front()).arg(lines.back()).arg(stored);
            return failure(context, command, message, summary({{QStringLiteral("line"), line}}));
        }
        // stored grows only after a successful reply, so a failure reports only the batches that
        // came before.
        stored += batch.size();
        batch.clear();
        lines.clear();
        if (progress) {
            // The percentage is bytes read over file size: after 2500 of 10000 bytes it shows 25
            // %.
            const QString gauge = total > 0 ? QStringLiteral("%1 gadgets (%2 %)").arg(stored).arg(read * 100 / total)
                                             : QStringLiteral("%1 gadgets").arg(stored);
            // The '\r' returns to the start of the line, so each gauge overwrites the previous
            // one.
            context.err << '\r' << Cli::progressBar(QStringLiteral("import"), gauge);
            context.err.flush();
        }
        return Cli::kDone;
    };

    while (true) {
        QByteArray line = input.readLine();
        if (line.isEmpty()) break;  // the end, or an error (told below): a line read holds at least its newline
        read += line.size();
        ++lineNumber;
        // Blank lines still count toward lineNumber, so later errors report the true line of the
        // file.
        if (line.trimmed().isEmpty()) continue;
        Result<bus::PlainGadget> gadget = plainGadgetFromLine(line);
        if (!gadget) {
            // Ends the progress line so that the error message starts on a line of its own.
            if (progress) context.err << Qt::endl;
            const QString before = lines.empty() ? QString()
                                                 : QStringLiteral("; nothing of lines %1-%2 was stored").arg(lines.front()).arg(lineNumber);
            return failure(context, command,
                           QStringLiteral("line %1: %2%3; %4 gadgets before them were stored")
                               .arg(lineNumber).arg(gadget.error().description, before).arg(stored),
                           summary({{QStringLiteral("line"), lineNumber}}));
        }
        lines.push_back(lineNumber);
        batch.append(std::move(*gadget));
        // A full batch of 1000 gadgets is sent before any more lines are read.
        if (batch.size() >= kImportBatch) {
            if (const int code = send(); code != Cli::kDone) {
                if (progress) context.err << Qt::endl;
                return code;
            }
        }
    }
    // readLine returns an empty result both at the end of the file and on a read error; only the
    // error state tells them apart.
    if (input.error() != QFileDevice::NoError)
        return failure(context, command, QStringLiteral("reading %1: %2").arg(file, input.errorString()));
    // Sends the last, partly filled batch.
    const int code = send();
    if (progress) context.err << Qt::endl;
    if (code != Cli::kDone) return code;
    // The summary is {"command":"import","stored":N}. Without --json the count goes to stderr, so
    // stdout stays empty.
    if (context.json) emitLine(context, summary({{QStringLiteral("command"), command}}));
    else context.err << stored << " gadgets stored" << Qt::endl;
    return Cli::kDone;
}

int exportGadgets(PlainContext& context, const QString& pool) {
    bus::registerPlainTypes();
    const QString command = QStringLiteral("export");
    // last holds the highest ObjectID printed so far. Each later page asks only for identifiers
    // above it, so no page repeats an earlier one.
    qint64 last = 0;
    bool first = true;
    while (true) {
        const QString sql = first ? QStringLiteral("SELECT ObjectID FROM Objects ORDER BY ObjectID")
                                  : QStringLiteral("SELECT ObjectID FROM Objects WHERE ObjectID > %1 ORDER BY ObjectID").arg(last);
        first = false;
        const QDBusMessage page = call(context, QStringLiteral("Select"), {context.app, sql, pool, kExportPage});
        if (page.type() != QDBusMessage::ReplyMessage) return failure(context, command, errorText(page));
        QList<QVariantList> rows;
        // The rows are taken from the second argument of the reply, and the first column of each
        // row is the ObjectID.
        page.arguments().value(1).value<QDBusArgument>() >> rows;
        for (const QVariantList& row : rows) {
            bool ok = false;
            const qint64 id = row.value(0).toLongLong(&ok);
            // Each page starts after `last`, so an identifier that is not strictly greater would
            // make rows repeat. The check stops the export there instead.
            if (!ok || id <= last)
                return failure(context, command, QStringLiteral("the identifiers came out of order (%1 after %2)")
                                                     .arg(row.value(0).toString()).arg(last));
            last = id;
            // Each object is recalled and printed before the next one is fetched, so the output
            // streams one line per object.
            const QDBusMessage recalled = call(context, QStringLiteral("RecallById"), {context.app, qint32(id), pool});
            if (recalled.type() != QDBusMessage::ReplyMessage)
                return failure(context, command, QStringLiteral("object %1: %2").arg(id).arg(errorText(recalled)));
            QVariantMap result;
            recalled.arguments().value(0).value<QDBusArgument>() >> result;
            emitLine(context, exportedJson(result));
        }
        // A short page ends the export. With exactly 2000 objects, the pages hold 1000, 1000 and
        // then 0 rows.
        if (rows.size() < qsizetype(kExportPage)) break;
    }
    return Cli::kDone;
}

// Hears the Changed signals and prints them.
class ChangePrinter : public QObject {
    Q_OBJECT
public:
    explicit ChangePrinter(PlainContext& context) : context_(context) {}

public Q_SLOTS:
    // Qt hands over the first two signal arguments as parameters and the whole message as the last
    // one. The identifiers are taken from the message's third argument, giving a line such as
    // {"pool":…,"change":…,"ids":[…]}.
    void changed(const QString& pool, const QString& change, const QDBusMessage& message) {
        QList<int> ids;
        message.arguments().value(2).value<QDBusArgument>() >> ids;
        QJsonArray list;
        for (int id : ids) list.append(id);
        emitLine(context_, QJsonObject{{QStringLiteral("pool"), pool}, {QStringLiteral("change"), change}, {QStringLiteral("ids"), list}});
    }

private:
    PlainContext& context_;
};

int watchChanges(PlainContext& context) {
    const QString command = QStringLiteral("watch");
    // SIGINT and SIGTERM arrive as reads of a descriptor, in the event loop; the other
    // threads block them since they started.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Blocks the signals in this thread. The other threads already block them through the mask
    // they inherited from StopSignalsToMainThread.
    if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0) return failure(context, command, QStringLiteral("cannot block signals"));
    // Once blocked, SIGINT and SIGTERM stay pending and make this descriptor readable instead of
    // ending the process.
    const int fd = signalfd(-1, &stops, SFD_CLOEXEC);
    if (fd < 0) return failure(context, command, QStringLiteral("cannot watch for signals"));
    QEventLoop loop;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    // Any signal that arrives quits the loop; which one it was does not matter.
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&loop] { loop.quit(); });

    ChangePrinter printer(context);
    // Subscribes before the Ping, so that the Ping's answer comes after the match rule is in
    // place.
    if (!context.bus.connect(kService, kPath, kInterface, QStringLiteral("Changed"), &printer,
                             SLOT(changed(QString, QString, QDBusMessage)))) {
        ::close(fd);
        return failure(context, command, QStringLiteral("cannot listen: ") + context.bus.lastError().message());
    }
    // A call to the server (started by it when it is not running) passes the bus after the
    // match rule: once it is answered, no change can slip by.
    const QDBusMessage ping = context.bus.call(
        QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
        QDBus::Block, kCallTimeoutMs);
    if (ping.type() != QDBusMessage::ReplyMessage) {
        ::close(fd);
        return failure(context, command, errorText(ping));
    }
    context.err << "watching the changes of every pool; Ctrl-C ends" << Qt::endl;
    loop.exec();
    // The signal is taken, and Ctrl-C works again for what follows (the shell's next line).
    signalfd_siginfo taken;
    (void)!::read(fd, &taken, sizeof taken);
    ::close(fd);
    // Unblocking only after the read matters: a signal still pending when unblocked would be
    // delivered at once, and its default action would end the process.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    return Cli::kDone;
}

// New threads inherit the signal mask of the thread that creates them. blocked_ records whether
// the block took effect.
StopSignalsToMainThread::StopSignalsToMainThread() {
    sigemptyset(&stops_);
    sigaddset(&stops_, SIGINT);
    sigaddset(&stops_, SIGTERM);
    blocked_ = pthread_sigmask(SIG_BLOCK, &stops_, nullptr) == 0;
}

// Unblocks only if the constructor's block succeeded, and only once. The call from the destructor
// after main's explicit open() therefore does nothing.
void StopSignalsToMainThread::open() {
    if (blocked_) pthread_sigmask(SIG_UNBLOCK, &stops_, nullptr);
    blocked_ = false;
}

}  // namespace mnemora::cli

#include "plain_commands.moc"
