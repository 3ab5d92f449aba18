#include "server/log_keys.h"

#include "engine/errors.h"
#include "host/clock.h"
#include "store/time_text.h"

#include <limits>

namespace mnemora::server {

namespace {

Result<QString> issue(std::int32_t& counter, QString& lastKey, const QDateTime& now) {
    if (counter == std::numeric_limits<std::int32_t>::max()) return engine::errors::overflow();
    ++counter;
    lastKey = LogKey(host::secondsSinceMidnight(now), counter);
    return lastKey;
}

}  // namespace

QString LogKey(float secondsSinceMidnight, std::int32_t counter) {
    return u'[' + store::TimeText::single(secondsSinceMidnight) + QStringLiteral("] (") + QString::number(counter) +
           QStringLiteral(") ");
}

Result<QString> NextLogKey(InstanceState& instance, QString& kind, const QDateTime& now) {
    kind = kind.toUpper();
    if (!instance.LastTraceKey.isEmpty() && !instance.TraceOn) return instance.LastTraceKey;
    if (kind == u"ERROR" || (kind == u"LAST ERROR" && instance.LastErrorKey.isEmpty()))
        return issue(instance.ErrorCount, instance.LastErrorKey, now);
    if (kind == u"LAST ERROR") return instance.LastErrorKey;
    if (kind == u"TRACE" || (kind == u"LAST TRACE" && instance.LastTraceKey.isEmpty()))
        return issue(instance.TraceCount, instance.LastTraceKey, now);
    if (kind == u"LAST TRACE") return instance.LastTraceKey;
    return QString();
}

}  // namespace mnemora::server
