// Log keys: the prefix that makes every trace and error entry a property of its own. A key
// is "[seconds since midnight] (counter) "; errors and traces count separately. While
// tracing is off every key request, errors included, gets the last trace key once one
// exists, so entries overwrite one another by label and no counter moves.
#pragma once

#include "base/status.h"
#include "server/instance_state.h"

#include <QDateTime>
#include <QString>

namespace mnemora::server {

// "[45296.12] (3) " for the third key at 12:34:56.12.
QString LogKey(float secondsSinceMidnight, std::int32_t counter);

// Upper-cases `kind` in place. "ERROR" and "TRACE" issue a new key; "LAST ERROR" and
// "LAST TRACE" repeat the last one (issuing one when there is none); anything else gets an
// empty key. Fails with "Overflow" (6), changing nothing, when a counter would pass the
// 32-bit range.
Result<QString> NextLogKey(InstanceState& instance, QString& kind, const QDateTime& now);

// The same for the two kinds that issue a key, "ERROR" and "TRACE", as every entry asks.
enum class LogKind { Error, Trace };
Result<QString> NextLogKey(InstanceState& instance, LogKind kind, const QDateTime& now);

}  // namespace mnemora::server
