#include "server/log_keys.h"

#include "engine/errors.h"
#include "host/clock.h"
#include "store/time_text.h"

#include <limits>

namespace mnemora::server {

namespace {

QString keyOf(const QString& timeText, std::int32_t counter) {
    const QString number = QString::number(counter);
    QString key;
    key.reserve(timeText.size() + number.size() + 5);
    key += u'[';
    key += timeText;
    key += QLatin1String("] (");
    key += number;
    key += QLatin1String(") ");
    return key;
}

Result<QString> issue(InstanceState& instance, std::int32_t& counter, QString& lastKey, const QDateTime& now) {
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
    if (kind == u"ERROR" || (kind == u"LAST ERROR" && instance.LastErrorKey.isEmpty()))
        return issue(instance, instance.ErrorCount, instance.LastErrorKey, now);
    if (kind == u"LAST ERROR") return instance.LastErrorKey;
    if (kind == u"TRACE" || (kind == u"LAST TRACE" && instance.LastTraceKey.isEmpty()))
        return issue(instance, instance.TraceCount, instance.LastTraceKey, now);
    if (kind == u"LAST TRACE") return instance.LastTraceKey;
    return QString();
}

}  // namespace mnemora::server
