/*
 * Splits a typed line into words by scanning it once, tracking whether a word is open and which
 * quote, if any, is open.
 */
#include "cli/command_line.h"

namespace mnemora::cli {

Result<QStringList> splitWords(const QString& line) {
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;  // the open quote, or null
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Inside quotes, blanks and the other quote kind are kept as text, and only the matching
        // quote closes.
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            else if (c == u'\\' && quote == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') word += line.at(++i);
            else word += c;
            continue;
        }
        if (c == u' ' || c == u'\t') {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An open quote at the end fails the whole line, with code 2.
    if (!quote.isNull()) return Error{2, QStringLiteral("Unclosed quote %1").arg(quote)};
    if (inWord) words << word;
    return words;
}

}  // namespace mnemora::cli
