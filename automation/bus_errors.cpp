/*
 * Builds and parses the text of error replies. errorMessage() appends " (N)" for a nonzero number,
 * and splitErrorMessage() recovers description and number, leaving any other trailing parenthesis
 * as text.
 */
#include "automation/bus_errors.h"

namespace mnemora::bus {

QString errorMessage(const QString& description, int number) {
    if (number == 0) return description;
    return description + QStringLiteral(" (") + QString::number(number) + u')';
}

ErrorMessageParts splitErrorMessage(const QString& message) {
    if (!message.endsWith(u')')) return {message, 0};
    const qsizetype open = message.lastIndexOf(QStringLiteral(" ("));
    if (open < 0) return {message, 0};
    // The slice is what lies between " (" and the final ")". For "Overflow (6)", open is 8, so
    // mid(10, 1) gives "6".
    const QStringView inside = QStringView(message).mid(open + 2, message.size() - open - 3);
    // Only a plain integer is a number: "(64 bytes)" or "(+5)" stays part of the text.
    const QStringView digits = inside.startsWith(u'-') ? inside.mid(1) : inside;
    if (digits.isEmpty()) return {message, 0};
    for (QChar c : digits)
        if (c < u'0' || c > u'9') return {message, 0};
    bool ok = false;
    const int number = inside.toInt(&ok);
    // A zero or out-of-range integer keeps the whole message as description; errorMessage() never
    // writes " (0)".
    if (!ok || number == 0) return {message, 0};
    return {message.left(open), number};
}

}  // namespace mnemora::bus
