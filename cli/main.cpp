// mnemora: the command-line client of the MnemoraGadget server. With a command it runs that
// one command and leaves; without one it opens the interactive shell.
#include "cli/cli.h"
#include "cli/plain_commands.h"
#include "cli/shell.h"

#include "mnemora_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

const char kDescription[] =
    "The command-line client of the MnemoraGadget server. Without a command: the interactive\n"
    "shell (on a pipe it reads one command per line). Memory commands send WAKEUP first unless\n"
    "--no-wakeup is given.\n"
    "\n"
    "Exit codes: 0 done, 1 the call failed or the answer reports a failure, 2 bad usage;\n"
    "a script fed to the shell by a pipe exits with the worst code of its lines.\n"
    "See mnemora(1) and, for the query language, mnemora-query(7).";

}  // namespace

int main(int argc, char** argv) {
    mnemora::cli::StopSignalsToMainThread stops;  // before any thread starts
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mnemora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MNEMORA_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    // The command's own words and options follow the command: they are its arguments here.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and leave."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and leave."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print one JSON object per command on one line."));
    const QCommandLineOption noWakeup(QStringLiteral("no-wakeup"), QStringLiteral("Send no WAKEUP before memory commands."));
    const QCommandLineOption pool(QStringLiteral("pool"),
                                  QStringLiteral("The pool of every command that takes a pool clause (a path or a "
                                                 "catalogued file name)."),
                                  QStringLiteral("POOL"));
    const QCommandLineOption events({QStringLiteral("v"), QStringLiteral("events")},
                                    QStringLiteral("Show the server's events (Backtalk, RecallStatus) on stderr."));
    parser.addOptions({help, version, json, noWakeup, pool, events});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("A command below, then its arguments and options "
                                                "('mnemora COMMAND --help' shows one command)."),
                                 QStringLiteral("[COMMAND [ARGUMENTS]]"));

    if (!parser.parse(QCoreApplication::arguments())) {
        err << "mnemora: " << parser.errorText() << "\nTry 'mnemora --help' for more information.\n";
        return mnemora::cli::Cli::kUsage;
    }
    if (parser.isSet(help)) {
        out << parser.helpText() << "\nCommands:\n" << mnemora::cli::Cli::help();
        return mnemora::cli::Cli::kDone;
    }
    if (parser.isSet(version)) {
        out << "mnemora " << MNEMORA_VERSION << '\n';
        return mnemora::cli::Cli::kDone;
    }
    mnemora::cli::Cli::Options options;
    options.json = parser.isSet(json);
    options.wakeup = !parser.isSet(noWakeup);
    options.events = parser.isSet(events);
    options.pool = parser.value(pool);
    const QStringList words = parser.positionalArguments();

    // Without a session bus, help still works; each command fails telling why.
    mnemora::client::Session session;
    stops.open();  // the bus's thread has started; Ctrl-C ends a command as it always did
    mnemora::cli::Cli cli(session, options, out, err);
    const int code = words.isEmpty() ? mnemora::cli::runShell(cli, out, err, mnemora::cli::defaultHistoryFile())
                                     : cli.run(words);
    cli.dropInstance();
    return code;
}
