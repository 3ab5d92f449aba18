// mnemora: the command-line client of the MnemoraGadget server. With a command it runs that
// one command and leaves; without one it opens the interactive shell.
#include "cli/cli.h"
#include "cli/shell.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

const char kUsage[] =
    "usage: mnemora [--json] [--no-wakeup] [COMMAND [ARGUMENTS]]\n"
    "Without a command: the interactive shell. Memory commands send WAKEUP first unless\n"
    "--no-wakeup is given. --json prints one JSON object per command.\n"
    "Exit codes: 0 done, 1 the call failed or the answer reports a failure, 2 bad usage;\n"
    "a script fed to the shell by a pipe exits with the worst code of its lines.\n"
    "Commands:\n";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    mnemora::cli::Cli::Options options;
    QStringList words = QCoreApplication::arguments().mid(1);
    while (!words.isEmpty() && words.first().startsWith(QStringLiteral("--"))) {
        const QString option = words.takeFirst();
        if (option == u"--json") {
            options.json = true;
        } else if (option == u"--no-wakeup") {
            options.wakeup = false;
        } else if (option == u"--help") {
            out << kUsage << mnemora::cli::Cli::help();
            return 0;
        } else {
            err << "unknown option " << option << '\n' << kUsage;
            return mnemora::cli::Cli::kUsage;
        }
    }
    mnemora::client::Session session;
    if (!session.connected()) {
        err << "mnemora: no session bus: " << session.bus().lastError().message() << Qt::endl;
        return mnemora::cli::Cli::kFailed;
    }
    mnemora::cli::Cli cli(session, options, out, err);
    const int code = words.isEmpty() ? mnemora::cli::runShell(cli, out, err, mnemora::cli::defaultHistoryFile())
                                     : cli.run(words);
    cli.dropInstance();
    return code;
}
