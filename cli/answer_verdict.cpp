#include "cli/answer_verdict.h"

#include "base/protocol_texts.h"

#include <QRegularExpression>

namespace mnemora::cli {

QString mnioFailure(const QString& word, const bus::Gadget& result) {
    const QString& name = result.Name;
    static const QRegularExpression failedWord(QStringLiteral("\\bFailed\\b"));
    const bool verdictInName = result.ObjectID == 0 && word.compare(QLatin1String("DEBUGQXB"), Qt::CaseInsensitive) != 0;
    if (verdictInName &&
        (name == texts::kNotFound || name.endsWith(QLatin1String(" NOT FOUND")) || name.contains(failedWord) ||
         name.startsWith(QLatin1String("Error"), Qt::CaseInsensitive) ||
         name.startsWith(QLatin1String("Could not Create")) || name.startsWith(QLatin1String("Couldn't"))))
        return name;
    // A search of all pools that skipped an unusable one still found what it answers.
    if (!result.Status.isEmpty() && !result.Status.startsWith(QLatin1String("Skipped: ")))
        return QStringLiteral("Status: ") + result.Status;
    return {};
}

QString fileFailure(const QString& result) { return result == texts::kOk ? QString() : result; }

QString identifierWarning(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    // What the server's leading-number parse can start with: blanks, tabs and line feeds, a
    // sign, then a digit, a point before a digit, or an &H / &O prefix.
    static const QRegularExpression leading(QStringLiteral("^[ \\t\\n]*[+-]?([0-9]|\\.[0-9]|&[HhOo])"));
    if (whole.match(text).hasMatch()) return {};
    if (leading.match(text).hasMatch())
        return QStringLiteral("\"%1\" is not a whole number; the server reads only its leading number").arg(text);
    return QStringLiteral("\"%1\" is not a number; the server reads it as identifier 0").arg(text);
}

}  // namespace mnemora::cli
