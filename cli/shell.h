// The interactive mnemora shell: one line per command, cut into words as command_line.h
// says, run through one Cli (so one apartment for the whole session). On a terminal it
// edits lines and keeps a history across sessions; fed by a pipe it reads plain lines.
// Besides the commands it knows help, history, new (a fresh instance) and quit.
#pragma once

#include "cli/cli.h"

#include <QString>
#include <QTextStream>

namespace mnemora::cli {

// Returns 0 on a terminal; fed by a pipe, the worst exit code of its lines (0 when all were done).
int runShell(Cli& cli, QTextStream& out, QTextStream& err, const QString& historyFile);

// $XDG_STATE_HOME/mnemora/history (~/.local/state/mnemora/history by default).
QString defaultHistoryFile();

}  // namespace mnemora::cli
