/*
 * Builds log keys and advances the per-instance error and trace counters behind them. Both
 * NextLogKey overloads first return the last trace key unchanged while tracing is off and one
 * exists. Otherwise they hand the chosen counter and last-key slot to issue, which bumps the
 * counter, refreshes the cached time text only when the seconds value changes, and formats the key
 * with keyOf.
 */
#include "server/log_keys.h"

#include "engine/errors.h"
#include "host/clock.h"
#include "store/time_text.h"

#include <algorithm>
#include <limits>

namespace mnemora::server {

namespace {

QString keyOf(const QString& timeText, std::int32_t counter) {
    // Written into one buffer of the final size: a trace entry asks for a key every time.
    char16_t digits[12];
    int n = 0;
    // The magnitude is taken in unsigned arithmetic so that the lowest int32 negates without
    // overflow; digits are gathered least significant first and written back in reverse below.
    std::uint32_t value = counter < 0 ? 0u - std::uint32_t(counter) : std::uint32_t(counter);
    do {
        digits[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (counter < 0) digits[n++] = u'-';
    // The six fixed characters are the two brackets, the two parentheses and the two spaces: time
    // "45296.12" with counter 3 gives 8 + 1 + 6 = 15 characters.
    QString key(timeText.size() + n + 6, Qt::Uninitialized);
    QChar* out = key.data();
    *out++ = u'[';
    out = std::copy(timeText.cbegin(), timeText.cend(), out);
    *out++ = u']';
    *out++ = u' ';
    *out++ = u'(';
    while (n > 0) *out++ = digits[--n];
    *out++ = u')';
    *out++ = u' ';
    return key;
}

Result<QString> issue(InstanceState& instance, std::int32_t& counter, QString& lastKey, const QDateTime& now) {
    // Checked before the increment, so an overflow leaves the counter, the last key and the time
    // cache as they were.
    if (counter == std::numeric_limits<std::int32_t>::max()) return engine::errors::overflow();
    ++counter;
    // Keys come in bursts within one hundredth of a second: the time is written once per moment.
    const float seconds = host::secondsSinceMidnight(now);
    LogKeyTime& time = instance.KeyTime;
    if (!time.valid || time.seconds != seconds) time = {true, seconds, store::TimeText::single(seconds)};
    lastKey = keyOf(time.text, counter);
    return lastKey;
}

}  // namespace

QString LogKey(float secondsSinceMidnight, std::int32_t counter) {
    return keyOf(store::TimeText::single(secondsSinceMidnight), counter);
}

Result<QString> NextLogKey(InstanceState& instance, LogKind kind, const QDateTime& now) {
    if (!instance.LastTraceKey.isEmpty() && !instance.TraceOn) return instance.LastTraceKey;
    if (kind == LogKind::Error) return issue(instance, instance.ErrorCount, instance.LastErrorKey, now);
    return issue(instance, instance.TraceCount, instance.LastTraceKey, now);
}

Result<QString> NextLogKey(InstanceState& instance, QString& kind, const QDateTime& now) {
    kind = kind.toUpper();
    if (!instance.LastTraceKey.isEmpty() && !instance.TraceOn) return instance.LastTraceKey;
    // A LAST request with no key yet issues a new one, as ERROR or TRACE would.
    if (kind == u"ERROR" || (kind == u"LAST ERROR" && instance.LastErrorKey.isEmpty()))
        return issue(instance, instance.ErrorCount, instance.LastErrorKey, now);
    if (kind == u"LAST ERROR") return instance.LastErrorKey;
    if (kind == u"TRACE" || (kind == u"LAST TRACE" && instance.LastTraceKey.isEmpty()))
        return issue(instance, instance.TraceCount, instance.LastTraceKey, now);
    if (kind == u"LAST TRACE") return instance.LastTraceKey;
    return QString();
}

}  // namespace mnemora::server
