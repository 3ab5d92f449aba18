/*
 * Turns "--name value" arguments into a name-to-text map, which text and number read with
 * fallbacks.
 */
#include "tests/reliability/driver_options.h"

namespace mnemora::reliability {

DriverOptions::DriverOptions(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (!word.startsWith(QLatin1String("--"))) continue;
        // The next word counts as a value only if it exists and is not itself a name. For example,
        // "--runs 5 --quiet" gives runs 5 and quiet 1, and a repeated name keeps its last value.
        const bool hasValue = i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1String("--"));
        values_[word.mid(2)] = hasValue ? arguments.at(++i) : QStringLiteral("1");
    }
}

QString DriverOptions::text(const QString& name, const QString& fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

long long DriverOptions::number(const QString& name, long long fallback) const {
    bool ok = false;
    // A missing name reads as an empty string, which does not parse, so it also gets the fallback.
    const long long value = text(name).toLongLong(&ok);
    return ok ? value : fallback;
}

}  // namespace mnemora::reliability
