/*
 * Runs an interactive or piped command loop over one Cli. Each line is read either through
 * editline on a terminal or with getchar from a pipe. Blank lines and lines starting with # are
 * skipped, the rest are cut into words, and each line is handled as a shell word (help, history,
 * new, quit/exit) or passed to Cli::run. On a terminal the history file is read once at start and
 * rewritten after every accepted line. The worst status seen is returned only when input is not a
 * terminal.
 */
#include "cli/shell.h"

#include "cli/command_line.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <editline/readline.h>
#include <unistd.h>

namespace mnemora::cli {

namespace {

// Printed ahead of cli.help() for a bare help; it ends with "Commands:" so that the Cli's own list
// follows directly.
const QString kShellHelp = QStringLiteral(
    "Shell commands:\n"
    "  help [COMMAND]     this text, or one command's usage\n"
    "  history            the lines typed so far\n"
    "  new                release the instance; the next command starts a new apartment\n"
    "  quit, exit         leave (end of input too)\n"
    "Commands:\n");

// One input line without its end, or nothing at the end of the input.
std::optional<QString> nextLine(bool terminal) {
    if (terminal) {
        // readline hands back a malloc'd buffer, which is freed once it has been copied; null
        // means end of input, such as Ctrl-D.
        char* raw = ::readline("mnemora> ");
        if (!raw) return std::nullopt;
        QString line = QString::fromLocal8Bit(raw);
        std::free(raw);
        return line;
    }
    std::string line;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // A last line without a newline is still returned; only EOF with nothing read ends the input,
    // so a bare "\n" gives an empty string, not nullopt.
    if (c == EOF && line.empty()) return std::nullopt;
    return QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
}

}  // namespace

QString defaultHistoryFile() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or empty XDG_STATE_HOME falls back to the usual default.
    if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/mnemora/history");
}

int runShell(Cli& cli, QTextStream& out, QTextStream& err, const QString& historyFile) {
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    const QByteArray history = historyFile.toLocal8Bit();
    if (terminal) {
        ::using_history();
        ::stifle_history(1000);
        if (!historyFile.isEmpty()) {
            // The directory is created up front so that write_history can create the file later; a
            // failed read (no file yet) is ignored.
            QDir().mkpath(QFileInfo(historyFile).path());
            ::read_history(history.constData());
        }
        out << "mnemora shell: help lists the commands, quit leaves." << Qt::endl;
    }
    // "Worst" is the numerically largest exit code, so one usage error among many successful lines
    // still makes the script fail.
    int worst = Cli::kDone;  // a script's status is that of its worst line
    while (std::optional<QString> line = nextLine(terminal)) {
        const QString trimmed = line->trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;
        if (terminal) {
            ::add_history(line->toLocal8Bit().constData());
            if (!historyFile.isEmpty()) ::write_history(history.constData());
        }
        Result<QStringList> words = splitWords(trimmed);
        if (!words) {
            err << words.error().description << Qt::endl;
            // A line that cannot be split (for example, an unbalanced quote) counts as a usage
            // failure and the loop goes on.
            worst = std::max(worst, int(Cli::kUsage));
            continue;
        }
        // Lower-cased so that "QUIT" or "Help" work; help's argument is lower-cased the same way.
        const QString first = words->first().toLower();
        if (first == u"quit" || first == u"exit") break;
        if (first == u"help") {
            out << (words->size() > 1 ? cli.help(words->at(1).toLower()) : kShellHelp + cli.help());
            out.flush();
        } else if (first == u"history") {
            HIST_ENTRY** entries = ::history_list();
            // history_list gives a null-terminated array (or null when empty); entries are
            // numbered from 1.
            for (int i = 0; entries && entries[i]; ++i) out << (i + 1) << "  " << QString::fromLocal8Bit(entries[i]->line) << '\n';
            out.flush();
        } else if (first == u"new") {
            // As the help text says, this releases the instance so that the next command starts a
            // new apartment.
            cli.dropInstance();
        } else {
            worst = std::max(worst, cli.run(*words));
        }
    }
    if (terminal) out << Qt::endl;
    // An interactive session always reports success, whatever its lines returned.
    return terminal ? Cli::kDone : worst;
}

}  // namespace mnemora::cli
