// How the shell cuts a typed line into words: blanks separate words; double or single
// quotes keep blanks (and the other quote) inside a word. A backslash is an ordinary
// character, so Windows paths are typed as they are, except that \" inside double quotes
// stands for a double quote.
#pragma once

#include "base/status.h"

#include <QStringList>

namespace mnemora::cli {

// Fails on an unclosed quote.
Result<QStringList> splitWords(const QString& line);

}  // namespace mnemora::cli
