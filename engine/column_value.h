// Column kinds of the pool tables, and the checks both engines make before a value is
// written into a column through a table-type recordset. checkColumnValue() gives the
// value the column takes or the classic error that refuses it; each engine then writes
// it in its storage's own form (a Boolean, a number that is not finite, a NUL in text).
#pragma once

#include "base/status.h"

#include <QString>
#include <QVariant>

namespace mnemora::engine {

enum class ColumnKind { Text, Memo, Short, Long, Counter, Double, Boolean, Date, Other };

// Null passes as Null. A counter is read-only; text longer than `size` (a Text column's
// declared length; 0: any) is too long for the field; whole numbers are rounded and must
// fit the column; a Double must read as a number. Boolean, Date and Other values come back
// unchanged.
Status checkColumnValue(ColumnKind kind, const QString& name, int size, const QVariant& value, QVariant& converted);

}  // namespace mnemora::engine
