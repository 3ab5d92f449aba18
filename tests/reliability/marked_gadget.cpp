/*
 * Builds and reads "<prefix>-<n>-k<K>" names, and fills a gadget with the properties such a name
 * promises.
 */
#include "tests/reliability/marked_gadget.h"

#include <QRegularExpression>

namespace mnemora::reliability {

QString markedName(const QString& prefix, long long n, int properties) {
    return QStringLiteral("%1-%2-k%3").arg(prefix).arg(n).arg(properties);
}

std::optional<int> promisedProperties(const QString& name) {
    // The greedy ".+" lets the prefix contain dashes, and only the trailing "-<digits>-k<digits>"
    // counts, e.g. "run-a-12-k3" promises 3.
    static const QRegularExpression mark(QStringLiteral("^.+-\\d+-k(\\d+)$"));
    const QRegularExpressionMatch match = mark.match(name);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toInt();
}

QString markedProperty(int j) { return QStringLiteral("P%1").arg(j); }
QString markedValue(const QString& name, int j) { return QStringLiteral("%1/%2").arg(name).arg(j); }
double markedNumber(int j) { return j + 0.5; }

bus::Gadget markedGadget(const QString& name) {
    bus::Gadget g;
    g.Name = name;
    g.Type = QStringLiteral("Reliability");
    g.Container = QStringLiteral("Load");
    g.Tag = QStringLiteral("T");
    g.Level = 3;
    // An unmarked name gives 0, so only the blank element 0 is added.
    const int k = promisedProperties(name).value_or(0);
    g.TotalProperties = k;
    // Element 0 stays blank. For K = 2 the rest are P1 and P2 with values "<name>/1" and
    // "<name>/2" and numbers 1.5 and 2.5.
    for (int j = 0; j <= k; ++j) {
        g.PropertyID.append(0);
        g.Propity.append(j ? markedProperty(j) : QString());
        g.Caption.append(j ? markedProperty(j) : QString());
        g.ValueAlpha.append(j ? markedValue(name, j) : QString());
        g.ValueNum.append(j ? markedNumber(j) : 0);
        g.PropSource.append(j ? QStringLiteral("None") : QString());
        g.PropType.append(j ? 99 : 0);
    }
    return g;
}

}  // namespace mnemora::reliability
